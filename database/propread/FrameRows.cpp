#include "database/propread/FrameRows.h"

#include "database/core/CPrecompStatement.h"
#include "database/core/SqlQueries.h"
#include "database/propread/ReaderSupport.h"
#include "kelvornProperties.h"

namespace kelvorndb::propread {

FrameRow::FrameRow(const DbRowHandle& frame) : SqlRow(frame.index, statementText(31), kFileReaders) {
    selectRow(*this, frame.row.value, kFileReaders, __LINE__);
}

FlexRayRow::FlexRayRow(const DbRowHandle& frame) : SqlRow(frame.index, statementText(52), kFileReaders) {
    bind(1, static_cast<int64_t>(frame.row.value));
    found = step();
}

uint32_t clusterCanIoMode(DbIndex index, uint32_t clusterRow) {
    return readOtherAs<uint32_t>(DbRowHandle(DbRowId(clusterRow), index), qvPropClst_CanIoMode);
}

uint32_t linChecksum(const DbRowHandle& frame, uint32_t identifier) {
    if (identifier == 60 || identifier == 61) return 0;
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
