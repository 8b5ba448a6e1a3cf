/*
 * Manages session lifetime between the factory and the driver manager's handle table. Creation
 * builds a session, registers it to obtain a handle, then initialises it; closing aborts it, waits
 * for it to become idle, unregisters it and shuts it down. In between, each successful
 * LookupSession must be paired with a ReleaseSession, which tSessionLock does by scope. A session
 * is deleted by whichever call the table tells to do so, either the unregistration or a release.
 */
#include "plugin/entry/cSessionRegistry.h"

#include <cerrno>
#include <chrono>
#include <time.h>

#include "foundation/ensStatus/cEnsStatus.h"
#include "plugin/entry/PlugInModule.h"
#include "plugin/hwaccess/PlugInStatus.h"
#include "foundation/vbx/core/vbxSleep.h"

namespace kelvrnpi {
namespace {
constexpr uint32_t kFileIdSessionRegistry = 6;
constexpr auto kIdleWait = std::chrono::milliseconds(500);

}  // namespace

cSessionRegistry::cSessionRegistry(iDm2PlugInIF* services, std::shared_ptr<keldynlibgen::VornDbInterface> db)
    : m_services(services), m_maker(CreateSessionMaker(std::move(db))), m_lockFlag(GetSessionLockFlag()) {}

iSession* cSessionRegistry::LookupSession(uint32_t handle, cEnsStatus* status) {
    if (status->IsFatal()) return nullptr;
    if (!m_services) {
        status->SetInternalError(kEntryComponent, kFileIdSessionRegistry, __LINE__);
        return nullptr;
    }
    nVORNDM120::iDmSessionIF* object = nullptr;
    m_services->LookupSession(handle, &object, status, m_lockFlag, nVORNDM120::kSessionLockArgument);
    if (!object) return nullptr;
    // Yields null when the table's object is not an iSession, so callers test the pointer as well
    // as the status.
    return dynamic_cast<iSession*>(object);
}

void cSessionRegistry::ReleaseSession(cEnsStatus* status, iSession* session) {
    if (!session || session->GetHandle() == 0) {
        status->SetInternalError(kEntryComponent, kFileIdSessionRegistry, __LINE__);
        return;
    }
    // A true result hands the object over for deletion, so the session pointer must be treated as
    // dangling after any release.
    if (m_services->ReleaseSession(session->GetHandle(), status, m_lockFlag)) DeleteSession(session, status);
}

void cSessionRegistry::DeleteSession(iSession* session, cEnsStatus* status) {
    delete session;
    status->Clear();
}

void cSessionRegistry::CreateSession(uint32_t* handle, cEnsStatus* status, const tSessionCreateRequest& request) {
    if (status->IsFatal()) return;
    if (!request.params) {
        status->SetInternalError(kEntryComponent, kFileIdSessionRegistry, __LINE__);
        return;
    }
    iSession* session = m_maker->CreateSession(request, m_services, status);
    if (status->IsFatal()) {
        delete session;
        return;
    }
    auto* lockObject = reinterpret_cast<nVORNDM120::iDevPortEnsIF*>(session->GetLockObject());
    // Registration comes before InitSession because the initialiser needs the handle. If
    // registration fails, the session is still owned here and is deleted directly.
    m_services->RegisterSession(lockObject, session, handle, status);
    if (status->IsFatal()) {
        delete session;
        return;
    }
    m_maker->InitSession(request.params, session, *handle, status);
    if (status->IsFatal()) {
        // A separate status keeps the initialiser's error intact for the caller. The session is
        // deleted only if the table gives it up.
        cEnsStatus unregister;
        nVORNDM120::iDmSessionIF* object = nullptr;
        if (m_services->UnregisterSession(*handle, &object, &unregister)) delete session;
    }
}

void cSessionRegistry::AbortSession(uint32_t handle, cEnsStatus* status) {
    iSession* session = LookupSession(handle, status);
    if (status->IsFatal() || !session) return;
    session->Abort(status);
    cEnsStatus dropped;
    ReleaseSession(&dropped, session);
}

void cSessionRegistry::WaitUntilUnused(uint32_t handle, cEnsStatus* status) {
    const auto deadline = std::chrono::steady_clock::now() + kIdleWait;
    while (status->IsNonFatal()) {
        iSession* session = LookupSession(handle, status);
        if (status->IsFatal() || !session) return;
        // Must be read before the release below, which may delete the session.
        const bool idle = session->IsIdle();
        cEnsStatus dropped;
        ReleaseSession(&dropped, session);
        if (idle) return;
        // The session is released before sleeping, so other users are not held up by this poll. It
        // repeats about every millisecond and gives up with an internal error once 500 ms have
        // passed.
        kel::vbx::SleepMilliseconds(1);
        if (std::chrono::steady_clock::now() >= deadline) {
            status->SetInternalError(kEntryComponent, kFileIdSessionRegistry, __LINE__);
            return;
        }
    }
}

void cSessionRegistry::CloseSession(uint32_t handle, cEnsStatus* status) {
    if (!m_services) {
        status->SetInternalError(kEntryComponent, kFileIdSessionRegistry, __LINE__);
        return;
    }
    AbortSession(handle, status);
    WaitUntilUnused(handle, status);
    nVORNDM120::iDmSessionIF* object = nullptr;
    cEnsStatus unregister;
    // Runs even when the abort or the wait has failed, with its own status that is merged
    // afterwards, so a failed close still takes the handle out of the table.
    const bool owned = m_services->UnregisterSession(handle, &object, &unregister);
    status->Merge(unregister);
    if (!owned || !object) return;
    auto* session = dynamic_cast<iSession*>(object);
    m_maker->CloseSession(session, status);
    delete session;
}

tSessionLock::tSessionLock(cSessionRegistry& registry, uint32_t handle, cEnsStatus* status)
    : m_registry(registry) {
    iSession* session = registry.LookupSession(handle, status);
    // With a fatal status nothing is stored, so Get() returns null and the destructor releases
    // nothing.
    if (status->IsNonFatal()) m_session = session;
}

tSessionLock::~tSessionLock() {
    if (!m_session) return;
    cEnsStatus dropped;
    m_registry.ReleaseSession(&dropped, m_session);
}

}  // namespace kelvrnpi
