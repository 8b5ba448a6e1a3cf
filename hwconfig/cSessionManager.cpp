/*
 * Maps handles to shared sessions, with one mutex guarding the table. Register creates and enters
 * a session, Lookup hands out a reference, and Remove closes the session and drops the table's
 * reference.
 */
#include "hwconfig/cSessionManager.h"

#include <new>

#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "hwconfig/HwConfigStatus.h"
#include "hwconfig/cConfigurationSession.h"
#include "kelvornStatus.h"

namespace kelvrnhc {

// m_status must be declared before m_mutex, since the mutex reports into it while being
// constructed.
cSessionManager::cSessionManager() : m_mutex(m_status) {}

cSessionManager::~cSessionManager() = default;

cSessionManager& cSessionManager::Instance() {
    static cSessionManager instance;
    return instance;
}

// A failure to create the mutex is kept in m_status and raised at each use instead of in the
// constructor.
void cSessionManager::ThrowIfNoMutex() const {
    if (m_status.IsFatal()) ThrowSystem(fileid::kSessionManager, __LINE__, static_cast<int32_t>(m_status.code));
}

std::shared_ptr<iStorageSession> cSessionManager::CreateSession() {
    ThrowIfNoMutex();
    nKELAPAL000::tMutexGuard guard(m_mutex);
    try {
        return std::make_shared<cConfigurationSession>();
    } catch (const std::bad_alloc&) {
        ThrowError(fileid::kSessionManager, __LINE__, kelvornErrOutOfMemory);
    } catch (const nZOVURA000::cExceptionBase& failure) {
        const cEnsStatus& status = failure.GetStatus();
        // Memory shortage reported by the platform layer is given the same code as bad_alloc;
        // other failures pass on unchanged.
        if (status.GetKind() == cEnsStatus::kKindSystemService && status.GetCode() == kelapalerr_memoryFull)
            ThrowError(fileid::kSessionManager, __LINE__, kelvornErrOutOfMemory);
        throw;
    }
}

void* cSessionManager::Register() {
    ThrowIfNoMutex();
    // CreateSession locks m_mutex again on this thread, so the mutex must allow nested locking.
    nKELAPAL000::tMutexGuard guard(m_mutex);
    std::shared_ptr<iStorageSession> session = CreateSession();
    // Taken before the move below, which leaves session empty.
    void* handle = HandleOf(*session);
    try {
        if (!m_sessions.emplace(handle, std::move(session)).second) ThrowInternal(fileid::kSessionManager, __LINE__);
    } catch (const std::bad_alloc&) {
        ThrowError(fileid::kSessionManager, __LINE__, kelvornErrOutOfMemory);
    }
    return handle;
}

std::shared_ptr<iStorageSession> cSessionManager::Lookup(const void* handle) {
    ThrowIfNoMutex();
    nKELAPAL000::tMutexGuard guard(m_mutex);
    auto entry = m_sessions.find(handle);
    if (entry == m_sessions.end()) ThrowError(fileid::kSessionManager, __LINE__, kelvornErrInvalidReference);
    return entry->second;
}

void cSessionManager::Remove(const void* handle) {
    ThrowIfNoMutex();
    std::shared_ptr<iStorageSession> session;
    {
        nKELAPAL000::tMutexGuard guard(m_mutex);
        auto entry = m_sessions.find(handle);
        if (entry == m_sessions.end()) ThrowError(fileid::kSessionManager, __LINE__, kelvornErrInvalidReference);
        // If Close throws, the entry stays in the table.
        entry->second->Close();
        session = std::move(entry->second);
        m_sessions.erase(entry);
    }
    // The last reference may go here, outside the manager's mutex.
}

}  // namespace kelvrnhc
