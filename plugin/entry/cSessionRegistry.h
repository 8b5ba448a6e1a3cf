#pragma once
// Couples the session factory with the driver manager's session-handle table.
#include <cstdint>
#include <memory>

#include "plugin/entry/iSessionMaker.h"
#include "plugin/dbhelper/VornDbInterface.h"

namespace kelvrnpi {

class cSessionRegistry {
public:
    cSessionRegistry(iDm2PlugInIF* services, std::shared_ptr<keldynlibgen::VornDbInterface> db);

    void CreateSession(uint32_t* handle, cEnsStatus* status, const tSessionCreateRequest& request);
    void CloseSession(uint32_t handle, cEnsStatus* status);
    // Looks a handle up (counting a use and, with the plug-in's lock flag,
    // taking the session's lock).
    iSession* LookupSession(uint32_t handle, cEnsStatus* status);
    void ReleaseSession(cEnsStatus* status, iSession* session);
    iDm2PlugInIF* GetServices() const { return m_services; }

private:
    void AbortSession(uint32_t handle, cEnsStatus* status);
    void WaitUntilUnused(uint32_t handle, cEnsStatus* status);
    static void DeleteSession(iSession* session, cEnsStatus* status);

    iDm2PlugInIF* m_services;
    std::unique_ptr<iSessionMaker> m_maker;
    bool m_lockFlag;
};

// Scope guard of one facade call: looks the session up and releases it on
// every exit path (the release's status is dropped).
class tSessionLock {
public:
    tSessionLock(cSessionRegistry& registry, uint32_t handle, cEnsStatus* status);
    ~tSessionLock();
    tSessionLock(const tSessionLock&) = delete;
    tSessionLock& operator=(const tSessionLock&) = delete;

    iSession* Get() const { return m_session; }

private:
    cSessionRegistry& m_registry;
    iSession* m_session = nullptr;
};

}  // namespace kelvrnpi
