// The clusters' property writer: protocol limits first, then the column,
// clearing the layout flags of the cluster's frames and PDUs where a value
// changes their layout.
#include "database/core/SqlQueries.h"
#include "database/propread/SqlRow.h"
#include "database/propwrite/WriterSupport.h"
#include "database/propwrite/Writers.h"
#include "kelvornProperties.h"

namespace kelvorndb::propwrite {

namespace {

// A u32 column written after a range test alone.
struct RangedColumn {
    uint32_t propertyId;
    // Spliced unquoted into the UPDATE through %s, so it has to be a literal column name of
    // tClusters and never text from a caller.
    const char* column;
    uint32_t low, high;
};

// writeCluster searches this table before its switch, and a match returns at once. A property that
// also needs a parity test, a flag clear or a second column must therefore stay out of it, or its
// case in the switch is never reached.
constexpr RangedColumn kRangedColumns[] = {
    {qvPropClst_FlexRayActPtOff, "fxActPtOfs", 1, 63},
    {qvPropClst_FlexRayCASRxLMax, "fxCasRxLowMax", 67, 99},
    {qvPropClst_FlexRayChannels, "chans", 1, 3},
    {qvPropClst_FlexRayClstDriftDmp, "fxCluDriftDamp", 0, 5},
    {qvPropClst_FlexRayColdStAts, "fxColdStartAt", 2, 31},
    {qvPropClst_FlexRayCycle, "fxCycle", 10, 16000},
    {qvPropClst_FlexRayDynSlotIdlPh, "fxDynSlotIdlePhas", 0, 2},
    {qvPropClst_FlexRayLisNoise, "fxListenNoise", 2, 16},
    {qvPropClst_FlexRayMacroPerCycle, "fxMacroPerCycle", 10, 16000},
    {qvPropClst_FlexRayMaxWoClkCorFat, "fxMaxWoClkFatal", 1, 15},
    {qvPropClst_FlexRayMaxWoClkCorPas, "fxMaxWoClkPassive", 1, 15},
    {qvPropClst_FlexRayMinislotActPt, "fxMiniSlotActPtOfs", 1, 31},
    {qvPropClst_FlexRayMinislot, "fxMiniSlot", 2, 63},
    {qvPropClst_FlexRayNMVecLen, "fxNMvectorLen", 0, 12},
    {qvPropClst_FlexRayNIT, "fxNIT", 2, 767},
    {qvPropClst_FlexRayNumMinislt, "fxNumMiniSlots", 0, 7986},
    {qvPropClst_FlexRayOffCorSt, "fxOfsCorrectStart", 9, 15999},
    {qvPropClst_FlexRayPayldLenMax, "maxFrLen", 0, 254},
    {qvPropClst_FlexRayStatSlot, "fxStaticSlot", 4, 659},
    {qvPropClst_FlexRaySymWin, "fxSymbolWin", 0, 139},
    {qvPropClst_FlexRaySyncNodeMax, "fxSyncNodeMax", 2, 15},
    {qvPropClst_FlexRayTSSTx, "fxTSS", 3, 15},
    {qvPropClst_FlexRayWakeSymRxIdl, "fxWuRxIdle", 14, 59},
    {qvPropClst_FlexRayWakeSymRxLow, "fxWuRxLow", 10, 55},
    {qvPropClst_FlexRayWakeSymRxWin, "fxWuRxWindow", 76, 301},
    {qvPropClst_FlexRayWakeSymTxIdl, "fxWuTxIdle", 45, 180},
    {qvPropClst_FlexRayWakeSymTxLow, "fxWuTxLow", 15, 60},
};

// Tested before the switch so that these ids report kelvornErrDbPropertyReadOnly; without an entry
// here they would fall to the default case and report kelvornErrPropertyNotServed.
constexpr uint32_t kReadOnly[] = {
    qvPropClst_DatabaseRef, qvPropClst_FlexRayDynSegStart, qvPropClst_FlexRayLatestUsableDyn,
    qvPropClst_FlexRayLatestGuarDyn, qvPropClst_FlexRayMacrotick, qvPropClst_PDUsReqd,
};

constexpr uint32_t kMaxFlexRayPayload = 254;

// The line is the caller's __LINE__, handed on to exec in place of this helper's own.
void setColumn(OpenDatabaseRecord& record, uint32_t line, const char* column, uint32_t value, uint32_t cluster) {
    exec(record, line, "UPDATE tClusters SET %s=%u WHERE ROWID=%u", column, value, cluster);
}

// FlexRay carries payload in two-byte words, so an odd byte count is refused as well as one above
// the limit: 254 passes, 253 and 256 do not.
void checkEvenPayload(uint32_t value) {
    if (value % 2 != 0 || value > kMaxFlexRayPayload) fail(__LINE__, kelvornErrBadArgument);
}

// Callers run this before their UPDATE, so a fatal status thrown here leaves the column at its old
// value.
void clearFrameFlags(const DbRowHandle& cluster) {
    cEnsStatus status;
    clearClusterFrameFlags(cluster, status);
    throwIfFatal(status);
}

// Every frame's, then every PDU's flags, stopping at the first failure.
void clearFrameAndPduFlags(const DbRowHandle& cluster) {
    clearFrameFlags(cluster);
    cEnsStatus status;
    clearClusterPduFlags(cluster, status);
    throwIfFatal(status);
}

// The name has to be unique over the whole of tClusters, since the query filters by nothing else.
void checkClusterName(const DbRowHandle& cluster, const char* name) {
    checkName(name);
    SqlRow same(cluster.index, "SELECT ROWID FROM tClusters WHERE name=?", kFileWriters);
    same.bind(1, name);
    // A hit on the cluster's own row is tolerated, so writing the current name again succeeds. The
    // second step() runs only after such a hit and catches another row with the same name. For
    // cluster 3 the result {3} passes, while {5} and {3, 5} both fail.
    if (same.step() && (same.rowId(0) != cluster.row.value || same.step())) fail(__LINE__, kelvornErrDbClusterNotUnique);
}

// The time base goes to the first master connector of the cluster.
void writeLinTick(OpenDatabaseRecord& record, const DbRowHandle& cluster, double tick) {
    // The time base is a connector column, so the cluster's connectors have to be searched; the
    // cluster row itself is not touched.
    const std::vector<uint32_t> connectors =
        selectRowIds(cluster.index, "SELECT ROWID FROM tConnectors WHERE idCluster=?", cluster.row.value, kFileWriters);
    for (uint32_t connector : connectors) {
        SqlRow row(cluster.index, "SELECT linIsMaster FROM tConnectors WHERE ROWID=?", kFileWriters);
        row.bind(1, static_cast<int64_t>(connector));
        if (!row.step()) fail(__LINE__, kelvornErrDbNoLinMaster);
        // A NULL linIsMaster reads as 0, so such a connector counts as no master and the search
        // goes on.
        if (row.integer(0).value_or(0) == 0) continue;
        return execDouble(record, __LINE__, "tConnectors", "linTimeBase", connector, tick);
    }
    // Reached when the cluster has no connectors or none is marked as master; nothing has been
    // written by then.
    fail(__LINE__, kelvornErrDbNoLinMaster);
}

// Looks the property up in three stages: the ranged table, the read-only list, then the switch.
// Unlike the ECU and frame writers it also takes the status, because qvPropClst_CanIoMode reports
// clearing errors without giving up its write.
void writeCluster(const DbRowHandle& cluster, uint32_t propertyId, const WriteInput& input, cEnsStatus& status) {
    OpenDatabaseRecord& record = recordOf(cluster.index);
    const uint32_t self = cluster.row.value;
    for (const RangedColumn& entry : kRangedColumns) {
        if (entry.propertyId != propertyId) continue;
        checkRange(input.u32(), entry.low, entry.high);
        return setColumn(record, __LINE__, entry.column, input.u32(), self);
    }
    for (uint32_t readOnly : kReadOnly) {
        if (readOnly == propertyId) fail(__LINE__, kelvornErrDbPropertyReadOnly);
    }
    switch (propertyId) {
        case qvPropClst_Name:
            checkClusterName(cluster, input.text());
            // %Q adds the surrounding quotes itself and doubles embedded ones, so a name
            // containing an apostrophe stays one SQL literal.
            return exec(record, __LINE__, "UPDATE tClusters SET %s=%Q WHERE ROWID=%u", "name", input.text(), self);
        case qvPropClst_Comment:
            checkComment(input.text());
            return exec(record, __LINE__, "UPDATE tClusters SET %s=%Q WHERE ROWID=%u", "comment", input.text(), self);
        case qvPropClst_BaudRate:
        case qvPropClst_CanFdBaudRate: {
            const bool canFd = propertyId == qvPropClst_CanFdBaudRate;
            setColumn(record, __LINE__, canFd ? "canFDspeedL" : "speedL", input.u32(), self);
            // The rate is kept as two 32-bit halves, so a 32-bit write must reset the high one. If
            // an earlier 64-bit write had left 1 there, a new rate of 500000 would stand for
            // 4295467296.
            return setColumn(record, __LINE__, canFd ? "canFDspeedH" : "speedH", 0, self);
        }
        case qvPropClst_BaudRate64:
        case qvPropClst_CanFdBaudRate64: {
            const bool canFd = propertyId == qvPropClst_CanFdBaudRate64;
            // The cast keeps the low 32 bits and the shift below yields the high ones: 5000000000
            // is stored as low 705032704 and high 1.
            setColumn(record, __LINE__, canFd ? "canFDspeedL" : "speedL", static_cast<uint32_t>(input.u64()), self);
            return setColumn(record, __LINE__, canFd ? "canFDspeedH" : "speedH",
                             static_cast<uint32_t>(input.u64() >> 32), self);
        }
        case qvPropClst_Protocol:
            checkRange(input.u32(), 0, 2);
            // Runs after the range test, so a refused value clears nothing, and before the UPDATE,
            // so a failed clear keeps the old protocol.
            clearFrameAndPduFlags(cluster);
            return setColumn(record, __LINE__, "protocol", input.u32(), self);
        case qvPropClst_CanIoMode: {
            checkRange(input.u32(), 0, 2);
            // The column is written even when clearing the flags failed; the first error stays.
            cEnsStatus clearing;
            clearClusterFrameFlags(cluster, clearing);
            // A status of its own lets the PDU flags be cleared even after the frames' clearing
            // failed, where clearFrameAndPduFlags would stop.
            cEnsStatus pduClearing;
            clearClusterPduFlags(cluster, pduClearing);
            clearing.Merge(pduClearing);
            status.Merge(clearing);
            return setColumn(record, __LINE__, "canFDmode", input.u32(), self);
        }
        case qvPropClst_ApplicationProtocol:
            checkRange(input.u32(), 0, 1);
            return setColumn(record, __LINE__, "appProtocol", input.u32(), self);
        case qvPropClst_FlexRayUseWakeup:
            return setColumn(record, __LINE__, "fxWakeEnable", input.flag() ? 1u : 0u, self);
        case qvPropClst_LINTick: return writeLinTick(record, cluster, input.f64());
        case qvPropClst_FlexRayNumStatSlt:
            checkRange(input.u32(), 2, 1023);
            // Only the frames' flags are cleared here and in the two payload cases below; the
            // PDUs' flags stay as they are.
            clearFrameFlags(cluster);
            return setColumn(record, __LINE__, "fxNumStatSlots", input.u32(), self);
        case qvPropClst_FlexRayPayldLenSt:
            checkEvenPayload(input.u32());
            clearFrameFlags(cluster);
            return setColumn(record, __LINE__, "fxPayLenStat", input.u32(), self);
        case qvPropClst_FlexRayPayldLenDynMax:
            checkEvenPayload(input.u32());
            clearFrameFlags(cluster);
            // This limit has no column in tClusters; it is kept in the record's tmpFileProps under
            // the cluster's row id.
            return record.tmpFileProps.SetU32(self, input.u32());
        default: fail(__LINE__, kelvornErrPropertyNotServed);
    }
}

}  // namespace

void setClusterProperty(const DbRowHandle& object, uint32_t propertyId, const void* data, uint32_t size,
                        cEnsStatus& status) {
    // The status goes to runWriter and also into writeCluster, which merges into it while still
    // completing the write.
    runWriter(status, [&] { writeCluster(object, propertyId, WriteInput{data, size}, status); });
}

}  // namespace kelvorndb::propwrite
