#pragma once
// The library's table of configuration sessions. A session's address is
// its handle for the exports and the interface pointer handed to the
// hardware managers.
#include <map>
#include <memory>

#include "foundation/kelapal/protons/tMutex.h"
#include "hwconfig/iStorageSession.h"

namespace kelvrnhc {

class cSessionManager {
public:
    cSessionManager();
    virtual ~cSessionManager();
    cSessionManager(const cSessionManager&) = delete;
    cSessionManager& operator=(const cSessionManager&) = delete;

    // The library's one instance.
    static cSessionManager& Instance();

    // A new session on the configuration file of the product data folder.
    virtual std::shared_ptr<iStorageSession> CreateSession();

    // Creates and enters a session; returns its handle.
    void* Register();
    // The session of a handle (0xBFF63020 when unknown); the reference keeps
    // it alive while the caller uses it.
    std::shared_ptr<iStorageSession> Lookup(const void* handle);
    // Closes the session of a handle and drops the table's reference
    // (0xBFF63020 when unknown).
    void Remove(const void* handle);

    // The handle of a session.
    static void* HandleOf(iStorageSession& session) {
        return static_cast<void*>(static_cast<iHwConfigEnsIF*>(&session));
    }

private:
    void ThrowIfNoMutex() const;

    nKELAPAL000::tStatus m_status;
    nKELAPAL000::tMutex m_mutex;
    std::map<const void*, std::shared_ptr<iStorageSession>> m_sessions;
};

}  // namespace kelvrnhc
