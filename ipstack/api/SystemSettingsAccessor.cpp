#include "ipstack/api/SystemSettingsAccessor.h"

#include <pthread.h>

#include <atomic>

namespace runtime_toggles {

namespace {

// The accessor's mutex once made, for the fork handlers: a fork waits until
// it is free, and the child gets it free and new.
std::atomic<tRecursiveMutex*> g_forkedMutex{nullptr};

void PrepareFork() {
    if (tRecursiveMutex* mutex = g_forkedMutex.load()) nKELVRNIPSTACK_LIB_23_8::MutexLock(*mutex);
}

void ParentAfterFork() {
    if (tRecursiveMutex* mutex = g_forkedMutex.load()) nKELVRNIPSTACK_LIB_23_8::MutexUnlock(*mutex);
}

void ChildAfterFork() {
    if (tRecursiveMutex* mutex = g_forkedMutex.load()) nKELVRNIPSTACK_LIB_23_8::MutexResetAfterFork(*mutex);
}

}  // namespace

SystemSettingsAccessor::SystemSettingsAccessor() : mutex_(nKELVRNIPSTACK_LIB_23_8::MutexCreate(status_)) {}

SystemSettingsAccessor::~SystemSettingsAccessor() {
    tRecursiveMutex* own = mutex_;
    g_forkedMutex.compare_exchange_strong(own, nullptr);
    owners_.clear();
    documents_.clear();
    nKELVRNIPSTACK_LIB_23_8::MutexDestroy(mutex_);
}

SystemSettingsAccessor& SystemSettingsAccessor::Instance() {
    static SystemSettingsAccessor accessor;
    static const bool forkSafe = accessor.mutex_ != nullptr &&
                                 ::pthread_atfork(PrepareFork, ParentAfterFork, ChildAfterFork) == 0 &&
                                 (g_forkedMutex.store(accessor.mutex_), true);
    static_cast<void>(forkSafe);
    return accessor;
}

namespace {
// Made when the library loads: no fork catches its setup (which registers
// the fork handlers) half done.
[[maybe_unused]] const bool g_madeAtLoad = (SystemSettingsAccessor::Instance(), true);
}  // namespace

}  // namespace runtime_toggles
