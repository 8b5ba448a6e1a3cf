/*
 * Keeps the hardware-manager libraries in fixed slots and obtains device ports and
 * system-information interfaces from them. The first LoadHardwareManagers call fills the slots and
 * later ones only raise m_useCount; the unload that brings it back to zero empties them. Objects
 * carry the name of their interface, and that name leads a release back to the right slot. Release
 * them before the last unload, because a release that finds its slot empty does nothing. m_mutex
 * guards the slots and the count, and LoadSlot, UnloadSlot and LookupAttempt run with it held.
 */
#include "drivermanager/cHwmRegistry.h"

#include <cstring>
#include <new>

#include "drivermanager/DmStatus.h"
#include "drivermanager/ModuleTable.h"
#include "kelvornStatus.h"

namespace nVORNDM120 {

namespace {

// Ties a module-table entry to the name that objects of that module report about themselves.
struct tSlotInfo {
    int32_t moduleId;
    const char* typeName;
};

// The row number is the slot number, so row order also decides which manager is asked first for a
// port.
constexpr tSlotInfo kSlotInfo[cHwmRegistry::kSlotCount] = {
    {kModuleHwmCanLin, "vornDeviceInterface_ens"},
    {kModuleHwmFlexRay, "vornFlexrayDeviceInterface_ens"},
    {kModuleHwmAe, "ae_ae"},
};

const char* HwConfigModuleName() { return g_ModuleTable[kModuleHwConfig]; }

}  // namespace

// A mutex that could not be made is recorded in m_status, which the load, lookup and acquire calls
// merge into the caller's status.
cHwmRegistry::cHwmRegistry() : m_mutex(m_mutexStatus) {
    if (m_mutexStatus.IsFatal() || !m_mutex.IsCreated()) {
        m_status.SetSystemError(kDmComponent, kFileHwmRegistry, __LINE__,
                                kelapalerr_softwareFaultAPALInternalUseOnly);
    }
}

// The loaders are destroyed without closing their libraries.
cHwmRegistry::~cHwmRegistry() = default;

// Finds the slot by an exact, case-sensitive match: "vornFlexrayDeviceInterface_ens" gives 1. Null
// must be caught before strcmp, which cannot take it.
uint32_t cHwmRegistry::TypeNameToSlot(const char* typeName) {
    if (typeName == nullptr || typeName[0] == '\0') return kNoSlot;
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        if (std::strcmp(typeName, kSlotInfo[slot].typeName) == 0) return slot;
    }
    return kNoSlot;
}

// Tells which module belongs in a slot, loaded or not; GetSlotModuleId tells which one is recorded
// there now.
int32_t cHwmRegistry::SlotModuleId(uint32_t slot) { return slot < kSlotCount ? kSlotInfo[slot].moduleId : -1; }

int32_t cHwmRegistry::GetSlotModuleId(uint32_t slot) const {
    return slot < kSlotCount ? m_slots[slot].moduleId : -1;
}

uint32_t cHwmRegistry::GetSlotLoadCount(uint32_t slot) const {
    return slot < kSlotCount ? m_slots[slot].loader.GetLoadCount() : 0;
}

bool cHwmRegistry::AnySlotHoldsModule() const {
    for (const tSlot& slot : m_slots) {
        if (SlotHoldsModule(slot)) return true;
    }
    return false;
}

// Records the module id and the folder only after Init succeeded, so a failed load leaves the
// slot's own fields as they were. The folder is not given to Init; it is kept for the descriptors
// sent with later requests.
void cHwmRegistry::LoadSlot(uint32_t index, const char* folder, cEnsStatus* status) {
    if (status->IsFatal()) return;
    tSlot& slot = m_slots[index];
    const int32_t moduleId = kSlotInfo[index].moduleId;
    const char* acquireName = g_ModuleTable[kSlotAcquireHwm];
    const char* releaseName = g_ModuleTable[kSlotReleaseHwm];
    if (SlotHoldsModule(slot)) {
        // A slot may hold only the module its table row names.
        if (slot.moduleId != moduleId) {
            DmInternalError(status, kFileHwmRegistry, __LINE__);
            return;
        }
        // The folder recorded by the first load stays in force.
        slot.loader.Init(moduleId, nullptr, acquireName, releaseName, status);
        return;
    }
    slot.loader.Init(moduleId, nullptr, acquireName, releaseName, status);
    if (status->IsNonFatal()) {
        slot.moduleId = moduleId;
        slot.folder = folder != nullptr ? folder : "";
    }
}

void cHwmRegistry::UnloadSlot(tSlot& slot) {
    if (!SlotHoldsModule(slot)) return;
    cEnsStatus ignored;
    // The fields are reset only when the loader reports the library as unloaded; otherwise the
    // slot keeps its id and folder. Errors are dropped.
    if (slot.loader.Unload(&ignored, false)) {
        slot.moduleId = -1;
        slot.folder.clear();
    }
}

// Counts users: after two loads, the first unload only lowers the count to 1 and the second
// empties the slots. While the count is above zero, the folder argument has no effect.
void cHwmRegistry::LoadHardwareManagers(const char* folder, cEnsStatus* status) {
    if (status->IsFatal()) return;
    try {
        nKELAPAL000::tMutexGuard guard(m_mutex);
        status->Merge(m_status);
        if (status->IsFatal()) return;
        if (m_useCount > 0) {
            ++m_useCount;
            return;
        }
        bool loadedHere[kSlotCount] = {};
        // A separate status lets a missing module be cleared without wiping what the caller's
        // status already held.
        cEnsStatus walkStatus;
        for (uint32_t index = 0; index < kSlotCount && walkStatus.IsNonFatal(); ++index) {
            // A slot can still hold a module from an earlier unload that did not complete. Such a
            // slot is not marked as loaded here, so the roll-back leaves it alone.
            const bool heldBefore = SlotHoldsModule(m_slots[index]);
            LoadSlot(index, folder, &walkStatus);
            // A manager that is not installed (or cannot be opened) leaves
            // its slot empty; the others are still loaded.
            if (walkStatus.GetCode() == kelvornErrModuleNotLoadable) walkStatus.Clear();
            loadedHere[index] = !heldBefore && SlotHoldsModule(m_slots[index]);
        }
        if (walkStatus.IsFatal()) {
            // Leave the registry as it was, so that a later registration
            // tries again instead of counting on half-loaded managers.
            for (uint32_t index = 0; index < kSlotCount; ++index) {
                if (loadedHere[index]) UnloadSlot(m_slots[index]);
            }
            status->Merge(walkStatus);
            return;
        }
        // Set even when no module was found, so later loads do not search again until the count
        // has returned to zero.
        m_useCount = 1;
    } catch (...) {
        StoreCurrentException(status, kFileHwmRegistry, __LINE__);
    }
}

// A call without a matching load is ignored, which keeps the count from going negative.
void cHwmRegistry::UnloadHardwareManagers(cEnsStatus* status) {
    nKELAPAL000::tMutexGuard guard(m_mutex);
    (void)status;
    if (m_useCount <= 0) return;
    --m_useCount;
    if (m_useCount > 0) return;
    for (tSlot& slot : m_slots) UnloadSlot(slot);
}

// Asks the loaded slots in order until one answers. Only "interface not found" moves on to the
// next slot; a port or any other error ends the walk. If slot 0 finds nothing and slot 1 has the
// port, slot 2 is not asked.
void cHwmRegistry::LookupAttempt(uint32_t protocol, uint32_t portNumber, uint32_t configurationFlag, bool rescan,
                                 iDevPortEnsIF** port, cEnsStatus* status) {
    for (tSlot& slot : m_slots) {
        if (status->IsFatal()) return;
        if (!SlotHoldsModule(slot)) continue;
        tHwmDevPortDescriptor descriptor;
        descriptor.protocol = protocol;
        descriptor.portNumber = portNumber;
        descriptor.configurationFlag = configurationFlag;
        // Borrowed from the slot's string, which cannot change during the call because the mutex
        // is held.
        descriptor.folder = slot.folder.c_str();
        descriptor.hwConfigModule = HwConfigModuleName();
        descriptor.rescan = rescan ? 1 : 0;
        void* object = nullptr;
        cEnsStatus slotStatus;
        slot.loader.AcquireInterface(kDevicePortType, sizeof descriptor, &descriptor, &object, &slotStatus);
        if (slotStatus.IsNonFatal()) {
            auto* answer = static_cast<iDevPortEnsIF*>(object);
            if (answer == nullptr) {
                DmInternalError(status, kFileHwmRegistry, __LINE__);
            } else if (answer->GetVersion() != kDevicePortType) {
                cEnsStatus ignored;
                // The caller will not receive this object, so it has to go back to its loader
                // here.
                slot.loader.ReleaseInterface(object, &ignored);
                DmInternalError(status, kFileHwmRegistry, __LINE__);
            } else {
                *port = answer;
            }
            return;
        }
        if (slotStatus.GetCode() != kelvornErrInterfaceNotFound) {
            status->Merge(slotStatus);
            return;
        }
    }
    // Reached when no loaded manager knows the port; LookupDevicePort takes this code as the sign
    // to try again.
    DmError(status, kFileHwmRegistry, __LINE__, kelvornErrInterfaceNotFound);
}

// Makes up to two passes over the managers: the first without a rescan, the second with the rescan
// flag set and only if the first found nothing.
void cHwmRegistry::LookupDevicePort(uint32_t protocol, uint32_t portNumber, uint32_t configurationFlag,
                                    iDevPortEnsIF** port, cEnsStatus* status) {
    // Cleared before the status check, so a failed lookup leaves a null port.
    if (port != nullptr) *port = nullptr;
    if (status->IsFatal()) return;
    if (port == nullptr) {
        DmInternalError(status, kFileHwmRegistry, __LINE__);
        return;
    }
    nKELAPAL000::tMutexGuard guard(m_mutex);
    status->Merge(m_status);
    if (status->IsFatal()) return;
    if (!AnySlotHoldsModule()) {
        // No hardware manager: the system has no ports.
        DmError(status, kFileHwmRegistry, __LINE__, kelvornErrInterfaceNotFound);
        return;
    }
    cEnsStatus attemptStatus;
    LookupAttempt(protocol, portNumber, configurationFlag, false, port, &attemptStatus);
    if (attemptStatus.GetCode() == kelvornErrInterfaceNotFound) {
        // Needed because LookupAttempt returns at once on a status that is still fatal.
        attemptStatus.Clear();
        LookupAttempt(protocol, portNumber, configurationFlag, true, port, &attemptStatus);
    }
    status->Merge(attemptStatus);
}

// Does not test the caller's status for an earlier error, so a port can still be released while
// one is being handled. The port itself is asked for its interface name, so its module must still
// be loaded.
void cHwmRegistry::ReleaseDevicePort(iDevPortEnsIF* port, cEnsStatus* status) {
    if (port == nullptr) {
        DmInternalError(status, kFileHwmRegistry, __LINE__);
        return;
    }
    const uint32_t slotIndex = TypeNameToSlot(port->GetDeviceInterfaceName());
    nKELAPAL000::tMutexGuard guard(m_mutex);
    if (slotIndex == kNoSlot) {
        DmInternalError(status, kFileHwmRegistry, __LINE__);
        return;
    }
    tSlot& slot = m_slots[slotIndex];
    if (!SlotHoldsModule(slot)) return;
    slot.loader.ReleaseInterface(port, status);
}

// Appends at most one interface per loaded manager to the list.
void cHwmRegistry::AcquireSystemInfoInterfaces(tSystemInfoList& list, cEnsStatus* status) {
    if (status->IsFatal()) return;
    nKELAPAL000::tMutexGuard guard(m_mutex);
    status->Merge(m_status);
    if (status->IsFatal()) return;
    try {
        // Reserving first means that storing an interface later cannot throw and lose an object
        // already acquired.
        list.reserve(list.size() + kSlotCount);
    } catch (...) {
        StoreCurrentException(status, kFileHwmRegistry, __LINE__);
        return;
    }
    // One status for the whole walk: after the first manager that fails the
    // later ones are not asked. The walk's status is not reported; the caller
    // gets the interfaces obtained before the failure.
    cEnsStatus walkStatus;
    for (tSlot& slot : m_slots) {
        // Empty slots leave no gap in the list: with slot 1 empty, the manager of slot 2 lands at
        // position 1. The hardware-system object uses that position as the manager number.
        if (!SlotHoldsModule(slot) || walkStatus.IsFatal()) continue;
        tHwmSystemInfoDescriptor descriptor;
        descriptor.folder = slot.folder.c_str();
        descriptor.hwConfigModule = HwConfigModuleName();
        void* object = nullptr;
        slot.loader.AcquireInterface(kSystemInfoType, sizeof descriptor, &descriptor, &object, &walkStatus);
        if (walkStatus.IsFatal()) continue;
        auto* answer = static_cast<iHwSysInfoEnsIF*>(object);
        if (answer == nullptr) {
            DmInternalError(&walkStatus, kFileHwmRegistry, __LINE__);
        } else if (answer->GetVersion() != kSystemInfoType) {
            cEnsStatus ignored;
            slot.loader.ReleaseInterface(object, &ignored);
            DmInternalError(&walkStatus, kFileHwmRegistry, __LINE__);
        } else {
            list.push_back(answer);  // capacity reserved above
        }
    }
}

// Returns each interface to the slot its name leads to. An unknown name is reported, but the
// remaining interfaces are still handled.
void cHwmRegistry::ReleaseSystemInfoInterfaces(tSystemInfoList& list, cEnsStatus* status) {
    nKELAPAL000::tMutexGuard guard(m_mutex);
    for (iHwSysInfoEnsIF* object : list) {
        if (object == nullptr) continue;
        const uint32_t slotIndex = TypeNameToSlot(object->GetDeviceInterfaceName());
        if (slotIndex == kNoSlot) {
            DmInternalError(status, kFileHwmRegistry, __LINE__);
            continue;
        }
        tSlot& slot = m_slots[slotIndex];
        if (SlotHoldsModule(slot)) slot.loader.ReleaseInterface(object, status);
    }
    // Emptied whatever happened above, so the same pointers cannot be released again through this
    // list.
    list.clear();
}

}  // namespace nVORNDM120
