// The database object's and the clusters' property readers.
#include <cmath>

#include "database/core/CPrecompStatement.h"
#include "database/core/DbCoreState.h"
#include "database/core/SqlQueries.h"
#include "database/core/SqlHelpers.h"
#include "database/objects/ObjectModel.h"
#include "database/propread/ClassReaders.h"
#include "database/propread/ReaderSupport.h"
#include "database/propread/SqlRow.h"
#include "database/props/FlexRayValues.h"
#include "kelvornProperties.h"

namespace kelvorndb {

using namespace propread;

namespace {

// Columns of the cluster row (statement 34), by position.
enum ClusterColumn : int {
    // Positions in the select list of statement 34, counted from 0, so a change to that statement
    // must be matched here. Skipped numbers such as 8 and 15 are columns without a name in this
    // enum. The five wake-up columns, 19 to 23, must stay adjacent because the FlexRayUseWakeup
    // case walks them as a range.
    kName = 0, kComment = 1, kSpeedL = 2, kBitOrderDecr = 3, kBitCountingSaw = 4, kProtocol = 5, kChans = 6, kNCycles = 7,
    kColdStartAt = 9, kActPtOfs = 10, kDynSlotIdlePhas = 11, kMiniSlot = 12, kMiniSlotActPtOfs = 13, kNit = 14,
    kStaticSlot = 16, kSymbolWin = 17, kTss = 18, kWuRxIdle = 19, kWuRxLow = 20, kWuRxWindow = 21,
    kWuTxIdle = 22, kWuTxLow = 23, kListenNoise = 24, kMacroPerCycle = 25, kMacroTick = 26, kMaxWoClkFatal = 28,
    kMaxWoClkPassive = 29, kNmVectorLen = 30, kNumMiniSlots = 31, kNumStatSlots = 32, kOfsCorrectStart = 33,
    kPayLenStat = 34, kSyncNodeMax = 35, kCasRxLowMax = 36, kCycle = 38, kCluDriftDamp = 39, kWakeEnable = 42,
    kCanFdMode = 43, kCanFdSpeedL = 44, kAppProtocol = 45, kSpeedH = 47, kCanFdSpeedH = 48,
};

constexpr unsigned kClusterRowStatement = 34;

// u32 properties that are one *Required* column of the cluster row.
struct RequiredColumn {
    uint32_t propertyId;
    int column;
};

// readCluster scans this table before its switch, so an id listed here never reaches a case there.
// A plain u32 column that must be defined needs no more than a row here; one with a fallback or a
// conversion belongs in the switch.
constexpr RequiredColumn kRequiredColumns[] = {
    {qvPropClst_Protocol, kProtocol},
    {qvPropClst_FlexRayActPtOff, kActPtOfs},
    {qvPropClst_FlexRayCASRxLMax, kCasRxLowMax},
    {qvPropClst_FlexRayChannels, kChans},
    {qvPropClst_FlexRayClstDriftDmp, kCluDriftDamp},
    {qvPropClst_FlexRayColdStAts, kColdStartAt},
    {qvPropClst_FlexRayCycle, kCycle},
    {qvPropClst_FlexRayDynSlotIdlPh, kDynSlotIdlePhas},
    {qvPropClst_FlexRayLisNoise, kListenNoise},
    {qvPropClst_FlexRayMacroPerCycle, kMacroPerCycle},
    {qvPropClst_FlexRayMaxWoClkCorFat, kMaxWoClkFatal},
    {qvPropClst_FlexRayMaxWoClkCorPas, kMaxWoClkPassive},
    {qvPropClst_FlexRayMinislotActPt, kMiniSlotActPtOfs},
    {qvPropClst_FlexRayMinislot, kMiniSlot},
    {qvPropClst_FlexRayNMVecLen, kNmVectorLen},
    {qvPropClst_FlexRayNIT, kNit},
    {qvPropClst_FlexRayNumMinislt, kNumMiniSlots},
    {qvPropClst_FlexRayNumStatSlt, kNumStatSlots},
    {qvPropClst_FlexRayOffCorSt, kOfsCorrectStart},
    {qvPropClst_FlexRayPayldLenSt, kPayLenStat},
    {qvPropClst_FlexRayStatSlot, kStaticSlot},
    {qvPropClst_FlexRaySymWin, kSymbolWin},
    {qvPropClst_FlexRaySyncNodeMax, kSyncNodeMax},
    {qvPropClst_FlexRayTSSTx, kTss},
    {qvPropClst_FlexRayWakeSymRxIdl, kWuRxIdle},
    {qvPropClst_FlexRayWakeSymRxLow, kWuRxLow},
    {qvPropClst_FlexRayWakeSymRxWin, kWuRxWindow},
    {qvPropClst_FlexRayWakeSymTxIdl, kWuTxIdle},
    {qvPropClst_FlexRayWakeSymTxLow, kWuTxLow},
};

OpenDatabaseRecord& recordOf(DbIndex index) {
    // A failed lookup throws before the dereference, so callers get a reference and need no null
    // check of their own.
    OpenDatabaseRecord* record = nullptr;
    throwIfError(openDbTable().get(index, &record), __LINE__);
    return *record;
}

// The baud rule: the stored halves, else the database's default rate.
uint64_t baudRate(const DbRowHandle& cluster, const SqlRow& row, bool canFd, bool wide) {
    // The upper 32 bits sit in a column of their own, and NULL there counts as 0, which is the
    // case for a rate that fits 32 bits.
    const uint64_t high = row.u32(canFd ? kCanFdSpeedH : kSpeedH).value_or(0);
    // A 32-bit read refuses a nonzero upper half before it looks at the lower one, so it fails
    // even where the lower half is NULL and the default would have applied.
    if (!wide && high != 0) fail(__LINE__, kelvornErrValueOutOfRange32);
    // The shift binds tighter than the OR: high 1 and low 705032704 give 4294967296 + 705032704 =
    // 5000000000. A stored low half of 0 is still a value and is returned; NULL alone leads to the
    // default, and the upper half is then dropped.
    if (const auto low = row.u32(canFd ? kCanFdSpeedL : kSpeedL)) return high << 32 | *low;
    uint64_t fallback = 0;
    throwIfError(canFd ? openDbTable().getDefaultCanFdBaudRate(cluster.index, &fallback)
                       : openDbTable().getDefaultBaudRate(cluster.index, &fallback),
                 __LINE__);
    // The default is held to the same 32-bit limit, which is why readCluster can cast the result
    // of a narrow call without losing bits.
    if (!wide && fallback > 0xFFFFFFFFu) fail(__LINE__, kelvornErrValueOutOfRange32);
    return fallback;
}

// The master connector's time base.
double linTick(const DbRowHandle& cluster) {
    const std::vector<uint32_t> connectors =
        selectRowIds(cluster.index, "SELECT ROWID FROM tConnectors WHERE idCluster=?", cluster.row.value, kFileReaders);
    // The first connector flagged as master decides. Those after it are not looked at, even if its
    // time base turns out to be undefined.
    for (uint32_t connector : connectors) {
        SqlRow row(cluster.index, "SELECT linIsMaster,linTimeBase FROM tConnectors WHERE ROWID=?", kFileReaders);
        row.bind(1, static_cast<int64_t>(connector));
        if (!row.step()) fail(__LINE__, kelvornErrDbNoLinMaster);
        // NULL in linIsMaster counts as not being the master.
        if (row.integer(0).value_or(0) == 0) continue;
        return definedOrFail(row.real(1), __LINE__);
    }
    // Reached when the cluster has no connectors or none of them is flagged as master.
    fail(__LINE__, kelvornErrDbNoLinMaster);
}

bool anyFrameNeedsPduLayout(const DbRowHandle& cluster) {
    // Stops at the first frame that needs a PDU layout. A frame whose check returns an error code
    // is passed over, so one bad frame does not fail the whole property.
    for (uint32_t frame : listRowIds(cluster.index, kListFrames, kParentCluster, cluster.row.value)) {
        bool hasLayout = false;
        if (frameHasPduLayout(cluster.index, frame, &hasLayout) == 0 && hasLayout) return true;
    }
    return false;
}

uint32_t readU32(const DbRowHandle& cluster, uint32_t propertyId) {
    // The value must hold the u32 alternative before the call, since the reader stores into the
    // alternative it finds. Going through getClusterProperty applies the same undefined checks as
    // an outside read, at the price of selecting the cluster row again for each value.
    PropertyValue value = uint32_t{0};
    cEnsStatus status;
    getClusterProperty(cluster, propertyId, value, status);
    // Turns the status back into an exception before the value is taken, so a failed read cannot
    // pass on the initial 0.
    throwIfFatal(status);
    return std::get<uint32_t>(value);
}

// Offset of the network idle time: the static and dynamic segments, the
// symbol window and the action point difference.
uint32_t nitStart(const DbRowHandle& cluster) {
    // Each id read in this method is in kRequiredColumns, so the nested reads end there and do not
    // come back to this method. Any undefined column makes the whole result fail; that includes
    // the macroticks per cycle, which are read although the sum does not use them.
    const uint32_t actionPoint = readU32(cluster, qvPropClst_FlexRayActPtOff);
    const uint32_t miniActionPoint = readU32(cluster, qvPropClst_FlexRayMinislotActPt);
    const uint32_t miniSlots = readU32(cluster, qvPropClst_FlexRayNumMinislt);
    (void)readU32(cluster, qvPropClst_FlexRayMacroPerCycle);
    const uint32_t staticSlot = readU32(cluster, qvPropClst_FlexRayStatSlot);
    const uint32_t staticSlots = readU32(cluster, qvPropClst_FlexRayNumStatSlt);
    const uint32_t miniSlot = readU32(cluster, qvPropClst_FlexRayMinislot);
    const uint32_t symbolWindow = readU32(cluster, qvPropClst_FlexRaySymWin);
    // The comparison keeps the unsigned subtraction from wrapping, and without minislots the
    // difference does not count. Action points 5 and 2 with 10 minislots give 3.
    const uint32_t offset = actionPoint > miniActionPoint && miniSlots != 0 ? actionPoint - miniActionPoint : 0;
    // With 20 static slots of 50, 10 minislots of 6, a symbol window of 12 and an offset of 3 the
    // result is 1000 + 60 + 12 + 3 = 1075.
    return staticSlot * staticSlots + miniSlot * miniSlots + symbolWindow + offset;
}

// A derived FlexRay value; 0xBFF6313B records `undefinedId` when given.
uint32_t derived(int32_t (*compute)(const DbRowHandle&, uint32_t*), const DbRowHandle& cluster,
                 uint32_t undefinedId) {
    uint32_t value = 0;
    const int32_t code = compute(cluster, &value);
    // Has to come before throwIfError, which leaves the function for this code. An id of 0 means
    // the caller wants no record.
    if (code == kelvornErrDbValueUndefined && undefinedId != 0) recordUndefined(cluster.index, undefinedId);
    throwIfError(code, __LINE__);
    return value;
}

// Answers the ids that need no cluster row in hand and returns true once the value is stored;
// false sends readCluster on to the row. Errors are thrown, not returned.
bool serveWithoutRow(const DbRowHandle& cluster, uint32_t propertyId, PropertyValue& value) {
    switch (propertyId) {
        // The database object is addressed as row 1 of its own index.
        case qvPropClst_DatabaseRef: store(value, DbRowHandle(DbRowId(1), cluster.index)); return true;
        case qvPropClst_LINSchedules: {
            cEnsStatus status;
            // The child references go straight into the caller's vector, so the value must already
            // hold the handle list alternative.
            getChildRefs(qvClassLINSched, qvClassCluster, cluster, std::get<std::vector<DbRowHandle>>(value), status);
            throwIfFatal(status);
            return true;
        }
        case qvPropClst_FlexRayNITStart: store(value, nitStart(cluster)); return true;
        default: return false;
    }
}

void readCluster(const DbRowHandle& cluster, uint32_t propertyId, PropertyValue& value) {
    // Runs before the select, so these ids do not pay for a row they would not use; the NIT start
    // does its own reads.
    if (serveWithoutRow(cluster, propertyId, value)) return;
    SqlRow row(cluster.index, statementText(kClusterRowStatement), kFileReaders);
    selectRow(row, cluster.row.value, kFileReaders, __LINE__);
    const DbIndex index = cluster.index;

    for (const RequiredColumn& entry : kRequiredColumns) {
        // The property id goes along with the column, so that an undefined value is handled under
        // the id the caller asked for.
        if (entry.propertyId == propertyId) return store(value, required(index, propertyId, row.u32(entry.column), __LINE__));
    }
    switch (propertyId) {
        case qvPropClst_CanIoMode: return store(value, row.u32(kCanFdMode).value_or(0));
        case qvPropClst_ConfigStatus: return store(value, uint32_t{0});
        // The cast cannot cut anything off, because baudRate has already thrown for a rate above
        // 32 bits.
        case qvPropClst_BaudRate: return store(value, static_cast<uint32_t>(baudRate(cluster, row, false, false)));
        case qvPropClst_BaudRate64: return store(value, baudRate(cluster, row, false, true));
        case qvPropClst_CanFdBaudRate: return store(value, static_cast<uint32_t>(baudRate(cluster, row, true, false)));
        case qvPropClst_CanFdBaudRate64: return store(value, baudRate(cluster, row, true, true));
        case qvPropClst_ApplicationProtocol:
            // The open database can be set to ignore application protocols; the clusters then
            // report 0 whatever the column holds.
            return store(value, recordOf(index).ignoreAppProtocol ? 0u : row.u32(kAppProtocol).value_or(0));
        case qvPropClst_CanFdIsoMode: {
            // The ISO mode is a setting of the open database, so its clusters share one value and
            // the row is not consulted.
            uint32_t isoMode = 0;
            throwIfError(openDbTable().getDefaultClusterU32(index, &isoMode), __LINE__);
            return store(value, isoMode);
        }
        case qvPropClst_Comment: return store(value, row.text(kComment).value_or(std::string()));
        case qvPropInternalClst_BitOrderDecr:
            // The cast keeps the low byte before the test, so 1 reads as true but 256 would read
            // as false.
            return store(value, static_cast<uint8_t>(required(index, propertyId, row.integer(kBitOrderDecr), __LINE__)) != 0);
        case qvPropInternalClst_BitCountingSAW:
            return store(value, static_cast<uint8_t>(required(index, propertyId, row.integer(kBitCountingSaw), __LINE__)) != 0);
        case qvPropInternalClst_NumCycles: return store(value, definedOrFail(row.u32(kNCycles), __LINE__));
        // The macrotick as stored, failing on NULL; the FlexRayMacrotick case below asks
        // getFlexRaySampleClockPeriod instead.
        case qvPropInternalClst_FlexRayMacrotickGiven: return store(value, definedOrFail(row.real(kMacroTick), __LINE__));
        case qvPropClst_PDUsReqd: return store(value, anyFrameNeedsPduLayout(cluster));
        case qvPropClst_FlexRayUseWakeup: {
            // A stored flag wins, even when it is 0. With NULL there, wake-up counts as used as
            // soon as one of the wake-up columns has a value.
            if (const auto enable = row.integer(kWakeEnable)) return store(value, *enable != 0);
            bool any = false;
            for (int column = kWuRxIdle; column <= kWuTxLow; ++column) any = any || !row.isNull(column);
            return store(value, any);
        }
        case qvPropClst_LINTick: return store(value, linTick(cluster));
        case qvPropClst_FlexRayMacrotick: {
            double macrotick = 1.0;
            throwIfError(getFlexRaySampleClockPeriod(cluster, &macrotick), __LINE__);
            return store(value, macrotick);
        }
        // The 0 means that an undefined result is thrown but not recorded under a property id.
        case qvPropClst_FlexRayDynSegStart: return store(value, derived(&getFlexRayDynSegStart, cluster, 0));
        case qvPropClst_FlexRayLatestUsableDyn:
            return store(value, derived(&getFlexRayLatestUsableDyn, cluster, qvPropClst_FlexRayLatestUsableDyn));
        case qvPropClst_FlexRayLatestGuarDyn: return store(value, derived(&getFlexRayLatestGuarDyn, cluster, 0));
        case qvPropClst_FlexRayPayldLenDynMax:
            return store(value, derived(&getFlexRayPayloadLenDynMax, cluster, qvPropClst_FlexRayPayldLenDynMax));
        case qvPropClst_FlexRaySymWinStart:
            return store(value, derived(&getFlexRaySymWinStart, cluster, qvPropClst_FlexRaySymWinStart));
        case qvPropClst_FlexRayPayldLenMax: {
            // Both lengths must be defined, and a missing one is reported under its own id, not
            // under that of the maximum. Static 16 and dynamic 20 give 20; static 16 with an
            // undefined dynamic length fails.
            const uint32_t staticLength = required(index, qvPropClst_FlexRayPayldLenSt, row.u32(kPayLenStat), __LINE__);
            const uint32_t dynamicLength = derived(&getFlexRayPayloadLenDynMax, cluster, qvPropClst_FlexRayPayldLenDynMax);
            return store(value, staticLength > dynamicLength ? staticLength : dynamicLength);
        }
        default: fail(__LINE__, kelvornErrPropertyNotServed);
    }
}

}  // namespace

void getDatabaseProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value, cEnsStatus& status) {
    runReader(status, [&] {
        switch (propertyId) {
            case qvPropDatabase_Name: {
                // Nested calls get a status of their own, and its error is rethrown so that it
                // reaches the caller by the same path as the other failures in this lambda.
                cEnsStatus local;
                std::string name = openDbTable().dupName(row.index, local);
                throwIfFatal(local);
                return store(value, std::move(name));
            }
            case qvPropDatabase_ClstRefs: {
                cEnsStatus local;
                getChildRefs(qvClassCluster, qvClassDatabase, row, std::get<std::vector<DbRowHandle>>(value), local);
                return throwIfFatal(local);
            }
            case qvPropDatabase_ShowInvalidFromOpen: return store(value, recordOf(row.index).showInvalid != 0);
            default: fail(__LINE__, kelvornErrPropertyNotServed);
        }
    });
}

void getClusterProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value, cEnsStatus& status) {
    // Also entered from inside a running read, when nitStart fetches its parts through readU32;
    // each level has its own status.
    runReader(status, [&] { readCluster(row, propertyId, value); });
}

}  // namespace kelvorndb
