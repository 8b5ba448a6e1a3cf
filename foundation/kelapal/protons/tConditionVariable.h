#pragma once
// The platform layer's condition variable, on the monotonic clock when the
// platform allows it and on the default clock otherwise.
#include <pthread.h>
#include <time.h>

#include <cstdint>

#include "foundation/kelapal/protons/tMutex.h"
#include "foundation/kelapal/quarks/tStatus.h"

namespace nKELAPAL000 {

class tConditionVariable {
public:
    // Nothing is made when `status` already holds an error; a failure to
    // make it records kelapalerr_osFault (-52008).
    explicit tConditionVariable(tStatus& status);
    ~tConditionVariable();
    tConditionVariable(const tConditionVariable&) = delete;
    tConditionVariable& operator=(const tConditionVariable&) = delete;

    bool IsCreated() const { return created_; }
    // The clock its deadlines are measured on.
    clockid_t Clock() const { return clock_; }

    // Waits for a signal; `mutex` must be held once by the caller. A
    // failing wait records its code and returns.
    void Wait(tMutex& mutex, tStatus& status);
    // As Wait, but gives up at `deadline` (on Clock()); returns false when
    // the time ran out or the wait failed.
    bool WaitUntil(tMutex& mutex, const timespec& deadline, tStatus& status);
    // The instant `milliseconds` from now on Clock().
    timespec DeadlineAfter(uint32_t milliseconds) const;

    void Signal();
    void Broadcast();

private:
    pthread_cond_t condition_;
    clockid_t clock_ = CLOCK_REALTIME;
    bool created_ = false;
};

}  // namespace nKELAPAL000
