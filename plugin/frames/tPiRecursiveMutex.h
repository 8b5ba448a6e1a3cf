#pragma once
// Recursive mutex with priority inheritance.
#include <pthread.h>

namespace kelvrnpi {

class tPiRecursiveMutex {
public:
    tPiRecursiveMutex();
    ~tPiRecursiveMutex();
    tPiRecursiveMutex(const tPiRecursiveMutex&) = delete;
    tPiRecursiveMutex& operator=(const tPiRecursiveMutex&) = delete;

    // False when the mutex could not be created.
    bool IsValid() const { return m_valid; }
    void lock();
    void unlock();

private:
    pthread_mutex_t m_mutex;
    bool m_valid = false;
};

}  // namespace kelvrnpi
