#pragma once
// The platform layer's mutex: recursive, with priority inheritance.
#include <pthread.h>

#include "foundation/kelapal/quarks/tStatus.h"

namespace nKELAPAL000 {

class tMutex {
public:
    // Makes the mutex. Nothing is made when `status` already holds an
    // error; a failing attribute call or initialisation records
    // kelapalerr_softwareFaultAPALInternalUseOnly (-52003) and leaves the
    // mutex unmade. An unmade mutex is neither locked nor destroyed.
    explicit tMutex(tStatus& status);
    ~tMutex();
    tMutex(const tMutex&) = delete;
    tMutex& operator=(const tMutex&) = delete;

    bool IsCreated() const { return created_; }

    // Lock and unlock do nothing on an unmade mutex. Each Lock needs one
    // Unlock by the same thread.
    void Lock();
    void Unlock();
    // True when the lock was taken.
    bool TryLock();

    pthread_mutex_t* NativeHandle() { return &mutex_; }

private:
    pthread_mutex_t mutex_;
    bool created_ = false;
};

// Holds a tMutex for a scope.
class tMutexGuard {
public:
    explicit tMutexGuard(tMutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~tMutexGuard() { mutex_.Unlock(); }
    tMutexGuard(const tMutexGuard&) = delete;
    tMutexGuard& operator=(const tMutexGuard&) = delete;

private:
    tMutex& mutex_;
};

}  // namespace nKELAPAL000
