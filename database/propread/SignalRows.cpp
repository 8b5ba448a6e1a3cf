#include "database/propread/SignalRows.h"

#include "database/core/CPrecompStatement.h"
#include "database/core/SqlQueries.h"
#include "database/propread/ReaderSupport.h"
#include "database/propread/SqlRow.h"
#include "kelvornProperties.h"

namespace kelvorndb::propread {

Placement Placement::read(const DbRowHandle& signal) {
    SqlRow row(signal.index, statementText(27), kFileReaders);
    selectRow(row, signal.row.value, kFileReaders, __LINE__);
    Placement placement;
    placement.bitPos = row.u32(0);
    placement.byteOrder = row.u32(1);
    placement.isMux = row.integer(2).value_or(0) != 0;
    placement.pdu = row.rowId(3);
    placement.subframe = row.rowId(4);
    return placement;
}

SignalDefinition SignalDefinition::read(const DbRowHandle& signal) {
    SqlRow idRow(signal.index, statementText(8), kFileReaders);
    selectRow(idRow, signal.row.value, kFileReaders, __LINE__);
    SqlRow row(signal.index, statementText(23), kFileReaders);
    selectRow(row, idRow.rowId(0), kFileReaders, __LINE__);
    return SignalDefinition{row.text(1), row.real(3)};
}

Coding Coding::read(const DbRowHandle& signal) {
    SqlRow idRow(signal.index, statementText(28), kFileReaders);
    selectRow(idRow, signal.row.value, kFileReaders, __LINE__);
    SqlRow row(signal.index, statementText(29), kFileReaders);
    selectRow(row, idRow.rowId(0), kFileReaders, __LINE__);
    return Coding{row.u32(0), row.u32(1), row.real(2), row.real(3), row.real(4), row.real(5), row.text(6)};
}

uint32_t subframeMuxValue(DbIndex index, uint32_t subframe, int32_t undefinedCode) {
    SqlRow row(index, statementText(44), kFileReaders);
    selectRow(row, subframe, kFileReaders, __LINE__);
    const auto value = row.u32(0);
    if (!value) fail(__LINE__, undefinedCode);
    return *value;
}

uint32_t frameOfSignal(DbIndex index, uint32_t pdu, FrameLookup mode) {
    const bool strict = mode == FrameLookup::Strict;
    const std::vector<uint32_t> frames = listRowIds(index, kListFrames, kParentPdu, pdu);
    if (frames.size() != 1) {
        if (strict) fail(__LINE__, kelvornErrDbFrameOrPduNameNotUnique);
        return 0;
    }
    const std::vector<uint32_t> placements = listRowIds(index, kListPduPlacements, kParentFrame, frames.front());
    if (placements.size() != 1) {
        if (strict) fail(__LINE__, kelvornErrDbFrameHasSeveralPdus);
        return 0;
    }
    SqlRow row(index, statementText(108), kFileReaders);
    row.bind(1, static_cast<int64_t>(placements.front()));
    if (!row.step()) {
        if (strict) fail(__LINE__, kelvornErrDbFrameHasSeveralPdus);
        return 0;
    }
    const auto bitPos = row.u32(2);
    if (!bitPos && strict) {
        recordUndefined(index, qvPropFrm_PDUStartBits);
        fail(__LINE__, kelvornErrDbValueUndefined);
    }
    if (bitPos.value_or(1) != 0) {
        if (strict) fail(__LINE__, kelvornErrDbFrameHasSeveralPdus);
        return 0;
    }
    return frames.front();
}

uint32_t clusterOfPdu(DbIndex index, uint32_t pdu) {
    SqlRow row(index, statementText(114), kFileReaders);
    selectRow(row, pdu, kFileReaders, __LINE__);
    return row.rowId(3);
}

}  // namespace kelvorndb::propread
