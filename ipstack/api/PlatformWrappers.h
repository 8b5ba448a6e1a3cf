#pragma once
// The client library's wrappers of the platform layer: bounded text append,
// a recursive priority-inheriting mutex and status-aware memory. Each
// reports through a platform status with the component "kelvrnipstack" and
// does nothing when the status already holds an error.
#include <pthread.h>

#include <cstddef>

#include "foundation/kelapal/quarks/tStatus.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

using nKELAPAL000::tStatus;

// Appends `text` after the current text of `buffer` so that the whole stays
// within `size` bytes including its terminator. Nothing happens when either
// is null or `buffer` holds no terminator within `size`.
void BoundedAppend(char* buffer, const char* text, size_t size, tStatus& status);

struct tRecursiveMutex {
    pthread_mutex_t native;
    bool initialised = false;
};

// A recursive mutex with priority inheritance (when the system offers it),
// or null: -52003 when the recursive type or the initialisation fails.
tRecursiveMutex* MutexCreate(tStatus& status);
// Destroys an initialised mutex and frees it; null is allowed.
void MutexDestroy(tRecursiveMutex* mutex);
// The system's result of the plain lock and unlock.
int MutexLock(tRecursiveMutex& mutex);
int MutexUnlock(tRecursiveMutex& mutex);
// In a child of a fork, with the mutex held by the forking thread: makes it
// anew (a recursive mutex knows its owner by a thread id the child's thread
// no longer has).
void MutexResetAfterFork(tRecursiveMutex& mutex);

// Holds a tRecursiveMutex for a scope.
class tRecursiveMutexGuard {
public:
    explicit tRecursiveMutexGuard(tRecursiveMutex& mutex) : mutex_(mutex) { MutexLock(mutex_); }
    ~tRecursiveMutexGuard() { MutexUnlock(mutex_); }
    tRecursiveMutexGuard(const tRecursiveMutexGuard&) = delete;
    tRecursiveMutexGuard& operator=(const tRecursiveMutexGuard&) = delete;

private:
    tRecursiveMutex& mutex_;
};

// At least one byte, or null: -52000 when no memory can be had.
void* Allocate(size_t size, tStatus& status);
void Free(void* memory);

}  // namespace nKELVRNIPSTACK_LIB_23_8
