// importSetProperty: one import property into its table and column.
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "database/core/DbCoreState.h"
#include "database/core/SqlHelpers.h"
#include "database/import/ImportInterface.h"
#include "database/import/ImportSupport.h"
#include "database/open/DebugLog.h"
#include "database/open/ExceptionStatus.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

// Warning of a slot or channel list that is full, or of a conflicting first value.
constexpr int32_t kWarnValueKept = 1001;
// Longer frame lists are cut to their first 64 ids, not refused.
constexpr uint64_t kMaxScheduleFrames = 64;

// Says how the raw bytes of a value are decoded and what is stored. The same four bytes FF FF FF
// FF become -1 as U32 and 4294967295 as U32Unsigned. A new kind needs its size in bytesOf and a
// case in writeRule.
enum class Kind {
    Text,         // NUL-terminated text up to 0xFFFF bytes
    U16,          // zero-extended
    I16,          // sign-extended
    Bool16,       // 1 when the 16-bit value is not 0
    U32,          // written as a signed 32-bit integer
    U32Unsigned,  // written unsigned
    F64,
    Byte,
    Id64,         // a 64-bit import object id
    Ignored,      // accepted, nothing stored
};

// Exact refuses any other size. AtLeast also takes a longer buffer and reads just the leading
// bytes that the kind needs. Text and ignored properties do not consult it.
enum class SizeRule { Exact, AtLeast };

// One property that maps straight to one column. Table and column are null only for Kind::Ignored,
// where writeRule returns before using them.
struct Rule {
    uint32_t id;
    const char* table;
    const char* column;
    Kind kind;
    SizeRule size = SizeRule::Exact;
    // When set, writeRule passes busyDistinct as false to importSqlStatus, so a busy database is
    // not given a status of its own for this property.
    bool busyIsInternal = false;
};

constexpr SizeRule kAtLeast = SizeRule::AtLeast;

// Properties that write one column of the object's own row.
constexpr Rule kRules[] = {
    {IDIP_PROJECT_COMMENT_STR, "tProject", "comment", Kind::Text},

    {IDIP_CLUSTER_COMMENT_STR, "tClusters", "comment", Kind::Text},
    {IDIP_CLUSTER_CHANNELS_U16, "tClusters", "chans", Kind::U16},
    {IDIP_CLUSTER_BIT_ORDER_HIGH_LOW_I16, "tClusters", "bitOrderDecr", Kind::Bool16, SizeRule::Exact, true},
    {IDIP_CLUSTER_BIT_COUNTING_SAWTOOTH_I16, "tClusters", "bitCountingSAW", Kind::Bool16},
    {IDIP_CLUSTER_PROTOCOL_I16, "tClusters", "protocol", Kind::I16},
    {IDIP_CLUSTER_PROT_VERSION_STR, nullptr, nullptr, Kind::Ignored},
    {IDIP_CLUSTER_NUM_CYCLES_U16, "tClusters", "nCycles", Kind::U16},
    {IDIP_CLUSTER_MAX_FRAME_LEN_U32, "tClusters", "maxFrLen", Kind::U32},
    {IDIP_CLUSTER_FLX_COLD_START_ATTEMPTS_I16, "tClusters", "fxColdStartAt", Kind::I16},
    {IDIP_CLUSTER_FLX_ACTION_PT_OFS_I16, "tClusters", "fxActPtOfs", Kind::I16},
    {IDIP_CLUSTER_FLX_DYN_SLT_IDLE_PHASE_I16, "tClusters", "fxDynSlotIdlePhas", Kind::I16},
    {IDIP_CLUSTER_FLX_MINI_SLOT_I16, "tClusters", "fxMiniSlot", Kind::I16},
    {IDIP_CLUSTER_FLX_MINISLOT_ACTION_OFS_I16, "tClusters", "fxMiniSlotActPtOfs", Kind::I16},
    {IDIP_CLUSTER_FLX_NIT_I16, "tClusters", "fxNIT", Kind::I16},
    {IDIP_CLUSTER_FLX_SAMPLE_CLK_PERIOD_F64, "tClusters", "fxSampleClkPer", Kind::F64},
    {IDIP_CLUSTER_FLX_STATIC_SLOT_I16, "tClusters", "fxStaticSlot", Kind::I16},
    {IDIP_CLUSTER_FLX_SYMBOL_WINDOW_I16, "tClusters", "fxSymbolWin", Kind::I16},
    {IDIP_CLUSTER_FLX_TSS_I16, "tClusters", "fxTSS", Kind::I16},
    {IDIP_CLUSTER_FLX_WUP_SYMB_RX_IDLE_I16, "tClusters", "fxWuRxIdle", Kind::I16},
    {IDIP_CLUSTER_FLX_WUP_SYMB_RX_LOW_I16, "tClusters", "fxWuRxLow", Kind::I16},
    {IDIP_CLUSTER_FLX_WUP_SYMB_RX_WIN_I16, "tClusters", "fxWuRxWindow", Kind::I16},
    {IDIP_CLUSTER_FLX_WUP_SYMB_TX_IDLE_I16, "tClusters", "fxWuTxIdle", Kind::I16},
    {IDIP_CLUSTER_FLX_WUP_SYMB_TX_LOW_I16, "tClusters", "fxWuTxLow", Kind::I16},
    {IDIP_CLUSTER_FLX_LISTEN_NOISE_I16, "tClusters", "fxListenNoise", Kind::I16},
    {IDIP_CLUSTER_FLX_MACRO_PER_CYCLE_I16, "tClusters", "fxMacroPerCycle", Kind::I16},
    {IDIP_CLUSTER_FLX_MACROTICK_F64, "tClusters", "fxMacroTick", Kind::F64},
    {IDIP_CLUSTER_FLX_MAX_INIT_ERROR_F64, "tClusters", "fxMaxInitErr", Kind::F64},
    {IDIP_CLUSTER_FLX_MWC_CORRECTION_FATAL_I16, "tClusters", "fxMaxWoClkFatal", Kind::I16},
    {IDIP_CLUSTER_FLX_MWC_CORRECTION_PASSIVE_I16, "tClusters", "fxMaxWoClkPassive", Kind::I16},
    {IDIP_CLUSTER_FLX_NM_VECTOR_LEN_I16, "tClusters", "fxNMvectorLen", Kind::I16},
    {IDIP_CLUSTER_FLX_NUM_MINI_SLOTS_I16, "tClusters", "fxNumMiniSlots", Kind::I16},
    {IDIP_CLUSTER_FLX_NUM_STATIC_SLOTS_I16, "tClusters", "fxNumStatSlots", Kind::I16},
    {IDIP_CLUSTER_FLX_OFS_CORRECTION_START_I16, "tClusters", "fxOfsCorrectStart", Kind::I16},
    {IDIP_CLUSTER_FLX_SYNC_NODE_MAX_I16, "tClusters", "fxSyncNodeMax", Kind::I16},
    {IDIP_CLUSTER_FLX_CAS_RX_LOW_MAX_I16, "tClusters", "fxCasRxLowMax", Kind::I16},
    {IDIP_CLUSTER_FLX_BIT_F64, "tClusters", "fxBit", Kind::F64},
    {IDIP_CLUSTER_FLX_CYCLE_I16, "tClusters", "fxCycle", Kind::I16},
    {IDIP_CLUSTER_FLX_DRIFT_DAMPING_I16, "tClusters", "fxCluDriftDamp", Kind::I16},
    {IDIP_CLUSTER_FLX_OFS_CORRECTION_MAX_F64, "tClusters", "fxOfsCorrMax", Kind::F64},
    {IDIP_CLUSTER_CAN_FD_MODE_U32, "tClusters", "canFDmode", Kind::U32},
    {IDIP_CLUSTER_APP_PROTOCOL_U32, "tClusters", "appProtocol", Kind::U32},

    {IDIP_TRIG_COMMENT_STR, "tTrigs", "comment", Kind::Text},
    {IDIP_TRIG_NUM_BYTES_U32, "tTrigs", "bytes", Kind::U32},
    {IDIP_TRIG_IDENTIFIER_I32, "tTrigs", "identifier", Kind::U32},
    {IDIP_TRIG_EXTENDED_I16, "tTrigs", "extended", Kind::I16},
    {IDIP_TRIG_APP_PROTOCOL_U32, "tTrigs", "appProtocol", Kind::U32},
    {IDIP_TRIG_IS_VAR_PAYLOAD_I16, "tTrigs", "varLen", Kind::Bool16},
    {IDIP_TRIG_CAN_FD_MODE_U32, "tTrigs", "canIoMode", Kind::U32},

    {IDIP_PDUI_START_BIT_U16, "tPDUInsts", "bitPos", Kind::U16},
    {IDIP_PDUI_UPDATE_BIT_U16, "tPDUInsts", "updBit", Kind::U16},

    {IDI_PDU_NUM_BYTES_U32, "tPDUs", "bytes", Kind::U32},
    {IDI_PDU_COMMENT_STR, "tPDUs", "comment", Kind::Text},

    {IDIP_EVT_DT_REL_TOL_I16, nullptr, nullptr, Kind::Ignored},
    {IDIP_EVT_DT_ABS_TOL_F64, nullptr, nullptr, Kind::Ignored},
    {IDIP_REQ_RP_REL_TOL_I16, nullptr, nullptr, Kind::Ignored},
    {IDIP_REQ_RP_ABS_TOL_F64, nullptr, nullptr, Kind::Ignored},

    {IDIP_SGI_START_BIT_U16, "tSigInsts", "bitPos", Kind::U16},
    {IDIP_SGI_BYTE_ORDER_I16, "tSigInsts", "byteOrder", Kind::I16},

    {IDIP_MUX_SW_START_BIT_U16, "tSigInsts", "bitPos", Kind::U16, SizeRule::Exact, true},
    {IDIP_MUX_SW_BYTE_ORDER_I16, "tSigInsts", "byteOrder", Kind::I16},

    {IDIP_SUBF_SWITCH_CODE_U32, "tSubFrames", "swCode", Kind::U32, kAtLeast},

    {IDIP_SIG_COMMENT_STR, "tSignals", "comment", Kind::Text},
    {IDIP_SIG_DEFAULT_VALUE_F64, "tSignals", "defVal", Kind::F64},

    {IDIP_COD_NUM_BITS_U32, "tCodings", "bitLen", Kind::U32},
    {IDIP_COD_DATA_TYPE_I16, "tCodings", "dType", Kind::I16},
    {IDIP_COD_FACTOR_F64, "tCodings", "fac", Kind::F64},
    {IDIP_COD_OFFSET_F64, "tCodings", "ofs", Kind::F64},
    {IDIP_COD_MIN_VAL_F64, "tCodings", "min", Kind::F64},
    {IDIP_COD_MAX_VAL_F64, "tCodings", "max", Kind::F64},
    {IDIP_COD_UNIT_STR, "tCodings", "unit", Kind::Text},

    {IDIP_CON_CLUST_DRIFT_DAMP_U32, "tConnectors", "fxCluDriftDamp", Kind::U32, kAtLeast},
    {IDIP_CON_DEC_CORR_U32, "tConnectors", "fxDecCorr", Kind::U32, kAtLeast},
    {IDIP_CON_LISTEN_TIMEOUT_U32, "tConnectors", "fxLstTmOut", Kind::U32, kAtLeast},
    {IDIP_CON_MAX_DRIFT_U32, "tConnectors", "fxMaxDrift", Kind::U32, kAtLeast},
    {IDIP_CON_EXT_OFS_CORR_U32, "tConnectors", "fxExtOfsCorr", Kind::U32, kAtLeast},
    {IDIP_CON_EXT_RATE_CORR_U32, "tConnectors", "fxExtRateCorr", Kind::U32, kAtLeast},
    {IDIP_CON_LATEST_TX_U32, "tConnectors", "fxLatestTx", Kind::U32, kAtLeast},
    {IDIP_CON_MICRO_PER_CYC_U32, "tConnectors", "fxMicPerCyc", Kind::U32, kAtLeast},
    {IDIP_CON_OFS_CORR_OUT_U32, "tConnectors", "fxOfsCorrOut", Kind::U32, kAtLeast},
    {IDIP_CON_RATE_CORR_OUT_U32, "tConnectors", "fxRateCorrOut", Kind::U32, kAtLeast},
    {IDIP_CON_SAMPLES_PER_MIC_U32, "tConnectors", "fxSamplesPerMic", Kind::U32, kAtLeast},
    {IDIP_CON_DELAY_COMP_A_U32, "tConnectors", "fxDelCompA", Kind::U32, kAtLeast},
    {IDIP_CON_DELAY_COMP_B_U32, "tConnectors", "fxDelCompB", Kind::U32, kAtLeast},
    {IDIP_CON_ALLOW_HALT_CLOCK_U32, "tConnectors", "fxAllowHalt", Kind::U32, kAtLeast},
    {IDIP_CON_ALLOW_PAS_ACT_U32, "tConnectors", "fxAllowPasToAct", Kind::U32, kAtLeast},
    {IDIP_CON_ACEPTED_STARTUP_RANGE_U32, "tConnectors", "fxStartupRange", Kind::U32, kAtLeast},
    {IDIP_CON_MACRO_INITIAL_OFFSET_A_U32, "tConnectors", "fxMacIniOfsA", Kind::U32, kAtLeast},
    {IDIP_CON_MACRO_INITIAL_OFFSET_B_U32, "tConnectors", "fxMacIniOfsB", Kind::U32, kAtLeast},
    {IDIP_CON_MICRO_INITIAL_OFFSET_A_U32, "tConnectors", "fxMicIniOfsA", Kind::U32, kAtLeast},
    {IDIP_CON_MICRO_INITIAL_OFFSET_B_U32, "tConnectors", "fxMicIniOfsB", Kind::U32, kAtLeast},
    {IDIP_CON_SINGLE_SLOT_ENABLED_U32, "tConnectors", "fxSingleSlotEn", Kind::U32, kAtLeast},
    {IDIP_CON_MICROTICK_F64, "tConnectors", "fxMicrotick", Kind::F64, kAtLeast},
    {IDIP_CON_MICRO_PER_MACRO_NOM_F64, "tConnectors", "fxMicPerMaxNom", Kind::F64, kAtLeast},
    {IDIP_CON_LIN_PROTOCOL_VERSION_U32, "tConnectors", "linVers", Kind::U32, kAtLeast},
    {IDIP_CON_LIN_IS_MASTER_U32, "tConnectors", "linIsMaster", Kind::U32, kAtLeast},
    {IDIP_CON_LIN_TIMEBASE_F64, "tConnectors", "linTimeBase", Kind::F64, kAtLeast},
    {IDIP_CON_LIN_JITTER_F64, "tConnectors", "linJitter", Kind::F64, kAtLeast},
    {IDIP_CON_FLEX_WAKEUP_PATTERN_U32, "tConnectors", "fxWakePattern", Kind::U32, kAtLeast},
    {IDIP_CON_FLEX_WAKEUP_CHANNELS_U32, "tConnectors", "fxWakeChans", Kind::U32, kAtLeast},
    {IDIP_CON_FLEX_CONNECTED_CHANNELS_U32, "tConnectors", "fxConnectedChans", Kind::U32, kAtLeast},
    {IDIP_CON_LIN_INITIAL_NAD_U8, "tConnectors", "lsInitNAD", Kind::Byte, kAtLeast},
    {IDIP_CON_LIN_CONFIGURED_NAD_U8, "tConnectors", "lsConfNAD", Kind::Byte, kAtLeast},
    {IDIP_CON_LIN_SUPPLIER_ID_U16, "tConnectors", "lsSupplierID", Kind::U16, kAtLeast},
    {IDIP_CON_LIN_FUNCTION_ID_U16, "tConnectors", "lsFuncID", Kind::U16, kAtLeast},
    {IDIP_CON_LIN_P2_MIN_F64, "tConnectors", "lsP2min", Kind::F64, kAtLeast},
    {IDIP_CON_LIN_ST_MIN_F64, "tConnectors", "lsSTmin", Kind::F64, kAtLeast},
    {IDIP_CON_J1939_ADDR_U8, "tConnectors", "j1939Addr", Kind::Byte},

    {IDIP_ECU_COMMENT_STR, "tECUs", "comment", Kind::Text},
    {IDIP_TX_TRIG_IOID, "tTxTrigs", "idTrig", Kind::Id64, kAtLeast},
    {IDIP_RX_TRIG_IOID, "tRxTrigs", "idTrig", Kind::Id64, kAtLeast},

    {IDIP_SCHED_TABLE_PRIORITY_U32, "tSchedules", "prio", Kind::U32Unsigned},
    {IDIP_SCHED_TABLE_RUN_MODE_U32, "tSchedules", "runMode", Kind::U32Unsigned},
    {IDIP_SCHED_TABLE_RESUME_POS_U32, "tSchedules", "resumePos", Kind::U32Unsigned},
    {IDIP_SCHED_TABLE_COMMENT_STR, "tSchedules", "comment", Kind::Text},

    {IDIP_SCHED_ENTRY_DELAY_F64, "tSchedEntrs", "delay", Kind::F64},
    {IDIP_SCHED_ENTRY_TYPE_U32, "tSchedEntrs", "entryType", Kind::U32Unsigned},
    {IDIP_SCHED_ENTRY_EVENT_ID_U32, "tSchedEntrs", "evFrmID", Kind::U32Unsigned},
    {IDIP_SCHED_ENTRY_COLLISION_TAB_IOID, "tSchedEntrs", "idColResTab", Kind::Id64},
    {IDIP_SCHED_ENTRY_SERVICE_TYPE_U8, "tSchedEntrs", "lncService", Kind::Byte},
    {IDIP_SCHED_ENTRY_CONNECTOR_IOID, "tSchedEntrs", "lncIdCon", Kind::Id64},
    {IDIP_SCHED_ENTRY_CFGFRM_TRIG_IOID, "tSchedEntrs", "lncIdTrig", Kind::Id64, kAtLeast},

    {IDIP_CFGFRM_TRIG_IOID, "tCfgTrigs", "idTrig", Kind::Id64, kAtLeast},
    {IDIP_CFGFRM_INDEX_U16, "tCfgTrigs", "idx", Kind::U16, kAtLeast},
    {IDIP_CFGFRM_MESSAGE_ID_U16, "tCfgTrigs", "msgID", Kind::U16, kAtLeast},
};

// The rules by id, built once: an import sets a property per column of every
// row, so a walk through the table per call would cost more than the write.
const Rule* findRule(uint32_t id) {
    // Built on the first call and shared afterwards. Sorting pointers leaves kRules grouped by
    // object, and the pointers stay valid because the table is static.
    static const std::vector<const Rule*> byId = [] {
        std::vector<const Rule*> rules;
        for (const Rule& rule : kRules) rules.push_back(&rule);
        // Stable: of two rules with one id, the first in the table is found.
        std::stable_sort(rules.begin(), rules.end(), [](const Rule* a, const Rule* b) { return a->id < b->id; });
        return rules;
    }();
    // lower_bound gives the first rule whose id is not below the key, which need not be a match.
    // With ids 10 and 20, a search for 15 stops at 20, so the id is compared before the rule is
    // returned.
    const auto found =
        std::lower_bound(byId.begin(), byId.end(), id, [](const Rule* rule, uint32_t key) { return rule->id < key; });
    return found != byId.end() && (*found)->id == id ? *found : nullptr;
}

// Text and Ignored give 0 here; writeRule deals with both before it asks for a size.
uint64_t bytesOf(Kind kind) {
    switch (kind) {
        case Kind::U16:
        case Kind::I16:
        case Kind::Bool16: return 2;
        case Kind::U32:
        case Kind::U32Unsigned: return 4;
        case Kind::F64:
        case Kind::Id64: return 8;
        case Kind::Byte: return 1;
        default: return 0;
    }
}

// Copies the bytes because the caller's pointer need not be aligned for T. The size must have been
// checked beforehand. T decides the sign: the bytes FE FF read as -2 for int16_t and as 65534 for
// uint16_t.
template <typename T>
T readValue(const void* value) {
    T result;
    std::memcpy(&result, value, sizeof result);
    return result;
}

// Writes one property of the object row `row`.
class PropertyWriter {
public:
    PropertyWriter(DbIndex index, OpenDatabaseRecord& record, uint32_t row, uint32_t id, const void* value,
                   uint64_t size)
        : index_(index), record_(record), row_(row), id_(id), value_(value), size_(size) {}

    // The rule table is tried first, so the switch holds just the properties that need more than
    // one plain column write: values split over two columns, lists, timings that depend on earlier
    // calls, and values kept in another object's row.
    int32_t run() {
        if (const Rule* rule = findRule(id_)) return writeRule(*rule);
        switch (id_) {
            case IDIP_CLUSTER_SPEED_U32: return writeSplit("speedL", "speedH", 4);
            case IDIP_CLUSTER_CAN_FD_SPEED_U32: return writeSplit("canFDspeedL", "canFDspeedH", 4);
            case IDIP_CLUSTER_SPEED_U64: return writeSplit("speedL", "speedH", 8);
            case IDIP_CLUSTER_CAN_FD_SPEED_U64: return writeSplit("canFDspeedL", "canFDspeedH", 8);
            case IDIP_CLUSTER_FLX_PAYLOAD_LEN_STATIC_I16:
                // The value counts 16-bit words, the column bytes.
                if (!sizeIs(2)) return kelvornErrBadArgument;
                // A payload of 8 words is stored as 16 bytes.
                return writeInteger("tClusters", "fxPayLenStat", 2 * static_cast<int64_t>(readValue<int16_t>(value_)),
                                    false);
            case IDIP_TRIG_IS_STARTUP_SYNC_I16:
            case IDIP_TRIG_IS_SYNC_I16:
                if (!sizeIs(2)) return kelvornErrBadArgument;
                return writeInteger("tTrigs", "syncStartUp", id_ == IDIP_TRIG_IS_STARTUP_SYNC_I16 ? 3 : 1, false);
            // The first argument is the column's position in the result of statement 52, where
            // basCyc is 0, cycRep 1, slotIDs 2 and fxChans 3. It must match the column name beside
            // it, since one is read and the other written.
            case IDIP_AT_SLOT_ID_I16: return appendToList(2, "slotIDs");
            case IDIP_AT_FLX_CHANNELS_I16: return appendToList(3, "fxChans");
            case IDIP_AT_BASE_CYCLE_I16: return firstValue(0, "basCyc");
            case IDIP_AT_CYCLE_REPETITION_I16: return firstValue(1, "cycRep");
            case IDIP_AT_CYCLE_COUNTER_I16: return kelvornErrBadArgument;
            // All three times compete for the one txTime column; transmitTime decides by the
            // stored timing type which of them is kept.
            case IDIP_CYCT_TIME_RANGE_VALUE_F64:
            case IDIP_EVT_DEBOUNCE_TIME_F64:
            case IDIP_REQ_RESPONSE_TIME_F64: return transmitTime();
            case IDIP_CYCT_TR_REL_TOLERANCE_I16: return timeout(false);
            case IDIP_CYCT_TR_ABS_TOLERANCE_F64: return timeout(true);
            // Written whatever the timing type is. The table follows from the parent type
            // remembered when the timing was created.
            case IDIP_CYCT_START_DELAY_F64:
                if (!sizeIs(8)) return kelvornErrBadArgument;
                return writeDouble(timingTable(), "txStartTimeOfs", readValue<double>(value_), false);
            case IDIP_MUX_SW_NUM_BITS_U32: return muxBitLength();
            case IDIP_MUX_COMMENT_STR: return muxComment();
            case IDIP_CON_J1939_NAME_U64: return j1939Name();
            case IDIP_SCHED_ENTRY_TRIGS_IOIDS: return scheduleFrames();
            // These properties share the columns from lncD1 on, so setting a second one on the
            // same entry replaces the bytes of the first.
            case IDIP_SCHED_ENTRY_CCN_D1_D5_U8P:
            case IDIP_SCHED_ENTRY_DD_D1_D5_U8P:
            case IDIP_SCHED_ENTRY_FIR_D1_D5_U8P: return dataBytes(5);
            case IDIP_SCHED_ENTRY_FF_D1_D8_U8P: return dataBytes(8);
            default:
                dbLog(" ~~Import : Unexpected propID=0x%X\n", id_);
                return kelvornErrBadArgument;
        }
    }

private:
    // A null value fails whatever its size, so a passed check means readValue may copy that many
    // bytes.
    bool sizeIs(uint64_t n) const { return value_ != nullptr && size_ == n; }
    bool sizeAtLeast(uint64_t n) const { return value_ != nullptr && size_ >= n; }

    int32_t writeRule(const Rule& rule) {
        // Accepted before the value and size are looked at, so even a null value succeeds.
        if (rule.kind == Kind::Ignored) return 0;
        const bool busyDistinct = !rule.busyIsInternal;
        if (rule.kind == Kind::Text) {
            // Text over the limit is refused, not shortened. The size is an upper bound: 10 bytes
            // beginning with "abc" and a NUL store "abc", and 3 bytes without a NUL store all
            // three.
            if (value_ == nullptr || size_ > kMaxImportTextSize) return kelvornErrBadArgument;
            // Never reads past `size` bytes, whether or not a NUL comes first.
            const std::string text(static_cast<const char*>(value_),
                                   strnlen(static_cast<const char*>(value_), static_cast<size_t>(size_)));
            const int rc = importUpdateColumn(record_, rule.table, rule.column, text.c_str(), row_);
            return importSqlStatus(rc, busyDistinct);
        }
        const uint64_t need = bytesOf(rule.kind);
        if (rule.size == SizeRule::Exact ? !sizeIs(need) : !sizeAtLeast(need)) return kelvornErrBadArgument;
        switch (rule.kind) {
            case Kind::U16: return writeInteger(rule.table, rule.column, readValue<uint16_t>(value_), busyDistinct);
            case Kind::I16: return writeInteger(rule.table, rule.column, readValue<int16_t>(value_), busyDistinct);
            case Kind::Bool16:
                // Any value other than 0, such as 0xFFFF, is stored as 1.
                return writeInteger(rule.table, rule.column, readValue<uint16_t>(value_) != 0 ? 1 : 0, busyDistinct);
            case Kind::U32:
                return writeInteger(rule.table, rule.column, readValue<int32_t>(value_), busyDistinct);
            case Kind::U32Unsigned:
                return writeInteger(rule.table, rule.column, readValue<uint32_t>(value_), busyDistinct);
            case Kind::Byte: return writeInteger(rule.table, rule.column, readValue<uint8_t>(value_), busyDistinct);
            case Kind::F64: return writeDouble(rule.table, rule.column, readValue<double>(value_), busyDistinct);
            case Kind::Id64: {
                const uint64_t id = readValue<uint64_t>(value_);
                // An id must fit the import's id range to be stored as a reference. The value 0
                // passes this test.
                if (id > kMaxImportObjectId) return kelvornErrBadArgument;
                return writeInteger(rule.table, rule.column, static_cast<int64_t>(id), busyDistinct);
            }
            default: return kelvornErrBadArgument;
        }
    }

    // Like writeDouble, updates the row the writer was made for. Properties that land in a
    // different row call importUpdateColumn themselves.
    int32_t writeInteger(const char* table, const char* column, int64_t value, bool busyDistinct) {
        return importSqlStatus(importUpdateColumn(record_, table, column, value, row_), busyDistinct);
    }

    int32_t writeDouble(const char* table, const char* column, double value, bool busyDistinct) {
        return importSqlStatus(importUpdateColumn(record_, table, column, value, row_), busyDistinct);
    }

    // A baud rate split into a low and a high 32-bit column.
    int32_t writeSplit(const char* low, const char* high, uint64_t bytes) {
        // The 8-byte value 0x100000002 is stored as low 2 and high 1. A 4-byte 500000 is stored as
        // low 500000 and high 0, so the high half of an earlier, larger rate is cleared. Each half
        // is kept as a signed 32-bit number, so a low half of 0xFFFFFFFF is stored as -1.
        if (!sizeIs(bytes)) return kelvornErrBadArgument;
        const uint64_t value = bytes == 4 ? readValue<uint32_t>(value_) : readValue<uint64_t>(value_);
        if (int32_t code = writeInteger("tClusters", low, static_cast<int32_t>(value & 0xFFFFFFFFu), true); code != 0)
            return code;
        return writeInteger("tClusters", high, static_cast<int32_t>(value >> 32), true);
    }

    // Statement 52 (basCyc, cycRep, slotIDs, fxChans) made current on the frame.
    int32_t selectAbsoluteTiming() {
        // Lists and first values are compared with what is stored, so held writes must be flushed
        // before the query. The row stays current in the shared precompiled statement; callers
        // have to read their column before anything selects another statement.
        if (int32_t code = importSqlStatus(importFlush(record_), true); code != 0) return code;
        CPrecompStatement& ps = precompStatement();
        if (int32_t code = ps.Select(index_, 52); code != 0) return code;
        if (int32_t code = ps.BindInt64(0, row_); code != 0) return code;
        // A missing frame row is an error here, unlike in readTiming, which treats it as no
        // timing.
        return ps.Step() == SQLITE_ROW ? 0 : kelvornErrDbRowNotFound;
    }

    // Reads the stored list, adds the value at its end and writes the whole text back. With 5 and
    // 9 stored, adding 12 gives three entries. Repeated values are not filtered out.
    int32_t appendToList(int column, const char* name) {
        if (!sizeIs(2)) return kelvornErrBadArgument;
        if (int32_t code = selectAbsoluteTiming(); code != 0) return code;
        const char* text = nullptr;
        if (precompStatement().ColumnText(column, text) != 0) text = nullptr;
        uint32_t count = 0;
        const int32_t* parsed = parseIntList4(text, &count);
        // A list that already has four entries is left unchanged and the caller gets the warning,
        // so the append below stays within the four-element array.
        if (count >= 4) return kWarnValueKept;
        int32_t values[4] = {};
        for (uint32_t i = 0; i < count; ++i) values[i] = parsed[i];
        // Stores at the old count and then raises it, so formatIntList4 receives the new length.
        values[count++] = readValue<int16_t>(value_);
        const std::string list = formatIntList4(values, count);
        const int rc = importUpdateColumn(record_, "tTrigs", name, list.c_str(), row_);
        return importSqlStatus(rc, true);
    }

    // The first value set for the frame stays. If 4 is stored, setting 4 again returns 0 and
    // setting 8 returns the warning without a write.
    int32_t firstValue(int column, const char* name) {
        if (!sizeIs(2)) return kelvornErrBadArgument;
        if (int32_t code = selectAbsoluteTiming(); code != 0) return code;
        const int64_t value = readValue<int16_t>(value_);
        int64_t stored = 0;
        // A column that yields no value counts as not set yet, so this call supplies the first
        // one.
        if (precompStatement().ColumnInt64(column, stored) != 0) return writeInteger("tTrigs", name, value, true);
        return stored == value ? 0 : kWarnValueKept;
    }

    // Timing ids are the ids of their parents, so row_ alone does not tell which table it belongs
    // to. The answer comes from the state left by the last timing created, which makes the order
    // of calls matter.
    const char* timingTable() const { return importTimingState().timingParentType == PDU ? "tPDUs" : "tTrigs"; }
    // Has to pick the same side as timingTable: 49 reads the PDU's timing and 48 the frame's.
    unsigned timingStatement() const { return importTimingState().timingParentType == PDU ? 49 : 48; }

    // tType and txTime of the timing's parent; -1 / -1.0 when absent.
    int32_t readTiming(int32_t* type, double* txTime) {
        *type = -1;
        *txTime = -1.0;
        // The timing type may have been written moments ago by creating the timing and still be
        // held, so it is flushed before the read.
        if (int32_t code = importSqlStatus(importFlush(record_), true); code != 0) return code;
        CPrecompStatement& ps = precompStatement();
        if (int32_t code = ps.Select(index_, timingStatement()); code != 0) return code;
        if (int32_t code = ps.BindInt64(0, row_); code != 0) return code;
        // Not an error: the caller sees -1 and -1.0, the same as for a row without these values.
        if (ps.Step() != SQLITE_ROW) return 0;
        uint32_t t = 0;
        if (ps.ColumnU32(0, t) == 0) *type = static_cast<int32_t>(t);
        double d = 0;
        if (ps.ColumnDouble(1, d) == 0) *txTime = d;
        return 0;
    }

    // Types 0, 2 and 4 belong to the cycle time, and types 1 and 3 to the response time: that
    // property always writes, and the others fill the column only while it is unset. For type 4, a
    // debounce time of 0.02 set first is stored, a cycle time of 0.1 then replaces it, and a later
    // debounce time is dropped.
    int32_t transmitTime() {
        if (!sizeIs(8)) return kelvornErrBadArgument;
        double v = readValue<double>(value_);
        // Raising negative times to 0 also keeps -1.0 free as the mark for an unset column.
        if (v < 0) v = 0;
        int32_t type = -1;
        double stored = -1.0;
        if (int32_t code = readTiming(&type, &stored); code != 0) return code;
        const bool unset = stored == -1.0;
        bool write = false;
        if (type == 0 || type == 2 || type == 4)
            write = id_ == IDIP_CYCT_TIME_RANGE_VALUE_F64 || unset;
        else if (type == 1 || type == 3)
            write = id_ == IDIP_REQ_RESPONSE_TIME_F64 || unset;
        // With no timing type, or when another time has precedence, the value is dropped with
        // success. The shared state is not touched either.
        if (!write) return 0;
        const int32_t result = writeDouble(timingTable(), "txTime", v, true);
        // Leaves the time and its row for timeout, which computes a tolerance from them in a later
        // call.
        ImportTimingState& state = importTimingState();
        state.lastTransmitTime = v;
        state.transmitTimeWritten = true;
        state.transmitTimeId = row_;
        return result;
    }

    // A tolerance after a cyclic time range sets the PDU's time-out. Frames
    // have no time-out column: nothing is stored for them.
    int32_t timeout(bool absolute) {
        if (!sizeIs(absolute ? 8 : 2)) return kelvornErrBadArgument;
        ImportTimingState& state = importTimingState();
        // A tolerance means nothing without its cycle time, so a transmit time must have been
        // handled before it.
        if (!state.transmitTimeWritten) return kelvornErrInternal;
        // The mark is used up by one tolerance. A second tolerance needs the time to be set again,
        // even if this call fails further down.
        state.transmitTimeWritten = false;
        // Guards against applying a time remembered for one parent to another. Only the row number
        // is compared.
        if (state.transmitTimeId != row_) return kelvornErrInternal;
        int32_t type = -1;
        double ignored = 0;
        if (int32_t code = readTiming(&type, &ignored); code != 0) return code;
        // Only types 0 and 2 get a time-out; for the others the call succeeds and stores nothing.
        if (type != 0 && type != 2) return 0;
        if (state.timingParentType != PDU) return 0;
        // With a cycle time of 0.1 s, an absolute tolerance of 0.02 s gives 0.12 s, and a relative
        // one of 50 percent gives 0.1 * (0.5 + 1.0) = 0.15 s.
        const double timeOut = absolute ? state.lastTransmitTime + readValue<double>(value_)
                                        : state.lastTransmitTime * (readValue<int16_t>(value_) / 100.0 + 1.0);
        return writeDouble("tPDUs", "txTmOut", timeOut, true);
    }

    // A column of the row statement n finds for the multiplexer instance.
    int32_t lookupRowOf(unsigned statement, uint32_t* found) {
        // A multiplexer is created as an instance, a signal and a coding, but callers hold only
        // the instance id. The query follows the links from that instance, so those rows must be
        // flushed before it runs.
        if (int32_t code = importSqlStatus(importFlush(record_), true); code != 0) return code;
        CPrecompStatement& ps = precompStatement();
        if (int32_t code = ps.Select(index_, statement); code != 0) return code;
        if (int32_t code = ps.BindInt64(0, row_); code != 0) return code;
        if (ps.Step() != SQLITE_ROW) return kelvornErrDbRowNotFound;
        *found = 0;
        ps.ColumnU32(0, *found);
        return 0;
    }

    int32_t muxBitLength() {
        if (!sizeIs(4)) return kelvornErrBadArgument;
        uint32_t coding = 0;
        // The width belongs to the coding row, so the coding's id is looked up first and the
        // update goes to that row instead of row_.
        if (int32_t code = lookupRowOf(28, &coding); code != 0) return code;
        const int rc = importUpdateColumn(record_, "tCodings", "bitLen", int64_t{readValue<int32_t>(value_)}, coding);
        return importSqlStatus(rc, true);
    }

    int32_t muxComment() {
        if (value_ == nullptr || size_ > kMaxImportTextSize) return kelvornErrBadArgument;
        uint32_t signal = 0;
        // The comment is kept on the signal behind the multiplexer, because the instance row is
        // not where comments are stored. The arguments are checked before this query is made.
        if (int32_t code = lookupRowOf(8, &signal); code != 0) return code;
        const std::string text(static_cast<const char*>(value_),
                               strnlen(static_cast<const char*>(value_), static_cast<size_t>(size_)));
        const int rc = importUpdateColumn(record_, "tSignals", "comment", text.c_str(), signal);
        return importSqlStatus(rc, true);
    }

    // Splits the 64-bit name into two signed 32-bit columns, high half first. The value
    // 0x0000000500000007 gives j1939NameH = 5 and j1939NameL = 7. If the first write fails, the
    // second is not tried.
    int32_t j1939Name() {
        if (!sizeIs(8)) return kelvornErrBadArgument;
        const uint64_t name = readValue<uint64_t>(value_);
        if (int32_t code = writeInteger("tConnectors", "j1939NameH", static_cast<int32_t>(name >> 32), true); code != 0)
            return code;
        return writeInteger("tConnectors", "j1939NameL", static_cast<int32_t>(name & 0xFFFFFFFFu), true);
    }

    int32_t scheduleFrames() {
        if (value_ == nullptr) return kelvornErrBadArgument;
        // The value is an array of 8-byte ids without a separate count. A remainder is ignored, so
        // 20 bytes give two ids, and fewer than 8 bytes store an empty list.
        uint64_t count = size_ / 8;
        if (count > kMaxScheduleFrames) count = kMaxScheduleFrames;
        std::string list;
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t id = 0;
            std::memcpy(&id, static_cast<const uint8_t*>(value_) + i * 8, sizeof id);
            // The separator goes before every id but the first, so ids 3 and 7 are stored as
            // "3,7".
            if (i != 0) list += ',';
            list += std::to_string(static_cast<int32_t>(id & 0xFFFFFFFFu));
        }
        const int rc = importUpdateColumn(record_, "tSchedEntrs", "frames", list.c_str(), row_);
        return importSqlStatus(rc, true);
    }

    // A count of 5 writes lncD1 to lncD5 and leaves lncD6 to lncD8 as they were. A longer buffer
    // is accepted and its extra bytes are not read.
    int32_t dataBytes(unsigned count) {
        if (!sizeAtLeast(count)) return kelvornErrBadArgument;
        const uint8_t* bytes = static_cast<const uint8_t*>(value_);
        static constexpr const char* kColumns[] = {"lncD1", "lncD2", "lncD3", "lncD4",
                                                   "lncD5", "lncD6", "lncD7", "lncD8"};
        // The second bound keeps the index inside kColumns whatever count is passed.
        for (unsigned i = 0; i < count && i < 8; ++i) {
            const int rc = importUpdateColumn(record_, "tSchedEntrs", kColumns[i], int64_t{bytes[i]}, row_);
            // Stops at the first failure; the columns before it have already been handed over for
            // writing.
            if (int32_t code = importSqlStatus(rc, true); code != 0) return code;
        }
        return 0;
    }

    // Needed only for selecting precompiled statements; column writes go through record_.
    DbIndex index_;
    OpenDatabaseRecord& record_;
    // The object's own row for most properties, but the parent's row for timings, and the instance
    // from which the signal or coding of a multiplexer is looked up.
    uint32_t row_;
    uint32_t id_;
    // Borrowed from the caller and read during run; the text or number is copied out before it is
    // written.
    const void* value_;
    uint64_t size_;
};

}  // namespace

int32_t importSetProperty(DbIndex* database, ImportObjectId id, uint32_t propertyId, const void* value,
                          uint64_t size) {
    try {
        OpenDatabaseRecord* record = nullptr;
        if (int32_t code = resolveImportDatabase(database, &record); code != 0) return KEL_IMPORT_FAIL(code);
        // Checked before the id is narrowed to 32 bits, so that a large id cannot wrap round to
        // another object's row.
        if (id > kMaxImportObjectId) return KEL_IMPORT_FAIL(kelvornErrBadArgument);
        PropertyWriter writer(*database, *record, static_cast<uint32_t>(id), propertyId, value, size);
        return KEL_IMPORT_FAIL(writer.run());
    } catch (...) {
        return KEL_IMPORT_FAIL(statusFromCurrentException());
    }
}

int32_t importSetLayoutFlags(DbIndex* database, uint32_t type, ImportObjectId id, uint32_t flags) {
    try {
        OpenDatabaseRecord* record = nullptr;
        if (int32_t code = resolveImportDatabase(database, &record); code != 0) return KEL_IMPORT_FAIL(code);
        if (id == 0 || id > kMaxImportObjectId) return KEL_IMPORT_FAIL(kelvornErrBadArgument);
        const char* table = nullptr;
        // Only these types have a flags column to write. A multiplexer is an instance row marked
        // isMux, so it shares tSigInsts with SIG_INST.
        switch (type) {
            case TRIGGERING: table = "tTrigs"; break;
            case PDU: table = "tPDUs"; break;
            case SIG_INST:
            case MULTIPLEXER: table = "tSigInsts"; break;
            default: return KEL_IMPORT_FAIL(kelvornErrBadArgument);
        }
        // The flags are widened without a sign, so a set top bit is stored as a positive number,
        // unlike a property of Kind::U32.
        const int rc = importUpdateColumn(*record, table, "flags", int64_t{flags}, static_cast<uint32_t>(id));
        return KEL_IMPORT_FAIL(importSqlStatus(rc, true));
    } catch (...) {
        return KEL_IMPORT_FAIL(statusFromCurrentException());
    }
}

}  // namespace kelvorndb
