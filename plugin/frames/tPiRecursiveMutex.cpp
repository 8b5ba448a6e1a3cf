/*
 * Wraps a pthread mutex so that std::lock_guard can use it; if creation fails, lock and unlock do
 * nothing, so owners must check IsValid first.
 */
#include "plugin/frames/tPiRecursiveMutex.h"

namespace kelvrnpi {

tPiRecursiveMutex::tPiRecursiveMutex() {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) return;
    const bool configured = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                            pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT) == 0;
    m_valid = configured && pthread_mutex_init(&m_mutex, &attributes) == 0;
    // The attributes can go at once, since an initialised mutex no longer depends on them.
    pthread_mutexattr_destroy(&attributes);
}

tPiRecursiveMutex::~tPiRecursiveMutex() {
    if (m_valid) pthread_mutex_destroy(&m_mutex);
}

void tPiRecursiveMutex::lock() {
    if (m_valid) pthread_mutex_lock(&m_mutex);
}

void tPiRecursiveMutex::unlock() {
    if (m_valid) pthread_mutex_unlock(&m_mutex);
}

}  // namespace kelvrnpi
