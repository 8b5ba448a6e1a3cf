/*
 * Builds an event from a flag that is read and changed only under the mutex, with the condition
 * variable waking waiters to look at it again. Set raises the flag before signalling, and an
 * auto-reset waiter clears it before releasing the mutex, so one Set releases at most one such
 * waiter.
 */
#include "foundation/kelapal/protons/tEvent.h"

#include "foundation/kelapal/protons/protonsReport.h"

namespace nKELAPAL000 {

tEvent::tEvent(bool autoReset, tStatus& status) : mutex_(status), condition_(status), autoReset_(autoReset) {}

void tEvent::Set() {
    tMutexGuard guard(mutex_);
    set_ = true;
    if (autoReset_) condition_.Signal();
    else condition_.Broadcast();
}

void tEvent::Reset() {
    tMutexGuard guard(mutex_);
    set_ = false;
}

bool tEvent::IsSet() {
    tMutexGuard guard(mutex_);
    return set_;
}

void tEvent::Wait(tStatus& status) {
    if (status.IsFatal()) return;
    if (!IsCreated()) {
        KEL_PROTONS_REPORT(status, kelapalerr_resourceNotInitialized);
        return;
    }
    tMutexGuard guard(mutex_);
    while (!set_ && !status.IsFatal()) condition_.Wait(mutex_, status);
    if (set_ && autoReset_) set_ = false;
}

bool tEvent::WaitFor(uint32_t milliseconds, tStatus& status) {
    if (status.IsFatal()) return false;
    if (!IsCreated()) {
        KEL_PROTONS_REPORT(status, kelapalerr_resourceNotInitialized);
        return false;
    }
    tMutexGuard guard(mutex_);
    // Fixed once before the loop, so spurious wakeups cannot extend the total wait.
    const timespec deadline = condition_.DeadlineAfter(milliseconds);
    while (!set_) {
        if (!condition_.WaitUntil(mutex_, deadline, status)) break;
    }
    // Read again even after a timeout, so a Set that got in before the mutex was retaken still
    // counts.
    const bool wasSet = set_;
    if (wasSet && autoReset_) set_ = false;
    return wasSet;
}

}  // namespace nKELAPAL000
