/*
 * Turns a failed mutex creation into an exception, so a constructed cRecursiveMutex can be locked
 * without a further check.
 */
#include "plugin/j1939/J1939Mutex.h"

#include "foundation/ensStatus/cEnsStatus.h"
#include "plugin/j1939/J1939Ids.h"

namespace qvJ1939 {

cRecursiveMutex::cRecursiveMutex(uint32_t fileId, uint32_t line) : m_status(), m_mutex(m_status) {
    // The platform code sits in m_status, which the header declares before m_mutex so that it
    // exists when tMutex receives it.
    if (!m_mutex.IsCreated()) {
        throw nZOVURA000::cExceptionBase(nZOVURA000::kSystem, kComponent, fileId, line,
                                         static_cast<int32_t>(m_status.code));
    }
}

}  // namespace qvJ1939
