/*
 * Collects records in a ring in memory and writes the log only on Flush or destruction. Begin
 * claims the next entry and notes the record's address in it; End copies the whole record there if
 * the entry is still its own. Flush writes the ring oldest first and empties it. The mutex guards
 * the entries and counters in all three.
 */
#include "trace/backend/cEnsTraceMemory.h"

#include <cstring>

#include "foundation/kelapal/quarks/kelapalMemory.h"
#include "trace/backend/cEnsTraceBackendSetup.h"

namespace nVORNTRACE000 {

using nKELAPAL000::tMutexGuard;

cEnsTraceMemory::cEnsTraceMemory(int depth, nKELAPAL000::tStatus& status,
                                 const std::optional<std::string>& logFolder)
    : depth_(depth), mutex_(mutexStatus_) {
    log_.Setup(logFolder);
    if (!CheckBackendSetup(mutex_, depth, status)) return;
    const size_t bytes = size_t(depth) * sizeof(tEnsTraceRecord);
    entries_ = static_cast<tEnsTraceRecord*>(kelapalNewArray(bytes, status));
    if (entries_) std::memset(static_cast<void*>(entries_), 0, bytes);
}

cEnsTraceMemory::~cEnsTraceMemory() {
    // Must come before the entries are freed, since it writes them to the log.
    Flush();
    kelapalDeleteArray(entries_);
    log_.Close();
}

void cEnsTraceMemory::Begin(tEnsTraceRecord* record) {
    if (!record || !entries_) return;
    tMutexGuard guard(mutex_);
    if (count_ >= depth_) {
        wrapped_ = true;
        count_ = 0;
    }
    record->slot = uint32_t(count_);
    entries_[count_].self = record;
    // If Flush comes before End, the entry is printed as pending.
    entries_[count_].finished = 0;
    ++count_;
}

void cEnsTraceMemory::End(tEnsTraceRecord* record) {
    if (!record || !entries_) return;
    tMutexGuard guard(mutex_);
    const uint32_t slot = record->slot;
    if (slot >= uint32_t(depth_)) return;
    // A record whose entry a newer record took over is dropped.
    if (entries_[slot].self != record) return;
    std::memcpy(static_cast<void*>(&entries_[slot]), record, sizeof(tEnsTraceRecord));
}

void cEnsTraceMemory::Flush() {
    if (!entries_) return;
    tMutexGuard guard(mutex_);
    if (count_ > 0 || wrapped_) {
        log_.Open();
        uint64_t slot = 0;
        if (wrapped_) {
            // With depth 3 and four records, the fourth sits in entry 0 and count_ is 1: entries 1
            // and 2 are written first, then entry 0.
            for (int i = count_; i < depth_; ++i) log_.WriteRecord(entries_[i], slot++);
        }
        for (int i = 0; i < count_; ++i) log_.WriteRecord(entries_[i], slot++);
        log_.Flush();
        log_.Close();
    }
    count_ = 0;
    wrapped_ = false;
}

}  // namespace nVORNTRACE000
