/*
 * Wraps a pthread condition variable and computes absolute deadlines for its timed waits. The
 * constructor settles which clock is used, and DeadlineAfter reads that same clock, so its result
 * can go straight to WaitUntil. Both waits release the caller's mutex while blocked and hold it
 * again on return.
 */
#include "foundation/kelapal/protons/tConditionVariable.h"

#include <cerrno>

#include "foundation/kelapal/protons/protonsReport.h"

namespace nKELAPAL000 {

namespace {
constexpr long kNanosecondsPerSecond = 1000000000L;
}  // namespace

timespec tConditionVariable::DeadlineAfter(uint32_t milliseconds) const {
    timespec now{};
    clock_gettime(clock_, &now);
    now.tv_sec += static_cast<time_t>(milliseconds / 1000);
    now.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // From 10 s 700000000 ns, 1500 ms gives 11 s 1200000000 ns, carried to 12 s 200000000 ns. One
    // carry is enough, as both parts are below a second; pthread_cond_timedwait rejects larger
    // nanosecond values.
    if (now.tv_nsec >= kNanosecondsPerSecond) {
        now.tv_sec += 1;
        now.tv_nsec -= kNanosecondsPerSecond;
    }
    return now;
}

tConditionVariable::tConditionVariable(tStatus& status) {
    if (status.IsFatal()) return;
    pthread_condattr_t attributes;
    bool haveAttributes = pthread_condattr_init(&attributes) == 0;
    // clock_ changes only once the attribute accepts the monotonic clock, otherwise deadlines and
    // waits would use different clocks.
    if (haveAttributes && pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0) clock_ = CLOCK_MONOTONIC;
    int rc = pthread_cond_init(&condition_, haveAttributes ? &attributes : nullptr);
    if (haveAttributes) pthread_condattr_destroy(&attributes);
    if (rc != 0) {
        KEL_PROTONS_REPORT(status, kelapalerr_osFault);
        return;
    }
    created_ = true;
}

tConditionVariable::~tConditionVariable() {
    if (created_) pthread_cond_destroy(&condition_);
}

void tConditionVariable::Wait(tMutex& mutex, tStatus& status) {
    if (status.IsFatal()) return;
    if (!created_ || !mutex.IsCreated()) {
        KEL_PROTONS_REPORT(status, kelapalerr_resourceNotInitialized);
        return;
    }
    int rc = pthread_cond_wait(&condition_, mutex.NativeHandle());
    if (rc != 0) KEL_PROTONS_REPORT_ERRNO(status, rc);
}

bool tConditionVariable::WaitUntil(tMutex& mutex, const timespec& deadline, tStatus& status) {
    if (status.IsFatal()) return false;
    if (!created_ || !mutex.IsCreated()) {
        KEL_PROTONS_REPORT(status, kelapalerr_resourceNotInitialized);
        return false;
    }
    int rc = pthread_cond_timedwait(&condition_, mutex.NativeHandle(), &deadline);
    // True can also mean a spurious wakeup, so callers must recheck their condition.
    if (rc == 0) return true;
    // A timeout leaves the status untouched, which tells it apart from a failed wait.
    if (rc != ETIMEDOUT) KEL_PROTONS_REPORT_ERRNO(status, rc);
    return false;
}

void tConditionVariable::Signal() {
    if (created_) pthread_cond_signal(&condition_);
}

void tConditionVariable::Broadcast() {
    if (created_) pthread_cond_broadcast(&condition_);
}

}  // namespace nKELAPAL000
