/*
 * Passes a plug-in's requests on to the session-handle table and the hardware-manager registry,
 * which the services objects share by reference. Exceptions caught here become errors in the
 * caller's status through StoreCurrentException, since they must not cross into the plug-in. A
 * null status leaves nowhere to report, so the methods then return at once without forwarding.
 */
#include "drivermanager/cDm2PlugIn.h"

#include "drivermanager/DmStatus.h"
#include "drivermanager/cDmConfig.h"
#include "drivermanager/cHwmRegistry.h"
#include "drivermanager/cSessionHandleTable.h"

namespace nVORNDM120 {

// Runs while cDmConfig is still being constructed, before its fields are copied, so config may
// only be stored here, not read.
cDm2PlugIn::cDm2PlugIn(cDmConfig* config, cSessionHandleTable& table, cHwmRegistry& registry)
    : m_config(config), m_table(table), m_registry(registry) {}

// False can mean a null status, a caught exception or the table's own answer; the status tells the
// last two apart only as far as the table fills it.
bool cDm2PlugIn::LookupSession(uint32_t handle, iDmSessionIF** session, cEnsStatus* status, bool lockFlag,
                               uint32_t lockArgument) {
    if (status == nullptr) return false;
    try {
        return m_table.Lookup(handle, session, status, lockFlag, lockArgument);
    } catch (...) {
        StoreCurrentException(status, kFileDm2PlugIn, __LINE__);
        return false;
    }
}

bool cDm2PlugIn::ReleaseSession(uint32_t handle, cEnsStatus* status, bool lockFlag) {
    if (status == nullptr) return false;
    try {
        return m_table.Release(handle, status, lockFlag);
    } catch (...) {
        StoreCurrentException(status, kFileDm2PlugIn, __LINE__);
        return false;
    }
}

bool cDm2PlugIn::RegisterSession(iDevPortEnsIF* lockObject, iDmSessionIF* session, uint32_t* handle,
                                 cEnsStatus* status) {
    if (status == nullptr) return false;
    try {
        return m_table.Register(lockObject, session, handle, status);
    } catch (...) {
        StoreCurrentException(status, kFileDm2PlugIn, __LINE__);
        return false;
    }
}

bool cDm2PlugIn::UnregisterSession(uint32_t handle, iDmSessionIF** session, cEnsStatus* status) {
    if (status == nullptr) return false;
    try {
        return m_table.Unregister(handle, session, status);
    } catch (...) {
        StoreCurrentException(status, kFileDm2PlugIn, __LINE__);
        return false;
    }
}

// A null status also gives 0, which therefore does not prove that the session is unused.
int32_t cDm2PlugIn::GetSessionUseCount(uint32_t handle, cEnsStatus* status) {
    if (status == nullptr) return 0;
    return m_table.GetUseCount(handle, status);
}

void cDm2PlugIn::GetDevicePortInterfaceForConfig(uint32_t protocol, uint32_t portNumber, iDevPortEnsIF** port,
                                                 cEnsStatus* status) {
    if (status == nullptr) return;
    if (m_config == nullptr) {
        if (port != nullptr) *port = nullptr;
        DmInternalError(status, kFileDm2PlugIn, __LINE__);
        return;
    }
    // The flag is read at each call, so settings taken over by registering the module again apply
    // from the next request.
    GetDevicePortInterface(protocol, portNumber, m_config->configurationFlag, port, status);
}

void cDm2PlugIn::GetDevicePortInterface(uint32_t protocol, uint32_t portNumber, uint32_t configurationFlag,
                                        iDevPortEnsIF** port, cEnsStatus* status) {
    if (status == nullptr) return;
    // An earlier fatal error stops the lookup and leaves *port untouched.
    if (status->IsFatal()) return;
    try {
        m_registry.LookupDevicePort(protocol, portNumber, configurationFlag, port, status);
        // A lookup that reports success without a port is turned into an error, so a caller
        // passing a valid port pointer can rely on a non-fatal status meaning a non-null port.
        if (status->IsNonFatal() && port != nullptr && *port == nullptr) {
            DmInternalError(status, kFileDm2PlugIn, __LINE__);
        }
    } catch (...) {
        StoreCurrentException(status, kFileDm2PlugIn, __LINE__);
    }
}

// A status that is already fatal does not stop the release, unlike the lookup, so a port can still
// be given back after an error.
void cDm2PlugIn::ReleaseDevicePortInterface(iDevPortEnsIF* port, cEnsStatus* status) {
    if (status == nullptr) return;
    try {
        m_registry.ReleaseDevicePort(port, status);
    } catch (...) {
        StoreCurrentException(status, kFileDm2PlugIn, __LINE__);
    }
}

}  // namespace nVORNDM120
