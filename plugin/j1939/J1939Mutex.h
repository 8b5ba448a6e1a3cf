#pragma once
// Recursive priority-inheritance mutex of the stack's objects; its
// constructor throws the platform code when the mutex cannot be made.
#include <cstdint>

#include "foundation/kelapal/protons/tMutex.h"

namespace qvJ1939 {

class cRecursiveMutex {
public:
    cRecursiveMutex(uint32_t fileId, uint32_t line);
    cRecursiveMutex(const cRecursiveMutex&) = delete;
    cRecursiveMutex& operator=(const cRecursiveMutex&) = delete;

    void lock() { m_mutex.Lock(); }
    void unlock() { m_mutex.Unlock(); }

private:
    nKELAPAL000::tStatus m_status;
    nKELAPAL000::tMutex m_mutex;
};

}  // namespace qvJ1939
