/*
 * Wraps memory, mutex and text-append calls; a failed allocation or mutex creation lands in a
 * platform status instead of an exception. MutexCreate builds its object with Allocate and
 * InitRecursive, and MutexDestroy gives it back through Free, so the two belong together.
 * MutexLock and MutexUnlock just pass on the pthread result.
 */
#include "ipstack/api/PlatformWrappers.h"

#include <cstring>
#include <new>

#include "ipstack/api/ClientReport.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace nKELVRNIPSTACK_LIB_23_8 {

// Text that does not fit is cut without a report in the status. With size 8 and "abc" in the
// buffer, used is 3 and room is 4, so appending "defgh" gives "abcdefg" with the terminator at
// index 7.
void BoundedAppend(char* buffer, const char* text, size_t size, tStatus& status) {
    if (status.IsFatal() || buffer == nullptr || text == nullptr) return;
    const void* terminator = std::memchr(buffer, '\0', size);
    if (terminator == nullptr) return;
    const size_t used = static_cast<size_t>(static_cast<const char*>(terminator) - buffer);
    // Cannot wrap below zero: the terminator was found within size, so used is at most size - 1.
    const size_t room = size - used - 1;
    const size_t length = strnlen(text, room);
    std::memcpy(buffer + used, text, length);
    buffer[used + length] = '\0';
}

namespace {

bool InitRecursive(pthread_mutex_t& native) {
    pthread_mutexattr_t attributes;
    bool ok = pthread_mutexattr_init(&attributes) == 0;
    if (ok) {
        ok = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0;
        // Without priority inheritance the mutex still serves.
        if (ok) static_cast<void>(pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT));
        ok = ok && pthread_mutex_init(&native, &attributes) == 0;
        pthread_mutexattr_destroy(&attributes);
    }
    return ok;
}

}  // namespace

void MutexResetAfterFork(tRecursiveMutex& mutex) {
    if (!mutex.initialised) return;
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer saw the forking thread take it; made anew, it is free.
    __tsan_mutex_pre_unlock(&mutex.native, 0);
    __tsan_mutex_post_unlock(&mutex.native, 0);
#endif
    // A failed init clears the flag, and MutexDestroy then skips pthread_mutex_destroy.
    mutex.initialised = InitRecursive(mutex.native);
}

tRecursiveMutex* MutexCreate(tStatus& status) {
    void* memory = Allocate(sizeof(tRecursiveMutex), status);
    if (memory == nullptr) return nullptr;
    auto* mutex = new (memory) tRecursiveMutex;
    const bool ok = InitRecursive(mutex->native);
    if (!ok) {
        KELVRNIPSTACK_REPORT(status, kelapalerr_softwareFaultAPALInternalUseOnly);
        Free(mutex);
        return nullptr;
    }
    mutex->initialised = true;
    return mutex;
}

void MutexDestroy(tRecursiveMutex* mutex) {
    if (mutex == nullptr) return;
    if (mutex->initialised) pthread_mutex_destroy(&mutex->native);
    // The object was made by placement new, so its destructor is called by hand before the memory
    // goes back.
    mutex->~tRecursiveMutex();
    Free(mutex);
}

int MutexLock(tRecursiveMutex& mutex) { return pthread_mutex_lock(&mutex.native); }

int MutexUnlock(tRecursiveMutex& mutex) { return pthread_mutex_unlock(&mutex.native); }

void* Allocate(size_t size, tStatus& status) {
    if (status.IsFatal()) return nullptr;
    void* memory = ::operator new(size == 0 ? 1 : size, std::nothrow);
    if (memory == nullptr) KELVRNIPSTACK_REPORT(status, kelapalerr_memoryFull);
    return memory;
}

void Free(void* memory) { ::operator delete(memory); }

}  // namespace nKELVRNIPSTACK_LIB_23_8
