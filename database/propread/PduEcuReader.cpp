// The PDUs' and ECUs' property readers.
#include "database/core/CPrecompStatement.h"
#include "database/core/SqlQueries.h"
#include "database/layout/LayoutFlags.h"
#include "database/layout/LayoutValidator.h"
#include "database/propread/ClassReaders.h"
#include "database/propread/LayoutStatus.h"
#include "database/propread/ReaderSupport.h"
#include "database/propread/SqlRow.h"
#include "kelvornProperties.h"

namespace kelvorndb {

using namespace propread;

namespace {

// The order is the precedence. Flags for both payload length and a disallowed multiplexer give the
// payload length code, because its entry comes first. A flag that is not listed here does not
// affect the status.
constexpr FlagCode kPduStatusOrder[] = {
    {kLayoutValueUndefined, kelvornErrDbValueUndefined},
    {kLayoutNeedsPduLayout, kelvornErrDbNeedsPduLayout},
    {kLayoutPayloadLength, kelvornErrDbPayloadLength},
    {kLayoutMuxNotAllowed, kelvornErrDbMuxNotAllowed},
};

DbRowHandle handleOf(DbIndex index, uint32_t row) {
    return row != 0 ? DbRowHandle(DbRowId(row), index) : DbRowHandle();
}

// The row ids of the PDU's signal placements in tSigInsts. The multiplexer properties below are
// all worked out from this list.
std::vector<uint32_t> placementsOfPdu(const DbRowHandle& pdu) {
    return selectRowIds(pdu.index, statementText(118), pdu.row.value, kFileReaders);
}

std::vector<DbRowHandle> staticSignals(const DbRowHandle& pdu) {
    std::vector<DbRowHandle> signals;
    for (uint32_t placement : placementsOfPdu(pdu)) {
        SqlRow row(pdu.index, "SELECT isMux,idSubFrm FROM tSigInsts WHERE ROWID=?", kFileReaders);
        selectRow(row, placement, kFileReaders, __LINE__);
        // Static means neither the multiplexer signal itself nor part of a subframe. NULL counts
        // as 0 in both columns: isMux NULL with idSubFrm NULL is kept, isMux 0 with idSubFrm 5 is
        // left out.
        if (row.integer(0).value_or(0) == 0 && row.rowId(1) == 0) signals.push_back(handleOf(pdu.index, placement));
    }
    return signals;
}

// The two list properties are answered without the PDU row, so they do not fail when that row is
// missing and their own selects find nothing. The remaining properties select it first.
void readPdu(const DbRowHandle& pdu, uint32_t propertyId, PropertyValue& value) {
    const DbIndex index = pdu.index;
    switch (propertyId) {
        case qvPropPDU_MuxStaticSigRefs: return store(value, staticSignals(pdu));
        case qvPropPDU_MuxSubframeRefs: {
            // Appends to the list the caller passes in, which must already be the active
            // alternative of value.
            std::vector<DbRowHandle>& list = std::get<std::vector<DbRowHandle>>(value);
            for (uint32_t row : selectRowIds(index, statementText(43), pdu.row.value, kFileReaders))
                list.push_back(handleOf(index, row));
            return;
        }
        default: break;
    }
    SqlRow row(index, statementText(114), kFileReaders);
    selectRow(row, pdu.row.value, kFileReaders, __LINE__);
    switch (propertyId) {
        case qvPropPDU_Name: return store(value, required(index, propertyId, row.text(0), __LINE__));
        case qvPropPDU_Comment: return store(value, row.text(1).value_or(std::string()));
        // A PDU without a cluster gives an empty handle, not an error.
        case qvPropPDU_ClusterRef: return store(value, handleOf(index, row.rowId(3)));
        case qvPropPDU_ConfigStatus: {
            uint32_t flags = 0;
            const int32_t code = layoutValidator().getPduLayoutFlags(index, pdu.row.value, &flags);
            // A failure of the validator itself takes the place of the flags and is stored as the
            // status value, not thrown.
            return store(value, static_cast<uint32_t>(code != 0 ? code : firstFlagCode(flags, kPduStatusOrder)));
        }
        case qvPropPDU_MuxIsMuxed: {
            bool muxed = false;
            // Once one multiplexer signal is found, the || skips the look-up for the placements
            // that follow. A PDU without placements is not multiplexed.
            for (uint32_t placement : placementsOfPdu(pdu)) muxed = muxed || isMuxSignalInstance(index, placement);
            return store(value, muxed);
        }
        case qvPropPDU_MuxDataMuxSigRef:
            // The first multiplexer signal in the order of statement 118 is returned. When there
            // is none the read fails, so the multiplexed property is the one to ask first.
            for (uint32_t placement : placementsOfPdu(pdu)) {
                if (isMuxSignalInstance(index, placement)) return store(value, handleOf(index, placement));
            }
            fail(__LINE__, kelvornErrDbRowNotFound);
        default: fail(__LINE__, kelvornErrPropertyNotServed);
    }
}

// A column of the ECU's connector row; throws 0xBFF6313F when there is none.
class ConnectorRow : public SqlRow {
public:
    // The SQL must take the connector's row id as its single parameter. The row is already
    // selected when the constructor ends, so callers read columns at once.
    ConnectorRow(const DbRowHandle& ecu, const char* sql) : SqlRow(ecu.index, sql, kFileReaders) {
        selectRow(*this, ecu.row.value, kFileReaders, __LINE__);
    }
};

// The FlexRay channels the connector is attached to: its own setting, else
// its cluster's channels, else 4.
uint32_t connectedChannels(const DbRowHandle& ecu) {
    // Three sources are applied from weakest to strongest, each overwriting the last: 4, then the
    // cluster's channels if that read is not fatal, then the connector's own column if it is not
    // NULL. With a cluster value of 2, an own value of 1 gives 1 and a NULL gives 2.
    uint32_t channels = 4;
    SqlRow row(ecu.index, "SELECT idCluster,fxConnectedChans FROM tConnectors WHERE ROWID=?", kFileReaders);
    row.bind(1, static_cast<int64_t>(ecu.row.value));
    const bool found = row.step();
    // Starts as uint32_t, the alternative std::get asks for below.
    PropertyValue clusterChannels = uint32_t{0};
    cEnsStatus status;
    getClusterProperty(DbRowHandle(DbRowId(found ? row.rowId(0) : 0), ecu.index), qvPropClst_FlexRayChannels,
                       clusterChannels, status);
    if (!status.IsFatal()) channels = std::get<uint32_t>(clusterChannels);
    if (found) {
        if (const auto own = row.u32(1)) channels = *own;
    }
    return channels;
}

// The handle's row id is a row of tConnectors, not of the ECU itself. Most properties are
// therefore columns of the connector, and only the comment goes on to the ECU row.
void readEcu(const DbRowHandle& ecu, uint32_t propertyId, PropertyValue& value) {
    const DbIndex index = ecu.index;
    switch (propertyId) {
        case qvPropECU_Comment: {
            ConnectorRow connector(ecu, "SELECT idECU FROM tConnectors WHERE ROWID=?");
            const uint32_t ecuRow = connector.rowId(0);
            if (ecuRow == 0) fail(__LINE__, kelvornErrDbRowNotFound);
            SqlRow row(index, statementText(56), kFileReaders);
            selectRow(row, ecuRow, kFileReaders, __LINE__);
            return store(value, row.text(1).value_or(std::string()));
        }
        case qvPropECU_ClstRef: {
            ConnectorRow row(ecu, "SELECT idCluster FROM tConnectors WHERE ROWID=?");
            return store(value, handleOf(index, row.rowId(0)));
        }
        // Answered without any select, so a connector that does not exist also gets 0.
        case qvPropECU_ConfigStatus: return store(value, uint32_t{0});
        case qvPropECU_LINMaster: {
            ConnectorRow row(ecu, "SELECT linIsMaster FROM tConnectors WHERE ROWID=?");
            // NULL is an error here and not "false", unlike the columns below that have a default.
            return store(value, definedOrFail(row.integer(0), __LINE__) != 0);
        }
        case qvPropECU_LINProtocolVer: {
            ConnectorRow row(ecu, "SELECT linVers FROM tConnectors WHERE ROWID=?");
            return store(value, row.u32(0).value_or(5));
        }
        case qvPropECU_LINInitialNAD:
        case qvPropECU_LINConfigNAD:
        case qvPropECU_LINSupplierID:
        case qvPropECU_LINFunctionID: {
            ConnectorRow row(ecu, statementText(123));
            // The column is the distance from the first of the four ids, so their values must run
            // in the same order as columns 0 to 3 of statement 123. The id one above the first
            // reads column 1.
            return store(value, definedOrFail(row.u32(static_cast<int>(propertyId - qvPropECU_LINInitialNAD)), __LINE__));
        }
        case qvPropECU_LINP2min:
        case qvPropECU_LINSTmin: {
            ConnectorRow row(ecu, statementText(123));
            // Columns 4 and 5 of the same statement hold real numbers, which is why these two ids
            // are kept apart from the integer ones.
            return store(value, definedOrFail(row.real(propertyId == qvPropECU_LINP2min ? 4 : 5), __LINE__));
        }
        case qvPropECU_J1939PreferredAddress: {
            ConnectorRow row(ecu, statementText(126));
            return store(value, row.u32(0).value_or(254));
        }
        case qvPropECU_J1939NodeName: {
            ConnectorRow row(ecu, statementText(126));
            const auto high = row.u32(1);
            const auto low = row.u32(2);
            // The high half is widened to 64 bits before the shift. High 1 and low 2 give
            // 0x100000002. If either half is NULL the name is 0, never a half-filled value.
            return store(value, high && low ? (uint64_t{*high} << 32 | *low) : uint64_t{0});
        }
        case qvPropECU_FlexRayIsColdstart: {
            uint32_t frame = 0, flags = 0;
            const int32_t code = findSyncFrameOfConnector(index, ecu.row.value, &frame, &flags);
            // No sync frame simply means the connector is not a coldstart node; any other error is
            // thrown. A sync frame whose flags lack bit 2 also gives false.
            if (code == kelvornErrDbRowNotFound) return store(value, false);
            throwIfError(code, __LINE__);
            return store(value, (flags & 2) != 0);
        }
        case qvPropECU_FlexRayStartupFrameRef: {
            uint32_t frame = 0, flags = 0;
            throwIfError(findSyncFrameOfConnector(index, ecu.row.value, &frame, &flags), __LINE__);
            // A sync frame without bit 2 is no startup frame, so it is reported like a missing
            // one.
            if ((flags & 2) == 0) fail(__LINE__, kelvornErrDbRowNotFound);
            return store(value, handleOf(index, frame));
        }
        case qvPropECU_FlexRayWakeupPtrn: {
            ConnectorRow row(ecu, "SELECT fxWakePattern FROM tConnectors WHERE ROWID=?");
            return store(value, row.u32(0).value_or(2));
        }
        case qvPropECU_FlexRayWakeupChs: {
            // Does not use ConnectorRow, since a missing connector must give 4 here, the same as a
            // NULL column, instead of failing.
            SqlRow row(index, "SELECT fxWakeChans FROM tConnectors WHERE ROWID=?", kFileReaders);
            row.bind(1, static_cast<int64_t>(ecu.row.value));
            return store(value, row.step() ? row.u32(0).value_or(4) : 4u);
        }
        case qvPropECU_FlexRayConnectedChs: return store(value, connectedChannels(ecu));
        default: fail(__LINE__, kelvornErrPropertyNotServed);
    }
}

}  // namespace

void getPduProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value, cEnsStatus& status) {
    runReader(status, [&] { readPdu(row, propertyId, value); });
}

void getEcuProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value, cEnsStatus& status) {
    runReader(status, [&] { readEcu(row, propertyId, value); });
}

}  // namespace kelvorndb
