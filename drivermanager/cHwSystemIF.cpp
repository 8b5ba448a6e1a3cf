/*
 * Serves sessions and the device, port and property calls made on packed references.
 * CreateHwSysSession fills a free slot of m_sessions with manager interfaces from m_source, and
 * the slot index becomes part of the references until CloseHwSysSession gives the interfaces back.
 * Most other calls run Begin, take m_mutex, turn the reference into a manager with ResolveManager
 * and forward to it. Device and port numbers in a reference start at 1, with 0 for "not named", so
 * the managers are given the number minus one. The Resolve and Locked helpers expect m_mutex to be
 * held already.
 */
#include "drivermanager/cHwSystemIF.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "drivermanager/DmStatus.h"
#include "foundation/traceclient/EnsTrace.h"
#include "kelvornStatus.h"

namespace nVORNDM120 {

namespace {

// Largest capacity whose byte size still fits 32 bits.
constexpr uint32_t kMaxEntries = 0xFFFFFFFFu / 4;

// Clamps before multiplying so that the product cannot wrap: 0x40000000 entries would give 0 bytes
// unclamped, but give 0xFFFFFFFC here.
uint32_t ByteSize(uint32_t entries) { return std::min(entries, kMaxEntries) * 4; }

// Keeps bits 16 to 23 and drops the byte above, so 0x06E10002 and 0xE1000C both yield 0xE1. The
// class alone therefore cannot tell the translated list properties from forwarded ones.
uint32_t PropertyClass(uint32_t propertyId) { return (propertyId >> 16) & 0xFF; }

// Traces one operation (component 3); the status info word is added at the end.
class cTraceScope {
public:
    // Keeps the pointer and not the value, so that the destructor reports the status as the
    // operation left it. The status must outlive the scope; null is accepted.
    cTraceScope(const char* name, uint32_t line, const cEnsStatus* status) : m_status(status) {
        EnsTraceBegin(m_trace, kDmComponent, kFileHwSystem, line, name);
    }
    // Runs on each return path. The methods declare the scope before their mutex guard, so the
    // closing record is written after the mutex is released.
    ~cTraceScope() {
        if (!m_trace.enabled) return;
        const uint32_t info = m_status != nullptr ? m_status->GetInfo() : 0;
        EnsTraceAddParamUnsigned(m_trace, info, "status %x ");
        EnsTraceSetStatus(m_trace, info);
        EnsTraceEnd(m_trace);
    }
    // A copy would end the same trace record a second time.
    cTraceScope(const cTraceScope&) = delete;
    cTraceScope& operator=(const cTraceScope&) = delete;

    void Add(uint32_t value, const char* format) { EnsTraceAddParamUnsigned(m_trace, value, format); }

private:
    tEnsTraceClientRecord m_trace;
    const cEnsStatus* m_status;
};

}  // namespace

// The mutex reports into m_mutexStatus, which is declared before it and so already exists here. A
// failure is kept in m_status instead of being thrown; the operations look at it before they lock.
// The source is held by reference and must outlive this object.
cHwSystemIF::cHwSystemIF(iSystemInfoSource& source) : m_source(source), m_mutex(m_mutexStatus) {
    if (m_mutexStatus.IsFatal() || !m_mutex.IsCreated()) {
        m_status.SetSystemError(kDmComponent, kFileHwSystem, __LINE__, kelapalerr_softwareFaultAPALInternalUseOnly);
    }
}

cHwSystemIF::~cHwSystemIF() = default;

// Common entry check, made before the mutex is taken; it needs no lock because m_status is not
// changed after construction. A null or already fatal status ends the call without a new error.
// The second fatal test catches a failed construction that the merge has just brought in. It does
// not look at whether the session or the device exists.
bool cHwSystemIF::Begin(uint32_t ref, cEnsStatus* status) {
    if (status == nullptr || status->IsFatal()) return false;
    status->Merge(m_status);
    if (status->IsFatal()) return false;
    if (!tHwReference::IsHwReference(ref)) {
        DmError(status, kFileHwSystem, __LINE__, kelvornErrPropertyNotServed);
        return false;
    }
    return true;
}

// Checks the least a reference must name, not the exact level: an interface reference also passes
// for kDevice, and any level passes for kSystem. The returned pointer belongs to the session and
// stays valid while m_mutex is held, because closing the session needs the same mutex.
iHwSysInfoEnsIF* cHwSystemIF::ResolveManager(uint32_t ref, tNeed need, int32_t badManagerCode, cEnsStatus* status) {
    const tHwReference decoded = tHwReference::Decode(ref);
    if (need == tNeed::kDevice && decoded.device == 0) {
        DmError(status, kFileHwSystem, __LINE__, kelvornErrNotDeviceReference);
        return nullptr;
    }
    // Both numbers must be non-zero, since the callers subtract one from each to get the manager's
    // indices.
    if (need == tNeed::kInterface && (decoded.device == 0 || decoded.port == 0)) {
        DmError(status, kFileHwSystem, __LINE__, kelvornErrNotInterfaceReference);
        return nullptr;
    }
    const tSystemInfoList* list = m_sessions[decoded.session].get();
    // A null slot was never opened or has been closed. An open session without managers has an
    // empty list instead and fails at the next check.
    if (list == nullptr) {
        DmError(status, kFileHwSystem, __LINE__, kelvornErrInvalidReference);
        return nullptr;
    }
    // The caller's code covers a null entry as well as an index past the end of the list.
    if (decoded.manager >= list->size() || (*list)[decoded.manager] == nullptr) {
        DmError(status, kFileHwSystem, __LINE__, badManagerCode);
        return nullptr;
    }
    return (*list)[decoded.manager];
}

// Adds a version check to ResolveManager for the operations that need the newer interface. A
// manager of another version is reported as an internal error, while a bad session or manager
// index remains an invalid reference.
iHwSysInfoEnsIF* cHwSystemIF::ResolveCheckedManager(uint32_t ref, tNeed need, cEnsStatus* status) {
    iHwSysInfoEnsIF* manager = ResolveManager(ref, need, kelvornErrInvalidReference, status);
    if (manager != nullptr && manager->GetVersion() != kSystemInfoType) {
        DmInternalError(status, kFileHwSystem, __LINE__);
        return nullptr;
    }
    return manager;
}

// Finds a free slot, acquires one interface per loaded manager and stores the list only when that
// succeeded. The reference handed out encodes the slot index.
void cHwSystemIF::CreateHwSysSession(uint32_t* systemRef, cEnsStatus* status) {
    cTraceScope trace("CreateHwSysSession", __LINE__, status);
    if (status == nullptr) return;
    if (systemRef == nullptr) {
        DmInternalError(status, kFileHwSystem, __LINE__);
        return;
    }
    *systemRef = 0xFFFFFFFFu;
    // By now the output holds all ones, even when the caller's status was fatal on entry, so a
    // failed call leaves no old reference behind.
    if (status->IsFatal()) return;
    // These checks stand in for Begin, which would also want a reference to examine.
    status->Merge(m_status);
    if (status->IsFatal()) return;
    try {
        // The mutex is held from the search to the store, so two callers cannot pick the same
        // slot.
        nKELAPAL000::tMutexGuard guard(m_mutex);
        uint32_t index = 0;
        while (index < kHwSessionCount && m_sessions[index] != nullptr) ++index;
        // With every slot in use the call reports out of memory, although no allocation has
        // failed.
        if (index == kHwSessionCount) {
            DmError(status, kFileHwSystem, __LINE__, kelvornErrOutOfMemory);
            return;
        }
        // The list stays local until the acquisition is done, so an error or exception leaves the
        // slot free.
        auto list = std::make_unique<tSystemInfoList>();
        cEnsStatus acquireStatus;
        m_source.AcquireSystemInfoInterfaces(*list, &acquireStatus);
        if (acquireStatus.IsFatal()) {
            // Interfaces obtained before the failure are given back under a separate status, so
            // that the caller sees the acquisition error and not one from the clean-up.
            cEnsStatus ignored;
            m_source.ReleaseSystemInfoInterfaces(*list, &ignored);
            status->Merge(acquireStatus);
            return;
        }
        // An empty list is stored too: the session is then open and has no devices, which differs
        // from a free slot.
        m_sessions[index] = std::move(list);
        *systemRef = MakeSystemRef(index);
        trace.Add(*systemRef, "SystemRef %x ");
    } catch (...) {
        StoreCurrentException(status, kFileHwSystem, __LINE__);
    }
}

// Has no status to report through, so release errors are dropped and the trace shows status 0.
// Only the session field is used, so a device or interface reference closes its whole session.
void cHwSystemIF::CloseHwSysSession(uint32_t systemRef) {
    cTraceScope trace("CloseHwSysSession", __LINE__, nullptr);
    trace.Add(systemRef, "SystemRef %x ");
    // The test of m_status keeps the call from locking a mutex that could not be made.
    if (!tHwReference::IsHwReference(systemRef) || m_status.IsFatal()) return;
    const uint32_t index = tHwReference::Decode(systemRef).session;
    nKELAPAL000::tMutexGuard guard(m_mutex);
    // Moving the list out empties the slot first, so a second close of the same reference finds
    // null and returns without releasing anything twice.
    std::unique_ptr<tSystemInfoList> list = std::move(m_sessions[index]);
    if (list == nullptr) return;
    cEnsStatus ignored;
    m_source.ReleaseSystemInfoInterfaces(*list, &ignored);
}

// Adds up what the managers report. One that fails or answers too few bytes counts as zero, so
// answers of 2, an error and 3 give 5 and the caller sees no error.
uint32_t cHwSystemIF::CountDevicesLocked(const tSystemInfoList& list) {
    uint32_t total = 0;
    for (iHwSysInfoEnsIF* manager : list) {
        if (manager == nullptr) continue;
        uint32_t count = 0;
        uint32_t returned = 0;
        // A new status for each manager keeps one failure from affecting the next query.
        cEnsStatus managerStatus;
        manager->GetSystemProperty(kPropSystemDeviceCount, sizeof count, &count, &returned, &managerStatus);
        if (managerStatus.IsNonFatal() && returned >= sizeof count) total += count;
    }
    return total;
}

// On entry *count is the capacity, on return the number of references produced. Managers are asked
// only for the byte size of their list; the references are then numbered from 1. With a capacity
// of 5 and answers of 12 and 16 bytes, the first manager gives 3 references, the second is cut
// from 4 to 2, and the count becomes 5. The capacity limits the result even when refs is null.
void cHwSystemIF::GetDeviceRefLocked(uint32_t systemRef, uint32_t* count, uint32_t* refs, cEnsStatus* status) {
    const tHwReference decoded = tHwReference::Decode(systemRef);
    const tSystemInfoList* list = m_sessions[decoded.session].get();
    if (list == nullptr) return;  // a free slot leaves the count as given
    const uint32_t base = MakeSystemRef(decoded.session);
    uint32_t remaining = *count;
    uint32_t produced = 0;
    // The list position becomes the manager field of the reference, so null entries are skipped
    // without renumbering the rest. Positions beyond the mask could not be encoded.
    for (size_t position = 0; position < list->size() && position <= kHwRefManagerMask; ++position) {
        iHwSysInfoEnsIF* manager = (*list)[position];
        if (manager == nullptr) continue;
        uint32_t answered = 0;
        cEnsStatus managerStatus;
        manager->GetSystemProperty(kPropSystemDeviceList, ByteSize(remaining), nullptr, &answered, &managerStatus);
        if (managerStatus.IsFatal()) {
            // The error is kept but the walk goes on, so the status can be fatal while the count
            // still covers devices of the other managers.
            status->Merge(managerStatus);
            continue;
        }
        // A manager never gets more entries than it was given room for, and
        // device numbers must fit their 12-bit field.
        const uint32_t devices = std::min({answered / 4, remaining, kHwRefDeviceMask});
        // Numbering starts at 1 because 0 in the device field marks a system reference.
        for (uint32_t number = 1; number <= devices; ++number) {
            if (refs != nullptr) refs[produced] = MakeDeviceRef(base, static_cast<uint32_t>(position), number);
            ++produced;
        }
        // Cannot go below zero, as devices was limited to remaining above.
        remaining -= devices;
    }
    *count = produced;
}

// Passes the call to the locked helper, which uses only the session field, so a device reference
// lists the devices of its whole session.
void cHwSystemIF::GetDeviceRef(uint32_t systemRef, uint32_t* count, uint32_t* refs, cEnsStatus* status) {
    cTraceScope trace("GetDeviceRef", __LINE__, status);
    trace.Add(systemRef, "SystemRef %x ");
    if (!Begin(systemRef, status)) return;
    if (count == nullptr) {
        DmInternalError(status, kFileHwSystem, __LINE__);
        return;
    }
    trace.Add(*count, "Count %d ");
    nKELAPAL000::tMutexGuard guard(m_mutex);
    GetDeviceRefLocked(systemRef, count, refs, status);
    trace.Add(*count, "Count %d ");
}

// Has the manager write zero-based port indices into refs and then turns them into references in
// the same array: indices 0 and 1 become ports 1 and 2 of the device. *count is the capacity on
// entry and the number of entries on success.
void cHwSystemIF::GetInterfaceRefLocked(uint32_t deviceRef, uint32_t* count, uint32_t* refs, cEnsStatus* status) {
    const tHwReference decoded = tHwReference::Decode(deviceRef);
    if (decoded.device == 0) {
        DmError(status, kFileHwSystem, __LINE__, kelvornErrNotDeviceReference);
        return;
    }
    // Tested ahead of ResolveManager so that a free session slot is reported as an internal error
    // here and not as an invalid reference.
    if (m_sessions[decoded.session] == nullptr) {
        DmInternalError(status, kFileHwSystem, __LINE__);
        return;
    }
    iHwSysInfoEnsIF* manager = ResolveManager(deviceRef, tNeed::kDevice, kelvornErrInvalidReference, status);
    if (manager == nullptr) return;
    // Keeps the byte size passed below within 32 bits.
    const uint32_t capacity = std::min(*count, kMaxEntries);
    uint32_t answered = 0;
    manager->GetDeviceProperty(decoded.device - 1, kPropDevicePortList, capacity * 4, refs, &answered, status);
    if (status->IsFatal()) {
        *count = 0;
        return;
    }
    // The manager may answer with more bytes than there was room for, so only entries that fit are
    // read back.
    const uint32_t entries = std::min(answered / 4, capacity);
    // Without a buffer there are no indices to filter, so this count can be higher than the one a
    // filled buffer gives.
    if (refs == nullptr) {
        *count = entries;
        return;
    }
    // Clears any port bits, so an interface reference lists all the ports of its own device.
    const uint32_t deviceBase = deviceRef & ~kHwRefPortMask;
    uint32_t produced = 0;
    // Compacts in place: produced never runs ahead of i, so no index is overwritten before it has
    // been read.
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t portIndex = refs[i];
        if (portIndex >= kHwRefPortMask) continue;  // its number would not fit the port field
        refs[produced++] = MakeInterfaceRef(deviceBase, portIndex + 1);
    }
    *count = produced;
}

void cHwSystemIF::GetInterfaceRef(uint32_t deviceRef, uint32_t* count, uint32_t* refs, cEnsStatus* status) {
    cTraceScope trace("GetInterfaceRef", __LINE__, status);
    trace.Add(deviceRef, "DeviceRef %x ");
    if (!Begin(deviceRef, status)) return;
    if (count == nullptr) {
        DmInternalError(status, kFileHwSystem, __LINE__);
        return;
    }
    trace.Add(*count, "Count %d ");
    nKELAPAL000::tMutexGuard guard(m_mutex);
    GetInterfaceRefLocked(deviceRef, count, refs, status);
    trace.Add(*count, "Count %d ");
}

// Works on the bits of the reference alone, so it takes no mutex and does not check that the
// session is open. An interface leads to its device, a device to its system, and a system
// reference is its own parent.
void cHwSystemIF::GetParentRef(uint32_t ref, uint32_t* parentRef, cEnsStatus* status) {
    if (status == nullptr || status->IsFatal()) return;
    if (parentRef == nullptr) {
        DmInternalError(status, kFileHwSystem, __LINE__);
        return;
    }
    if (!Begin(ref, status)) return;
    const tHwReference decoded = tHwReference::Decode(ref);
    if (decoded.port != 0) {
        *parentRef = ref & ~kHwRefPortMask;
    } else if (decoded.device != 0) {
        *parentRef = MakeSystemRef(decoded.session);  // device and manager bits cleared
    } else {
        *parentRef = ref;
    }
}

// Answers or translates four properties itself and forwards the others by class. The four are
// compared first because their class bits would otherwise send them to a manager. From Begin
// onwards the returned size starts at 0 and is reported on errors too.
void cHwSystemIF::GetProperty(uint32_t ref, uint32_t propertyId, uint32_t size, void* buffer, uint32_t* returnedSize,
                              cEnsStatus* status) {
    cTraceScope trace("GetProperty", __LINE__, status);
    trace.Add(ref, "Ref %x ");
    trace.Add(propertyId, "PropertyId %x ");
    trace.Add(size, "Size %d ");
    if (!Begin(ref, status)) return;
    uint32_t returned = 0;
    try {
        const tHwReference decoded = tHwReference::Decode(ref);
        nKELAPAL000::tMutexGuard guard(m_mutex);
        // Comes straight from the reference and needs no open session; a system or device
        // reference gives 0.
        if (propertyId == kPropPortNumber) {
            const uint32_t port = decoded.port;
            // A missing or short buffer is not an error: nothing is copied, but the size of 4 is
            // still reported, so a caller can ask for it first. The byte copy also allows an
            // unaligned buffer.
            if (size >= sizeof port && buffer != nullptr) std::memcpy(buffer, &port, sizeof port);
            returned = sizeof port;
        } else if (propertyId == kPropSystemDeviceCount) {
            const tSystemInfoList* list = m_sessions[decoded.session].get();
            if (list == nullptr) {
                DmError(status, kFileHwSystem, __LINE__, kelvornErrInvalidReference);
            } else {
                const uint32_t devices = CountDevicesLocked(*list);
                if (size >= sizeof devices && buffer != nullptr) std::memcpy(buffer, &devices, sizeof devices);
                returned = sizeof devices;
            }
        } else if (propertyId == kPropSystemDeviceList || propertyId == kPropDevicePortList) {
            // Through an aligned scratch array: the caller's buffer may be unaligned.
            uint32_t count = size / 4;
            // Bytes beyond a multiple of four are ignored, so a size of 10 makes room for 2
            // entries. The size comes from the caller, and a failed allocation ends in the handler
            // below.
            std::vector<uint32_t> refs(buffer != nullptr ? count : 0);
            uint32_t* target = buffer != nullptr ? refs.data() : nullptr;
            if (propertyId == kPropSystemDeviceList) {
                GetDeviceRefLocked(ref, &count, target, status);
            } else {
                GetInterfaceRefLocked(ref, &count, target, status);
            }
            // The helper has replaced count with the number of entries produced, so only those are
            // copied.
            if (buffer != nullptr && status->IsNonFatal()) std::memcpy(buffer, refs.data(), count * 4u);
            returned = count * 4u;
        } else {
            const uint32_t propertyClass = PropertyClass(propertyId);
            if (propertyClass == kPropClassSystem) {
                // Property reads report a bad manager index with its own code, where the other
                // operations report an invalid reference.
                iHwSysInfoEnsIF* manager =
                    ResolveManager(ref, tNeed::kSystem, kelvornErrInvalidManagerIndex, status);
                if (manager != nullptr) manager->GetSystemProperty(propertyId, size, buffer, &returned, status);
            } else if (propertyClass == kPropClassDevice) {
                iHwSysInfoEnsIF* manager =
                    ResolveManager(ref, tNeed::kDevice, kelvornErrInvalidManagerIndex, status);
                if (manager != nullptr) {
                    manager->GetDeviceProperty(decoded.device - 1, propertyId, size, buffer, &returned, status);
                }
            } else if (propertyClass == kPropClassPort) {
                iHwSysInfoEnsIF* manager =
                    ResolveManager(ref, tNeed::kInterface, kelvornErrInvalidManagerIndex, status);
                if (manager != nullptr) {
                    manager->GetPortProperty(decoded.device - 1, decoded.port - 1, propertyId, size, buffer,
                                             &returned, status);
                }
            } else {
                DmError(status, kFileHwSystem, __LINE__, kelvornPropertyClassNotHandled);
            }
        }
    } catch (...) {
        StoreCurrentException(status, kFileHwSystem, __LINE__);
    }
    // The size is optional for the caller. When Begin refuses the call, this point is not reached
    // and the variable keeps its old value.
    if (returnedSize != nullptr) *returnedSize = returned;
    trace.Add(returned, "ReturnedSize %d ");
}

// Writes reach only the device and port classes; a system property such as class 0xE1 is refused
// before the mutex is taken.
void cHwSystemIF::SetProperty(uint32_t ref, uint32_t propertyId, uint32_t size, const void* buffer,
                              cEnsStatus* status) {
    cTraceScope trace("SetProperty", __LINE__, status);
    trace.Add(ref, "Ref %x ");
    trace.Add(propertyId, "PropertyId %x ");
    trace.Add(size, "Size %d ");
    if (!Begin(ref, status)) return;
    const uint32_t propertyClass = PropertyClass(propertyId);
    if (propertyClass != kPropClassDevice && propertyClass != kPropClassPort) {
        DmError(status, kFileHwSystem, __LINE__, kelvornPropertyClassNotHandled);
        return;
    }
    const tHwReference decoded = tHwReference::Decode(ref);
    nKELAPAL000::tMutexGuard guard(m_mutex);
    if (propertyClass == kPropClassDevice) {
        iHwSysInfoEnsIF* manager = ResolveManager(ref, tNeed::kDevice, kelvornErrInvalidReference, status);
        if (manager != nullptr) manager->SetDeviceProperty(decoded.device - 1, propertyId, size, buffer, status);
    } else {
        // Port writes need a manager of the expected version, whereas device writes go to any
        // manager that resolves.
        iHwSysInfoEnsIF* manager = ResolveCheckedManager(ref, tNeed::kInterface, status);
        if (manager != nullptr) {
            manager->SetPortProperty(decoded.device - 1, decoded.port - 1, propertyId, size, buffer, status);
        }
    }
}

// Needs a full interface reference, because the manager is given both a device and a port index.
void cHwSystemIF::StartLedBlink(uint32_t interfaceRef, cEnsStatus* status) {
    cTraceScope trace("StartLedBlink", __LINE__, status);
    trace.Add(interfaceRef, "InterfaceRef %x ");
    if (!Begin(interfaceRef, status)) return;
    const tHwReference decoded = tHwReference::Decode(interfaceRef);
    nKELAPAL000::tMutexGuard guard(m_mutex);
    iHwSysInfoEnsIF* manager = ResolveManager(interfaceRef, tNeed::kInterface, kelvornErrInvalidReference, status);
    if (manager != nullptr) manager->StartLedBlink(decoded.device - 1, decoded.port - 1, status);
}

// Mirrors StartLedBlink and keeps no record of which ports are blinking; the manager receives the
// call either way.
void cHwSystemIF::StopLedBlink(uint32_t interfaceRef, cEnsStatus* status) {
    cTraceScope trace("StopLedBlink", __LINE__, status);
    trace.Add(interfaceRef, "InterfaceRef %x ");
    if (!Begin(interfaceRef, status)) return;
    const tHwReference decoded = tHwReference::Decode(interfaceRef);
    nKELAPAL000::tMutexGuard guard(m_mutex);
    iHwSysInfoEnsIF* manager = ResolveManager(interfaceRef, tNeed::kInterface, kelvornErrInvalidReference, status);
    if (manager != nullptr) manager->StopLedBlink(decoded.device - 1, decoded.port - 1, status);
}

// False can mean a refused reference or the manager's own answer, so the caller must read the
// status to tell them apart. The mutex is released on return and is not held for the length of the
// test session.
bool cHwSystemIF::StartSelfTestSession(uint32_t deviceRef, cEnsStatus* status) {
    cTraceScope trace("StartSelfTestSession", __LINE__, status);
    trace.Add(deviceRef, "DeviceRef %x ");
    if (!Begin(deviceRef, status)) return false;
    nKELAPAL000::tMutexGuard guard(m_mutex);
    iHwSysInfoEnsIF* manager = ResolveManager(deviceRef, tNeed::kDevice, kelvornErrInvalidReference, status);
    if (manager == nullptr) return false;
    return manager->BeginTest(tHwReference::Decode(deviceRef).device - 1, status);
}

// The manager's test step runs under the mutex, so other operations on this object wait until it
// returns.
void cHwSystemIF::ProgressSelfTest(uint32_t deviceRef, uint32_t* percent, cEnsStatus* status) {
    cTraceScope trace("ProgressSelfTest", __LINE__, status);
    trace.Add(deviceRef, "DeviceRef %x ");
    if (!Begin(deviceRef, status)) return;
    if (percent == nullptr) {
        DmInternalError(status, kFileHwSystem, __LINE__);
        return;
    }
    nKELAPAL000::tMutexGuard guard(m_mutex);
    iHwSysInfoEnsIF* manager = ResolveManager(deviceRef, tNeed::kDevice, kelvornErrInvalidReference, status);
    if (manager != nullptr) manager->TestDevice(tHwReference::Decode(deviceRef).device - 1, percent, status);
    trace.Add(*percent, "Percent %d ");
}

bool cHwSystemIF::StopSelfTestSession(uint32_t deviceRef, cEnsStatus* status) {
    cTraceScope trace("StopSelfTestSession", __LINE__, status);
    trace.Add(deviceRef, "DeviceRef %x ");
    if (!Begin(deviceRef, status)) return false;
    nKELAPAL000::tMutexGuard guard(m_mutex);
    iHwSysInfoEnsIF* manager = ResolveManager(deviceRef, tNeed::kDevice, kelvornErrInvalidReference, status);
    if (manager == nullptr) return false;
    // The manager starts from a clean status, and its outcome is merged afterwards. The test
    // result is returned even when that merged status is an error.
    cEnsStatus managerStatus;
    const bool passed = manager->EndTest(tHwReference::Decode(deviceRef).device - 1, &managerStatus);
    status->Merge(managerStatus);
    return passed;
}

// The path goes to the manager as given. Unlike LoadFPGAfromImage, this call does not require a
// particular interface version.
void cHwSystemIF::LoadFPGA(uint32_t deviceRef, const char* imagePath, cEnsStatus* status) {
    if (!Begin(deviceRef, status)) return;
    nKELAPAL000::tMutexGuard guard(m_mutex);
    iHwSysInfoEnsIF* manager = ResolveManager(deviceRef, tNeed::kDevice, kelvornErrInvalidReference, status);
    if (manager != nullptr) manager->LoadFpga(tHwReference::Decode(deviceRef).device - 1, imagePath, status);
}

// Needs the version check, as do the register, packet and reset calls that follow. The image is
// handed on by pointer and size without being read here.
void cHwSystemIF::LoadFPGAfromImage(uint32_t deviceRef, const void* image, uint32_t size, cEnsStatus* status) {
    if (!Begin(deviceRef, status)) return;
    nKELAPAL000::tMutexGuard guard(m_mutex);
    iHwSysInfoEnsIF* manager = ResolveCheckedManager(deviceRef, tNeed::kDevice, status);
    if (manager != nullptr) {
        manager->LoadFpgaFromImage(tHwReference::Decode(deviceRef).device - 1, image, size, status);
    }
}

// When the call is refused before it reaches the manager, *value stays as the caller left it.
void cHwSystemIF::AvalonRegRead(uint32_t deviceRef, uint32_t a, uint32_t b, uint32_t* value, cEnsStatus* status) {
    if (!Begin(deviceRef, status)) return;
    nKELAPAL000::tMutexGuard guard(m_mutex);
    iHwSysInfoEnsIF* manager = ResolveCheckedManager(deviceRef, tNeed::kDevice, status);
    if (manager != nullptr) manager->ReadRegister(tHwReference::Decode(deviceRef).device - 1, a, b, value, status);
}

void cHwSystemIF::AvalonRegWrite(uint32_t deviceRef, uint32_t a, uint32_t b, uint32_t value, cEnsStatus* status) {
    if (!Begin(deviceRef, status)) return;
    nKELAPAL000::tMutexGuard guard(m_mutex);
    iHwSysInfoEnsIF* manager = ResolveCheckedManager(deviceRef, tNeed::kDevice, status);
    if (manager != nullptr) manager->WriteRegister(tHwReference::Decode(deviceRef).device - 1, a, b, value, status);
}

// The arguments are handed on unchanged and in order. As the mutex covers the whole call, packets
// sent through this object by different threads go out one after the other.
void cHwSystemIF::PacketWrite(uint32_t deviceRef, uint32_t a, uint32_t b, uint32_t c, uint8_t d, uint32_t length,
                              const void* data, cEnsStatus* status) {
    if (!Begin(deviceRef, status)) return;
    nKELAPAL000::tMutexGuard guard(m_mutex);
    iHwSysInfoEnsIF* manager = ResolveCheckedManager(deviceRef, tNeed::kDevice, status);
    if (manager != nullptr) {
        manager->WritePacket(tHwReference::Decode(deviceRef).device - 1, a, b, c, d, length, data, status);
    }
}

// Leaves the session list untouched, so existing reference values still resolve afterwards. The
// manager works on its own status, as in StopSelfTestSession.
void cHwSystemIF::ResetDevice(uint32_t deviceRef, cEnsStatus* status) {
    if (!Begin(deviceRef, status)) return;
    nKELAPAL000::tMutexGuard guard(m_mutex);
    iHwSysInfoEnsIF* manager = ResolveCheckedManager(deviceRef, tNeed::kDevice, status);
    if (manager == nullptr) return;
    cEnsStatus managerStatus;
    manager->ResetDevice(tHwReference::Decode(deviceRef).device - 1, &managerStatus);
    status->Merge(managerStatus);
}

}  // namespace nVORNDM120
