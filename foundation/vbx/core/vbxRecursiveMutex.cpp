/*
 * Pairs a recursive pthread mutex with a record of its owning thread and lock depth, and keeps one
 * instance for the whole process. Lock and Unlock change owner and depth only while the mutex is
 * held, so both stay in step with it. The global record is built while the library loads, or
 * earlier if first asked for.
 */
#include "foundation/vbx/core/vbxRecursiveMutex.h"

#include <new>

#include "foundation/vbx/core/vbxRealtime.h"

namespace kel::vbx {

int RecursiveMutex::Create(RecursiveMutex*& holder) {
    auto* record = new RecursiveMutex();
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    if (IsRealTimeKernel()) pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&record->mutex_, &attributes);
    holder = record;
    return pthread_mutexattr_destroy(&attributes);
}

void RecursiveMutex::Destroy(RecursiveMutex*& holder) {
    if (!holder) return;
    pthread_mutex_destroy(&holder->mutex_);
    delete holder;
    holder = nullptr;
}

void RecursiveMutex::Lock(RecursiveMutex* holder) {
    if (!holder) return;
    pthread_mutex_lock(&holder->mutex_);
    holder->owner_.store(pthread_self());
    ++holder->depth_;
}

void RecursiveMutex::Unlock(RecursiveMutex* holder) {
    if (!holder) return;
    if (!pthread_equal(holder->owner_.load(), pthread_self())) return;
    if (holder->depth_ > 0) --holder->depth_;
    // Cleared before the unlock: afterwards another thread may already have stored itself as
    // owner.
    if (holder->depth_ == 0) holder->owner_.store(0);
    pthread_mutex_unlock(&holder->mutex_);
}

namespace {
class GlobalMutexOwner {
public:
    GlobalMutexOwner() { RecursiveMutex::Create(mutex_); }
    ~GlobalMutexOwner() { RecursiveMutex::Destroy(mutex_); }
    RecursiveMutex* get() const { return mutex_; }

private:
    RecursiveMutex* mutex_ = nullptr;
};

// A function-local static is built on the first call, whatever the order of static initialisers.
GlobalMutexOwner& Global() {
    static GlobalMutexOwner owner;
    return owner;
}
// Created while the library loads.
[[maybe_unused]] RecursiveMutex* const kLoadTimeGlobalMutex = Global().get();
}  // namespace

RecursiveMutex* GlobalMutex() { return Global().get(); }

}  // namespace kel::vbx
