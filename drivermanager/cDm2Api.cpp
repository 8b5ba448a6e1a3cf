/*
 * Serves the driver manager's interface for registering plug-in configurations, acquiring and
 * releasing plug-in interfaces, and opening and closing hardware systems. The objects live in the
 * manager's slots and map, while callers hold only an index or a raw pointer. A plug-in needs a
 * registered configuration first, and its object carries that configuration's index so that the
 * release can find it again. Locks are taken with the API mutex first, then the manager's or a
 * configuration's.
 */
#include <cstring>
#include <new>

#include "drivermanager/DmStatus.h"
#include "drivermanager/ModuleTable.h"
#include "drivermanager/cDriverManager.h"
#include "kelvornStatus.h"

namespace nVORNDM120 {

// A constructor has no status to report through, so a mutex failure is stored in m_apiStatus and
// merged into the caller's status by later calls.
cDm2Api::cDm2Api(cDriverManager& manager) : m_manager(manager), m_apiMutex(m_mutexStatus) {
    if (m_mutexStatus.IsFatal() || !m_apiMutex.IsCreated()) {
        m_apiStatus.SetSystemError(kDmComponent, kFileDm2Api, __LINE__, kelapalerr_softwareFaultAPALInternalUseOnly);
    }
}

cDm2Api::~cDm2Api() = default;

// Adds the stored construction errors of this object and of the manager. The result also turns
// false when the caller's status was fatal already.
bool cDm2Api::CheckStatuses(cEnsStatus* status) const {
    status->Merge(m_apiStatus);
    status->Merge(m_manager.m_status);
    return status->IsNonFatal();
}

// Null stands for both an index out of range and an empty slot, so callers need one check.
cDmConfig* cDm2Api::FindConfig(int32_t configIndex) const {
    if (configIndex < 0 || configIndex >= cDriverManager::kConfigSlotCount) return nullptr;
    return m_manager.m_configs[configIndex].get();
}

void cDm2Api::RegisterConfig(const iDmConfig* descriptor, int32_t* configIndex, cEnsStatus* status) {
    if (status == nullptr) return;
    // Set before any early return, so a failed registration leaves -1 behind.
    if (configIndex != nullptr) *configIndex = -1;
    if (status->IsFatal()) return;
    try {
        // RemoveConfig takes these two mutexes in the same order; reversing it in one place could
        // deadlock.
        nKELAPAL000::tMutexGuard apiGuard(m_apiMutex);
        nKELAPAL000::tMutexGuard managerGuard(m_manager.m_mutex);
        if (!CheckStatuses(status)) return;
        if (descriptor == nullptr || configIndex == nullptr) {
            DmInternalError(status, kFileDm2Api, __LINE__);
            return;
        }
        // Built before the slots are searched, so a configuration that cannot be made changes no
        // slot. If the module turns out to be registered already, this object is simply discarded.
        auto config = std::make_unique<cDmConfig>(*descriptor, m_manager.GetTable(), m_manager.GetRegistry());
        status->Merge(config->GetStatus());
        if (status->IsFatal()) return;

        auto& slots = m_manager.m_configs;
        // All slots are searched for the module before a free one is chosen, because RemoveConfig
        // leaves gaps: with slot 0 empty and the module in slot 1, taking the first gap would
        // register it twice.
        for (int32_t index = 0; index < cDriverManager::kConfigSlotCount; ++index) {
            if (slots[index] != nullptr && slots[index]->moduleId == config->moduleId) {
                // The same module again: take the new settings, keep the
                // loaded plug-in and the loaded hardware managers.
                slots[index]->CopyFrom(*descriptor);
                *configIndex = index;
                return;
            }
        }
        int32_t freeIndex = 0;
        while (freeIndex < cDriverManager::kConfigSlotCount && slots[freeIndex] != nullptr) ++freeIndex;
        if (freeIndex == cDriverManager::kConfigSlotCount) {
            DmInternalError(status, kFileDm2Api, __LINE__);
            return;
        }
        // The slot is filled only after this succeeds, so a fatal status leaves it empty and the
        // index at -1.
        m_manager.GetRegistry().LoadHardwareManagers(config->folder, status);
        if (status->IsFatal()) return;
        slots[freeIndex] = std::move(config);
        *configIndex = freeIndex;
    } catch (...) {
        DmInternalError(status, kFileDm2Api, __LINE__);
    }
}

// An index out of range or an empty slot is ignored without an error. Pointers to the
// configuration are invalid afterwards.
void cDm2Api::RemoveConfig(int32_t configIndex, cEnsStatus* status) {
    nKELAPAL000::tMutexGuard apiGuard(m_apiMutex);
    nKELAPAL000::tMutexGuard managerGuard(m_manager.m_mutex);
    if (configIndex < 0 || configIndex >= cDriverManager::kConfigSlotCount) return;
    std::unique_ptr<cDmConfig>& slot = m_manager.m_configs[configIndex];
    if (slot == nullptr) return;
    cEnsStatus ignored;
    m_manager.GetRegistry().UnloadHardwareManagers(status != nullptr ? status : &ignored);
    slot.reset();
}

// Call with the configuration's mutex held. A count of 2 drops to 1 and the module stays loaded;
// from 1 it drops to 0 and the module is unloaded. A count of 0 still unloads but never goes
// negative.
void cDm2Api::UnloadPlugIn(cDmConfig& config, cEnsStatus* status) {
    int32_t& count = config.PlugInLoadCount();
    if (count > 0) {
        --count;
        if (count == 0) config.GetLoader().Unload(status, false);
    } else {
        config.GetLoader().Unload(status, false);
    }
}

void cDm2Api::GetPlugInInterface(int32_t configIndex, iEnsIF** plugIn, cEnsStatus* status) {
    if (status == nullptr) return;
    if (plugIn != nullptr) *plugIn = nullptr;
    if (status->IsFatal()) return;
    nKELAPAL000::tMutexGuard apiGuard(m_apiMutex);
    if (!CheckStatuses(status)) return;
    cDmConfig* config = FindConfig(configIndex);
    if (config == nullptr || plugIn == nullptr) {
        DmInternalError(status, kFileDm2Api, __LINE__);
        return;
    }
    // Guards the load count and the loader, which must change together.
    nKELAPAL000::tMutexGuard configGuard(config->GetMutex());
    int32_t& count = config->PlugInLoadCount();
    // A module already loaded is only counted; Init runs just for the first user.
    if (count > 0) {
        ++count;
    } else {
        config->GetLoader().Init(static_cast<int32_t>(config->moduleId), nullptr, g_ModuleTable[kSlotAcquirePlugIn],
                                 g_ModuleTable[kSlotReleasePlugIn], status);
        // The count is still 0 here, so there is no load to undo.
        if (status->IsFatal()) return;
        count = 1;
    }

    // The descriptor is the address of a word holding the services pointer.
    iDm2PlugInIF* services = config->GetPlugInServices();
    void* object = nullptr;
    // The address of the local services pointer is valid only during this call.
    config->GetLoader().AcquireInterface(kPlugInInterfaceVersion, sizeof services, &services, &object, status);
    auto* answer = static_cast<iEnsIF*>(object);
    if (status->IsNonFatal() && answer == nullptr) {
        DmInternalError(status, kFileDm2Api, __LINE__);
    } else if (status->IsNonFatal() && answer->GetVersion() != kPlugInInterfaceVersion) {
        // The object is given back while its module is still loaded. A failure in doing so is
        // ignored, so the caller sees the internal error instead.
        cEnsStatus ignored;
        config->GetLoader().ReleaseInterface(object, &ignored);
        DmInternalError(status, kFileDm2Api, __LINE__);
    }
    if (status->IsFatal()) {
        // Nothing is handed out, so nothing will be released: undo this load.
        cEnsStatus ignored;
        UnloadPlugIn(*config, &ignored);
        return;
    }
    // Stamps the slot index into the plug-in's own object, where ReleasePlugInInterface reads it
    // back. Registering the same module again keeps its index, so the stamp stays right.
    const uint32_t indexWord = static_cast<uint32_t>(configIndex);
    std::memcpy(reinterpret_cast<char*>(object) + kPlugInConfigIndexOffset, &indexWord, sizeof indexWord);
    *plugIn = answer;
}

void cDm2Api::ReleasePlugInInterface(iEnsIF* plugIn, cEnsStatus* status) {
    cEnsStatus ignored;
    if (status == nullptr) status = &ignored;
    // The version is checked before the index word is read, because only objects of this version
    // were stamped.
    if (plugIn == nullptr || plugIn->GetVersion() != kPlugInInterfaceVersion) {
        DmInternalError(status, kFileDm2Api, __LINE__);
        return;
    }
    nKELAPAL000::tMutexGuard apiGuard(m_apiMutex);
    uint32_t indexWord = 0;
    std::memcpy(&indexWord, reinterpret_cast<const char*>(plugIn) + kPlugInConfigIndexOffset, sizeof indexWord);
    cDmConfig* config = FindConfig(static_cast<int32_t>(indexWord));
    if (config == nullptr) {
        DmInternalError(status, kFileDm2Api, __LINE__);
        return;
    }
    nKELAPAL000::tMutexGuard configGuard(config->GetMutex());
    // The interface goes first: unloading may remove the code that its release runs.
    config->GetLoader().ReleaseInterface(plugIn, status);
    UnloadPlugIn(*config, status);
}

void cDm2Api::OpenHwSystem(uint32_t /*unused*/, iHwSystemEnsIF3** system, cEnsStatus* status) {
    if (status == nullptr) return;
    if (system != nullptr) *system = nullptr;
    if (status->IsFatal()) return;
    nKELAPAL000::tMutexGuard apiGuard(m_apiMutex);
    status->Merge(m_apiStatus);
    if (status->IsFatal()) return;
    if (system == nullptr) {
        DmInternalError(status, kFileDm2Api, __LINE__);
        return;
    }
    try {
        auto object = std::make_shared<cHwSystemIF>(m_manager.GetRegistry());
        status->Merge(object->GetObjectStatus());
        if (status->IsFatal()) return;
        // The map's shared pointer keeps the object alive while the caller holds the raw one.
        // Storing comes before the hand-out, so if it throws the caller keeps null.
        m_manager.m_hwSystems[object.get()] = object;
        *system = object.get();
    } catch (...) {
        DmInternalError(status, kFileDm2Api, __LINE__);
    }
}

void cDm2Api::CloseHwSystem(iHwSystemEnsIF3* system, cEnsStatus* status) {
    if (status == nullptr) return;
    nKELAPAL000::tMutexGuard apiGuard(m_apiMutex);
    status->Merge(m_apiStatus);
    if (status->IsFatal()) return;
    if (system == nullptr) {
        DmInternalError(status, kFileDm2Api, __LINE__);
        return;
    }
    // The pointer is only looked up, not followed, so one that was closed before ends in an
    // internal error.
    auto found = m_manager.m_hwSystems.find(system);
    if (found == m_manager.m_hwSystems.end()) {
        DmInternalError(status, kFileDm2Api, __LINE__);
        return;
    }
    m_manager.m_hwSystems.erase(found);
}

}  // namespace nVORNDM120
