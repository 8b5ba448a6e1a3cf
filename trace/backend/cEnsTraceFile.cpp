/*
 * Writes through to the log under a mutex, so a record whose call never ends still stands there as
 * pending. Begin opens the log for the first record, hands out the next slot and writes it; End
 * rewrites that slot. Both share the counters that decide when the log starts over.
 */
#include "trace/backend/cEnsTraceFile.h"

#include "trace/backend/cEnsTraceBackendSetup.h"

namespace nVORNTRACE000 {

using nKELAPAL000::tMutexGuard;

cEnsTraceFile::cEnsTraceFile(int depth, nKELAPAL000::tStatus& status,
                             const std::optional<std::string>& logFolder)
    : depth_(depth), mutex_(mutexStatus_) {
    log_.Setup(logFolder);
    CheckBackendSetup(mutex_, depth, status);
}

cEnsTraceFile::~cEnsTraceFile() { log_.Close(); }

void cEnsTraceFile::Begin(tEnsTraceRecord* record) {
    if (!record || !mutex_.IsCreated() || depth_ <= 0) return;
    tMutexGuard guard(mutex_);
    if (count_ == 0) log_.Open();
    ++pending_;
    record->slot = uint32_t(count_);
    log_.WriteRecord(*record, record->slot);
    log_.Flush();
    ++count_;
}

void cEnsTraceFile::End(tEnsTraceRecord* record) {
    if (!record || !mutex_.IsCreated() || depth_ <= 0) return;
    tMutexGuard guard(mutex_);
    // Only a slot this log has handed out is written again.
    if (record->slot >= uint32_t(count_)) return;
    log_.WriteRecord(*record, record->slot);
    log_.Flush();
    if (pending_ > 0) --pending_;
    // A pending call keeps the log open beyond its depth: with depth 2 and three overlapping
    // calls, slots 0 to 2 are used and the last End closes it.
    if (pending_ == 0 && count_ >= depth_) {
        log_.Close();
        count_ = 0;
    }
}

}  // namespace nVORNTRACE000
