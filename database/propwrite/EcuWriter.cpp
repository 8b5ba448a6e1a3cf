// The ECUs' property writer: per-cluster settings in the connector row,
// name and comment in the ECU row (made private to the connector first).
#include <algorithm>

#include "database/core/SqlQueries.h"
#include "database/objects/ObjectModel.h"
#include "database/propread/SqlRow.h"
#include "database/propwrite/Unshare.h"
#include "database/propwrite/WriterSupport.h"
#include "database/propwrite/Writers.h"
#include "kelvornProperties.h"

namespace kelvorndb::propwrite {

namespace {

// A u32 column of the connector row with its accepted range.
struct ConnectorColumn {
    uint32_t propertyId;
    const char* column;
    uint32_t low, high;
    // ANDed onto the value after the range test, so wide input is cut down rather than refused:
    // 0x17F written to lsInitNAD is stored as 0x7F.
    uint32_t storedMask;
};

// Serves both as an upper bound that excludes no u32 and as a mask that changes nothing.
constexpr uint32_t kAll = 0xFFFFFFFFu;

// Searched before the switch in writeEcu. The rows with a narrow mask leave the range open and
// rely on the mask alone, while the others rely on the range.
constexpr ConnectorColumn kConnectorColumns[] = {
    {qvPropECU_FlexRayWakeupPtrn, "fxWakePattern", 2, 63, kAll},
    {qvPropECU_FlexRayWakeupChs, "fxWakeChans", 1, 4, kAll},
    {qvPropECU_FlexRayConnectedChs, "fxConnectedChans", 1, 4, kAll},
    {qvPropECU_LINProtocolVer, "linVers", 2, 6, kAll},
    {qvPropECU_LINInitialNAD, "lsInitNAD", 0, kAll, 0xFF},
    {qvPropECU_LINConfigNAD, "lsConfNAD", 0, kAll, 0xFF},
    {qvPropECU_LINSupplierID, "lsSupplierID", 0, kAll, 0xFFFF},
    {qvPropECU_LINFunctionID, "lsFuncID", 0, kAll, 0xFFFF},
    {qvPropECU_J1939PreferredAddress, "j1939Addr", 0, kAll, kAll},
};

struct Connector {
    uint32_t cluster = 0;
    uint32_t ecu = 0;
};

// The handle of an ECU object names a row of tConnectors, not of tECUs. The cluster and the ECU
// row behind it are found through that connector.
Connector readConnector(const DbRowHandle& connector) {
    SqlRow row(connector.index, "SELECT idCluster,idECU FROM tConnectors WHERE ROWID=?", kFileWriters);
    selectRow(row, connector.row.value, kFileWriters, __LINE__);
    return Connector{row.rowId(0), row.rowId(1)};
}

// Checks an Rx or Tx frame list against the connector's cluster: frames of
// the same database and cluster, at most one sync or startup frame sent.
void validateEcuFrameList(bool isTx, const std::vector<DbRowHandle>& frames, const DbRowHandle& connector,
                          uint32_t cluster) {
    // An empty list is valid; replaceFrameList then deletes all current relations.
    if (frames.empty()) return;
    bool syncFrameSeen = false;
    for (const DbRowHandle& frame : frames) {
        // The database has to match before the row id is used in a query, since the same number
        // could name an unrelated frame in this database.
        if (!frame.isValid() || !(frame.index == connector.index)) fail(__LINE__, kelvornErrBadArgument);
        SqlRow row(frame.index, "SELECT idCluster,syncStartUp from tTrigs WHERE ROWID=?", kFileWriters);
        selectRow(row, frame.row.value, kFileWriters, __LINE__);
        if (row.rowId(0) != cluster) fail(__LINE__, kelvornErrDbFrameOfOtherCluster);
        // Received frames may carry any number of sync or startup bits; only sent ones are
        // counted. A NULL syncStartUp counts as no bit.
        if (isTx && row.integer(1).value_or(0) != 0) {
            if (syncFrameSeen) fail(__LINE__, kelvornErrDbSeveralSyncFrames);
            syncFrameSeen = true;
        }
    }
}

// Replaces the connector's relation rows with the list.
void replaceFrameList(bool isTx, const std::vector<DbRowHandle>& frames, const DbRowHandle& connector) {
    // Works on the difference between stored and wanted frames. With {4, 7} stored and {7, 9}
    // given, 4 is deleted, 9 is inserted and the row of 7 is left alone.
    std::vector<DbRowHandle> current;
    cEnsStatus status;
    getChildRefs(isTx ? kClassEcuTxFrames : kClassEcuRxFrames, qvClassECU, connector, current, status);
    throwIfFatal(status);
    OpenDatabaseRecord& record = recordOf(connector.index);
    const char* table = isTx ? "tTxTrigs" : "tRxTrigs";
    for (const DbRowHandle& frame : current) {
        if (std::find(frames.begin(), frames.end(), frame) == frames.end())
            exec(record, __LINE__, "DELETE FROM %s WHERE idCon=%u AND idTrig=%u", table, connector.row.value,
                 frame.row.value);
    }
    // The relation row holds only connector and frame, so the order of the given list is not
    // stored.
    for (const DbRowHandle& frame : frames) {
        if (std::find(current.begin(), current.end(), frame) == current.end())
            exec(record, __LINE__, "INSERT INTO %s(idCon,idTrig) VALUES (%u,%u)", table, connector.row.value,
                 frame.row.value);
    }
}

// Returns the tECUs row this connector may change by itself. Writing to a row still shared with
// other connectors would change the ECU's name or comment for them too.
uint32_t privateEcuRow(const DbRowHandle& connector) {
    uint32_t ecuRow = 0;
    throwIfError(unshareEcuRow(connector, &ecuRow), __LINE__);
    return ecuRow;
}

void writeEcu(const DbRowHandle& connector, uint32_t propertyId, const WriteInput& input) {
    OpenDatabaseRecord& record = recordOf(connector.index);
    // Read ahead of any write and for each property, because the name and frame list cases need
    // the connector's cluster.
    const Connector row = readConnector(connector);
    const uint32_t self = connector.row.value;

    for (const ConnectorColumn& entry : kConnectorColumns) {
        if (entry.propertyId != propertyId) continue;
        checkRange(input.u32(), entry.low, entry.high);
        return exec(record, __LINE__, "UPDATE tConnectors SET %s=%u WHERE ROWID=%u", entry.column,
                    input.u32() & entry.storedMask, self);
    }
    switch (propertyId) {
        case qvPropECU_Name:
            checkName(input.text());
            // The name shares one namespace per cluster with frames, PDUs and LIN schedules, not
            // just with other ECUs. The last two arguments identify this ECU itself.
            checkUniqueInCluster(connector.index, {qvClassECU, qvClassFrame, qvClassPDU, qvClassLINSched},
                                 input.text(), row.cluster, qvClassECU, self);
            // privateEcuRow is evaluated as an argument, so the row is split off only after both
            // checks have passed; a refused name leaves a shared ECU row shared.
            return exec(record, __LINE__, "UPDATE tECUs SET name=%Q WHERE ROWID=%u", input.text(),
                        privateEcuRow(connector));
        case qvPropECU_Comment:
            checkComment(input.text());
            // %q only doubles embedded quotes, so the format supplies the outer ones here, unlike
            // %Q in the name case.
            return exec(record, __LINE__, "UPDATE tECUs SET comment='%q' WHERE ROWID=%u", input.text(),
                        privateEcuRow(connector));
        case qvPropECU_RxFrmRefs:
        case qvPropECU_TxFrmRefs: {
            const bool isTx = propertyId == qvPropECU_TxFrmRefs;
            // The whole list is validated before the first DELETE, so a bad entry at its end
            // leaves the stored relations untouched.
            validateEcuFrameList(isTx, input.handles(), connector, row.cluster);
            return replaceFrameList(isTx, input.handles(), connector);
        }
        case qvPropECU_LINMaster:
            return exec(record, __LINE__, "UPDATE tConnectors SET linIsMaster=%u WHERE ROWID=%u",
                        input.flag() ? 1u : 0u, self);
        case qvPropECU_LINP2min:
        case qvPropECU_LINSTmin:
            return execDouble(record, __LINE__, "tConnectors", propertyId == qvPropECU_LINP2min ? "lsP2min" : "lsSTmin",
                              self, input.f64());
        case qvPropECU_J1939NodeName:
            // The 64-bit name is split over two columns: 0x1122334455667788 gives j1939NameH
            // 0x11223344 and j1939NameL 0x55667788.
            return exec(record, __LINE__, "UPDATE tConnectors SET j1939NameH=%u, j1939NameL=%u WHERE ROWID=%u",
                        static_cast<uint32_t>(input.u64() >> 32), static_cast<uint32_t>(input.u64()), self);
        default: fail(__LINE__, kelvornErrPropertyNotServed);
    }
}

}  // namespace

void setEcuProperty(const DbRowHandle& object, uint32_t propertyId, const void* data, uint32_t size,
                    cEnsStatus& status) {
    // The handle passed on is the connector's, which is what writeEcu uses as the row id for
    // tConnectors.
    runWriter(status, [&] { writeEcu(object, propertyId, WriteInput{data, size}); });
}

}  // namespace kelvorndb::propwrite
