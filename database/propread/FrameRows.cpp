/*
 * Gives typed access to a frame's stored columns and derives a few values from its cluster. A
 * FrameRow first asks a cache shared by its instances and selects the row only on a miss, whereas
 * a FlexRayRow steps its statement at each construction and reports a missing row by a flag
 * instead of throwing.
 */
#include "database/propread/FrameRows.h"

#include "database/core/CPrecompStatement.h"
#include "database/core/SqlQueries.h"
#include "database/core/StampedCache.h"
#include "database/propread/ReaderSupport.h"
#include "database/propread/SignalRows.h"
#include "kelvornProperties.h"

namespace kelvorndb::propread {

FrameRow::FrameRow(const DbRowHandle& frame) {
    static StampedRows<std::array<std::optional<int64_t>, kColumns>> kept;
    if (const auto* columns = kept.find(frame.index, contentStampOf(frame.index), frame.row.value)) {
        m_columns = *columns;
        return;
    }
    SqlRow row(frame.index, statementText(31), kFileReaders);
    selectRow(row, frame.row.value, kFileReaders, __LINE__);
    for (int column = 0; column < kColumns; ++column) m_columns[column] = row.integer(column);
    kept.store(frame.index, frame.row.value, m_columns);
}

std::optional<uint32_t> FrameRow::u32(int column) const {
    if (!m_columns[column]) return std::nullopt;
    return static_cast<uint32_t>(*m_columns[column]);
}

FlexRayRow::FlexRayRow(const DbRowHandle& frame) : SqlRow(frame.index, statementText(52), kFileReaders) {
    bind(1, static_cast<int64_t>(frame.row.value));
    found = step();
}

uint32_t clusterCanIoMode(DbIndex index, uint32_t clusterRow) {
    return readOtherAs<uint32_t>(DbRowHandle(DbRowId(clusterRow), index), qvPropClst_CanIoMode);
}

uint32_t linChecksum(const DbRowHandle& frame, uint32_t identifier) {
    // Identifiers 60 and 61 carry LIN diagnostic frames, which use the classic checksum at any
    // protocol version.
    if (identifier == 60 || identifier == 61) return 0;
    // The preset 5 counts as enhanced if the call leaves it untouched; version 3 gives 0, version
    // 4 gives 1.
    uint32_t version = 5;
    cEnsStatus status;
    getFrameMinLinVersion(frame, &version, status);
    if (status.IsFatal()) return 1;
    return version > 3 ? 1 : 0;
}

uint32_t frameProtocol(const DbRowHandle& frame) {
    uint32_t protocol = 0;
    throwIfError(getFrameClusterProtocol(frame.index, frame.row.value, &protocol), __LINE__);
    return protocol;
}

}  // namespace kelvorndb::propread
