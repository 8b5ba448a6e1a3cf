#pragma once
// An event: a condition variable with its own mutex, a "set" flag and an
// auto-reset flag. Setting an auto-reset event wakes one waiter, whose wait
// clears the flag; setting a manual-reset event wakes every waiter and the
// flag stays set until Reset.
#include <cstdint>

#include "foundation/kelapal/protons/tConditionVariable.h"
#include "foundation/kelapal/protons/tMutex.h"
#include "foundation/kelapal/quarks/tStatus.h"

namespace nKELAPAL000 {

class tEvent {
public:
    // Makes the mutex (-52003 on failure) and the condition variable
    // (-52008 on failure); nothing when `status` already holds an error.
    tEvent(bool autoReset, tStatus& status);
    tEvent(const tEvent&) = delete;
    tEvent& operator=(const tEvent&) = delete;

    bool IsCreated() const { return mutex_.IsCreated() && condition_.IsCreated(); }
    bool IsAutoReset() const { return autoReset_; }

    void Set();
    void Reset();
    // The flag, read under the mutex.
    bool IsSet();

    // Blocks until the flag is set. A failing wait records its code in
    // `status` and ends the wait.
    void Wait(tStatus& status);
    // As Wait for at most `milliseconds` on the monotonic clock; returns
    // whether the event was set.
    bool WaitFor(uint32_t milliseconds, tStatus& status);

private:
    tMutex mutex_;
    tConditionVariable condition_;
    bool set_ = false;
    bool autoReset_;
};

}  // namespace nKELAPAL000
