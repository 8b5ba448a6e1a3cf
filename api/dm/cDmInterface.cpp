/*
 * Starts the driver manager and its two session plug-ins, then answers lookups from public session
 * references to plug-in facades. EnsureDriverManager does the start under m_mutex: it acquires the
 * api object, lets LoadPlugIns fill a local holder, and only on success moves the result into the
 * members and sets the started flag. The lookups test that flag and start nothing themselves, so
 * EnsureDriverManager has to run before them. A failed start is kept in m_status, which later
 * calls report instead of trying again.
 */
#include "api/dm/cDmInterface.h"

#include <cstring>

#include "api/core/ApiStatus.h"
#include "api/session/SessionOwners.h"
#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"
#include "kelvornStatus.h"

namespace nVORNAPI120 {

namespace {

constexpr uint32_t kFirstValidHighRef = 0x0F000000u;
constexpr uint32_t kLastValidHighRef = 0x0FFFFFFFu;
constexpr uint32_t kHardwareRefBit = 0x01000000u;
// Clears bits 20 to 23, where the module id sits, and keeps the rest of the reference.
constexpr uint32_t kHandleMask = 0xFF0FFFFFu;
constexpr uint32_t kSessionPlugInFlag = 1;
constexpr uint32_t kEthernetPlugInFlag = 0;

}  // namespace

// ---- cDm2PluginIfLoader --------------------------------------------------------

cDmInterface::cDm2PluginIfLoader::cDm2PluginIfLoader(int32_t moduleId, nVORNDM120::iDm2ApiIF* api)
    : m_moduleId(moduleId), m_api(api) {}

cDmInterface::cDm2PluginIfLoader::~cDm2PluginIfLoader() {
    if (!m_armed || !m_api) return;
    ::cEnsStatus dropped;
    // m_plugIn is still null when loading stopped before the plug-in was handed out; then only the
    // configuration is removed. The plug-in goes back before its configuration does. Errors end in
    // throwaway statuses, and RunGuarded keeps exceptions from leaving the destructor.
    if (m_plugIn) RunGuarded(dropped, kFilePlugInLoading, __LINE__, [&] {
            m_api->ReleasePlugInInterface(m_plugIn, &dropped);
        });
    ::cEnsStatus droppedToo;
    RunGuarded(droppedToo, kFilePlugInLoading, __LINE__, [&] { m_api->RemoveConfig(m_configIndex, &droppedToo); });
}

void cDmInterface::cDm2PluginIfLoader::Load(uint32_t configurationFlag, const char* folder, ::cEnsStatus& status) {
    if (status.IsFatal()) return;
    nVORNDM120::iDmConfig descriptor;
    descriptor.moduleId = uint32_t(m_moduleId);
    descriptor.configurationFlag = configurationFlag;
    std::strncpy(descriptor.folder, folder, sizeof descriptor.folder - 1);
    m_api->RegisterConfig(&descriptor, &m_configIndex, &status);
    if (status.IsFatal()) return;
    ::iEnsIF* object = nullptr;
    m_api->GetPlugInInterface(m_configIndex, &object, &status);
    if (status.IsFatal()) return;
    // A null object under a good status counts as a failure too.
    if (!object) return SetApiInternalError(status, kFilePlugInLoading, __LINE__);
    // Stored before the version test, so that the destructor also gives back a plug-in of the
    // wrong version.
    m_plugIn = static_cast<iPlugInIF*>(object);
    if (m_plugIn->GetVersion() != kPlugInVersion) return SetApiInternalError(status, kFilePlugInLoading, __LINE__);
    m_sessionInterface = m_plugIn->sessionInterface;
    if (!m_sessionInterface) SetApiInternalError(status, kFilePlugInLoading, __LINE__);
}

// ---- cDmInterface -----------------------------------------------------------------

cDmInterface& cDmInterface::Instance() {
    // The language guarantees that concurrent first calls construct this only once.
    static cDmInterface instance;
    return instance;
}

// m_mutexStatus is declared before m_mutex in the class, so it already exists when the mutex
// constructor receives it. That member order has to stay. Failures in here go into m_status, where
// EnsureDriverManager finds them.
cDmInterface::cDmInterface() : m_mutex(m_mutexStatus) {
    try {
        // These pairs must agree with MakeSessionRef, which tests the same protocol numbers
        // without using the map.
        m_protocolMap = {{0, kModuleSessionPlugIn},
                         {1, kModuleSessionPlugIn},
                         {2, kModuleSessionPlugIn},
                         {3, kModuleSessionPlugIn},
                         {6, kModuleEthernetPlugIn}};
    } catch (...) {
        SetApiInternalError(m_status, kFileSingleton, __LINE__);
    }
    if (m_mutexStatus.IsFatal()) m_status.SetSystemError(kApiComponent, kFileSingleton, __LINE__,
                                                         int32_t(m_mutexStatus.code));
}

cDmInterface::~cDmInterface() {
    // The plug-ins and the driver manager stay loaded until the process ends.
    for (auto& entry : m_holder.plugIns) entry.second->Disarm();
}

::cEnsStatus cDmInterface::StoredStatus() {
    nKELAPAL000::tMutexGuard guard(m_mutex);
    return m_status;
}

// Puts the module id into bits 20 to 23: handle 0x12 becomes 0x00400012 for protocol 2 and
// 0x00700012 for protocol 6. The handle must have those bits clear, since the id is merged in with
// OR and could not be split off again. Protocols 4, 5 and those above 6 give an internal error and
// 0.
uint32_t cDmInterface::MakeSessionRef(uint32_t handle, uint32_t protocol, ::cEnsStatus& status) {
    if (protocol <= 3) return handle | (uint32_t(kModuleSessionPlugIn) << kSessionRefModuleShift);
    if (protocol == 6) return handle | (uint32_t(kModuleEthernetPlugIn) << kSessionRefModuleShift);
    SetApiInternalError(status, kFileSingleton, __LINE__);
    return 0;
}

uint32_t cDmInterface::SplitSessionRef(uint32_t reference, int32_t* moduleId, ::cEnsStatus& status) {
    if (status.IsFatal()) return 0;
    // Valid references lie below 0x01000000 or from 0x0F000000 to 0x0FFFFFFF: 0x00400012 and
    // 0x0F400012 pass, 0x02400012 does not.
    if (reference >= kHardwareRefBit && (reference < kFirstValidHighRef || reference > kLastValidHighRef)) {
        SetApiError(status, kFileSingleton, __LINE__, kelvornErrInvalidReference);
        return 0;
    }
    const int32_t module = int32_t((reference & kSessionRefModuleMask) >> kSessionRefModuleShift);
    // Written before the module is checked, so a reference refused below still leaves its module
    // number here.
    if (moduleId) *moduleId = module;
    if (module != kModuleSessionPlugIn && module != kModuleEthernetPlugIn) {
        SetApiError(status, kFileSingleton, __LINE__, kelvornErrInvalidReference);
        return 0;
    }
    // Only the module id is removed; the high bits stay part of the handle, so 0x0F400012 gives
    // 0x0F000012.
    return reference & kHandleMask;
}

bool cDmInterface::LookupSessionOfKind(uint32_t reference, uint32_t* handle, int32_t expectedModule,
                                       iPlugInSessionIF** sessionInterface, ::cEnsStatus& status) {
    // Cleared before any check, so each failing path leaves 0 and null behind.
    if (handle) *handle = 0;
    if (sessionInterface) *sessionInterface = nullptr;
    if (status.IsFatal()) return false;
    if (!IsStarted()) {
        // After a failed start the caller gets the reason for that failure; with no stored error
        // the reference is simply invalid.
        status.Merge(StoredStatus());
        if (status.IsNonFatal()) SetApiError(status, kFileSingleton, __LINE__, kelvornErrInvalidReference);
        return false;
    }
    int32_t module = 0;
    const uint32_t pluginHandle = SplitSessionRef(reference, &module, status);
    if (status.IsFatal()) return false;
    if (IsInheritedSession(reference)) {
        // A session of the process this one was forked from.
        SetApiError(status, kFileSingleton, __LINE__, kelvornErrInvalidReference);
        return false;
    }
    // A well-formed reference of the other plug-in is "not supported", not "invalid": module 7
    // where 4 is expected ends here.
    if (expectedModule != 0 && expectedModule != module) {
        SetApiError(status, kFileSingleton, __LINE__, kelvornErrNotSupported);
        return false;
    }
    // The outputs are filled only after this succeeds. It fails for a plug-in that did not load,
    // even though the reference itself is well formed.
    iPlugInSessionIF* facade = FindPlugInSessionIF(module, status);
    if (status.IsFatal()) return false;
    if (handle) *handle = pluginHandle;
    if (sessionInterface) *sessionInterface = facade;
    return true;
}

bool cDmInterface::GetSystemInterface(nVORNDM120::iHwSystemEnsIF3** system, ::cEnsStatus& status) {
    if (system) *system = nullptr;
    if (status.IsFatal()) return false;
    if (!IsStarted()) {
        status.Merge(StoredStatus());
        if (status.IsNonFatal()) SetApiError(status, kFileSingleton, __LINE__, kelvornErrInvalidReference);
        return false;
    }
    if (!m_holder.hwSystem) {
        SetApiInternalError(status, kFileSingleton, __LINE__);
        return false;
    }
    if (system) *system = m_holder.hwSystem;
    return true;
}

iPlugInSessionIF* cDmInterface::FindPlugInSessionIF(int32_t moduleId, ::cEnsStatus& status) {
    if (status.IsFatal()) return nullptr;
    iPlugInSessionIF* facade = nullptr;
    // The started flag is read first: its acquire load makes the facades written before the flag
    // visible. A slot can still be null, because a start succeeds with just one of the two
    // plug-ins.
    if (IsStarted() && moduleId >= 0 && size_t(moduleId) < m_facades.size()) facade = m_facades[size_t(moduleId)];
    if (!facade) SetApiInternalError(status, kFileSingleton, __LINE__);
    return facade;
}

bool cDmInterface::ModuleOfProtocol(uint32_t protocol, int32_t* moduleId) const {
    const auto found = m_protocolMap.find(protocol);
    if (found == m_protocolMap.end()) return false;
    *moduleId = found->second;
    return true;
}

const std::string& cDmInterface::GetFirmwareFolder() {
    // An empty string means not resolved yet, so a call after a failure tries again.
    if (!m_firmwareFolder.empty()) return m_firmwareFolder;
    ::cEnsStatus status;
    RunGuarded(status, kFileSingleton, __LINE__, [&] {
        qvpath::cSysqWrapper wrapper;
        qvpath::cPath folder(kFirmwareFolderKind, wrapper);
        m_firmwareFolder = folder.GetPath();
    });
    if (status.IsFatal()) {
        m_firmwareFolder.clear();
        m_status.Merge(status);
    }
    return m_firmwareFolder;
}

void cDmInterface::LoadPlugIns(tPlugInHolder& holder, nVORNDM120::iDm2ApiIF* api, const char* folder,
                               ::cEnsStatus& status) {
    if (status.IsFatal()) return;
    if (!folder || !api) return SetApiInternalError(status, kFilePlugInLoading, __LINE__);
    // Both loaders begin armed. Whichever is not moved into the holder and disarmed gives its
    // plug-in back when this function returns.
    auto session = std::make_shared<cDm2PluginIfLoader>(kModuleSessionPlugIn, api);
    auto ethernet = std::make_shared<cDm2PluginIfLoader>(kModuleEthernetPlugIn, api);
    ::cEnsStatus sessionStatus;
    ::cEnsStatus ethernetStatus;
    // Each plug-in loads under its own status, so a failure of one does not keep the other from
    // loading.
    RunGuarded(sessionStatus, kFilePlugInLoading, __LINE__,
               [&] { session->Load(kSessionPlugInFlag, folder, sessionStatus); });
    RunGuarded(ethernetStatus, kFilePlugInLoading, __LINE__,
               [&] { ethernet->Load(kEthernetPlugInFlag, folder, ethernetStatus); });
    // Only the loss of both stops the start, and then the session plug-in's error is the one
    // reported. If just one fails, its error is dropped here and lookups for that module fail
    // later.
    if (sessionStatus.IsFatal() && ethernetStatus.IsFatal()) {
        status.Merge(sessionStatus);
        return;  // both loaders give their plug-ins back
    }
    nVORNDM120::iHwSystemEnsIF3* system = nullptr;
    api->OpenHwSystem(0, &system, &status);
    if (status.IsNonFatal() && (!system || system->GetVersion() != nVORNDM120::kHwSystemVersion))
        SetApiInternalError(status, kFilePlugInLoading, __LINE__);
    if (status.IsFatal()) {
        ::cEnsStatus dropped;
        // The object can be present although the start failed, for example with the wrong version,
        // and has to be closed.
        if (system) api->CloseHwSystem(system, &dropped);
        return;  // every loader gives its plug-in back
    }
    holder.hwSystem = system;
    // A loader that failed is left out of the holder and so stays armed.
    if (sessionStatus.IsNonFatal()) holder.plugIns[kModuleSessionPlugIn] = session;
    if (ethernetStatus.IsNonFatal()) holder.plugIns[kModuleEthernetPlugIn] = ethernet;
    // From here the plug-ins in the holder remain loaded, even when the holder itself is
    // destroyed.
    for (auto& entry : holder.plugIns) entry.second->Disarm();
}

void cDmInterface::EnsureDriverManager(::cEnsStatus& status) {
    if (status.IsFatal()) return;
    // Held for the whole start: a second thread waits here and then finds either the started flag
    // or the stored failure.
    nKELAPAL000::tMutexGuard guard(m_mutex);
    status.Merge(m_status);
    if (status.IsFatal()) return;
    if (IsStarted()) {
        if (!m_api) SetApiInternalError(status, kFileSingleton, __LINE__);
        return;
    }
    ::cEnsStatus local;
    // Declared outside the guarded work, so that it can be released below even when that work ends
    // with an exception.
    void* object = nullptr;
    // Filled locally, because lookups read m_holder without a lock and must not meet a half-built
    // one.
    tPlugInHolder holder;
    RunGuarded(local, kFileSingleton, __LINE__, [&] {
        KELVORN_EnsAcquireDmInterface(nVORNDM120::kDmApiVersion, 0, nullptr, &object, &local);
        auto* api = static_cast<nVORNDM120::iDm2ApiIF*>(object);
        if (local.IsNonFatal() && (!api || api->GetVersion() != nVORNDM120::kDmApiVersion))
            SetApiInternalError(local, kFileSingleton, __LINE__);
        const std::string folder = GetFirmwareFolder();
        LoadPlugIns(holder, local.IsFatal() ? nullptr : api, folder.c_str(), local);
    });
    if (local.IsFatal()) {
        // Storing the failure makes it lasting: the merge at the top of this function returns it
        // to each later caller.
        m_status.Merge(local);
        status.Merge(local);
        if (object) {
            ::cEnsStatus dropped;
            RunGuarded(dropped, kFileSingleton, __LINE__, [&] { KELVORN_EnsReleaseDmInterface(object, &dropped); });
        }
        return;
    }
    // Hands on a status that is not fatal, such as a warning, to this caller only; m_status does
    // not keep it.
    status.Merge(local);
    m_api = static_cast<nVORNDM120::iDm2ApiIF*>(object);
    m_holder = std::move(holder);
    // Fills at most slots 4 and 7; the others stay null, which FindPlugInSessionIF reports as an
    // internal error.
    for (const auto& entry : m_holder.plugIns)
        m_facades[size_t(entry.first)] = entry.second->GetSessionInterface();
    // Must come last: the release store publishes the members written above to threads that read
    // the flag with acquire.
    m_started.store(true, std::memory_order_release);
}

}  // namespace nVORNAPI120
