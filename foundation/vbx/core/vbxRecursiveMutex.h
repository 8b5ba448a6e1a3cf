#pragma once
// A recursive mutex record that knows its owner and depth. Priority
// inheritance is used only on a real-time kernel.
#include <pthread.h>

#include <atomic>

namespace kel::vbx {

class RecursiveMutex {
public:
    // Allocates a record into holder; returns the result of destroying the
    // attribute object (0 on success). Throws std::bad_alloc.
    static int Create(RecursiveMutex*& holder);
    // Destroys and frees the record; null is ignored. holder becomes null.
    static void Destroy(RecursiveMutex*& holder);
    // Locks; the caller becomes the owner and the depth grows by 1.
    static void Lock(RecursiveMutex* holder);
    // Does nothing unless the caller is the owner; otherwise the depth drops
    // by 1, the owner is cleared at depth 0, and the mutex is unlocked once.
    static void Unlock(RecursiveMutex* holder);

    pthread_t Owner() const { return owner_.load(); }
    int Depth() const { return depth_; }

private:
    RecursiveMutex() = default;

    std::atomic<pthread_t> owner_{0};
    pthread_mutex_t mutex_;
    int depth_ = 0;
};

// Holds a RecursiveMutex locked for a scope.
class RecursiveMutexLock {
public:
    explicit RecursiveMutexLock(RecursiveMutex* holder) : holder_(holder) {
        RecursiveMutex::Lock(holder_);
    }
    ~RecursiveMutexLock() { RecursiveMutex::Unlock(holder_); }
    RecursiveMutexLock(const RecursiveMutexLock&) = delete;
    RecursiveMutexLock& operator=(const RecursiveMutexLock&) = delete;

private:
    RecursiveMutex* holder_;
};

// The process-wide mutex that guards the host information; created once and
// destroyed at process exit.
RecursiveMutex* GlobalMutex();

}  // namespace kel::vbx
