/*
 * Keeps the table of devices found by scanning and hands out ports and system objects on them. A
 * port request takes the configuration link, turns the logical number into a serial and port
 * number, finds the slot with that serial, opens the device and starts its application; releasing
 * undoes these steps. Each scan has its own refresh number, and only devices stamped with the
 * current one can be looked up or opened. Slot indexes stay fixed because a removed device leaves
 * a null gap. Methods that hold the mutex call others that lock it again, so it must allow nested
 * locking by its owner.
 */
#include "hwmanager/core/registry/cDeviceRegistry.h"

#include <new>

#include "hwmanager/core/device/cDevice.h"
#include "hwmanager/core/device/cDevicePci.h"
#include "hwmanager/core/port/cDevPort.h"
#include "hwmanager/core/registry/cDeviceScan.h"
#include "hwmanager/core/system/cHwSystem.h"
#include "hwmanager/core/trace/cHwmTrace.h"

using namespace kelvrnhm;

namespace {

// The caller passes its own line, so the error names the check that failed rather than this
// helper. AcquireDevPortIF tests for this code when it looks for a refused device.
void NotFound(cEnsStatus& status, uint32_t line) {
  status.SetError(kComponent, kFileIdRegistry, line, kelvornErrInterfaceNotFound);
}

// "busType" tags of the kernel driver.
constexpr uint32_t kTagChassisModule = 1667522929;
constexpr uint32_t kTagControllerModule = 544369017;

}  // namespace

// An unlisted tag is not an error: deviceProducer traces it and still asks for a device with the
// unknown bus type.
uint32_t iDeviceProducer::BusTypeFromApalTag(uint32_t tag) const {
  switch (tag) {
    case kApalTagPci: return kBusTypePci;
    case kApalTagUsb: return kBusTypeUsb;
    case kTagChassisModule: return kBusTypeChassisModule;
    case kTagControllerModule: return kBusTypeControllerModule;
    default: return kBusTypeUnknown;
  }
}

cDeviceRegistry::cDeviceRegistry(const iBoardCatalog& catalog, const char* interfaceName,
                                 std::unique_ptr<iDeviceProducer> producer)
    : m_mutex(m_mutexStatus),
      m_link(catalog),
      m_interfaceName(interfaceName != nullptr ? interfaceName : ""),
      m_producer(std::move(producer)) {
  // A null producer gets the basic one, so later code can use m_producer without a check.
  if (!m_producer) m_producer = std::make_unique<cBasicDeviceProducer>();
  // A constructor cannot return a failure, so it is kept in m_status, which the acquiring and
  // scanning methods merge and test before they touch the table.
  if (m_mutexStatus.IsFatal() || !m_mutex.IsCreated())
    m_status.SetSystemError(kComponent, kFileIdRegistry, __LINE__, kelapalerr_softwareFaultAPALInternalUseOnly);
}

cDeviceRegistry::~cDeviceRegistry() {
  // Not under the mutex: the producer may wait for another thread that is
  // about to take it.
  m_producer->Shutdown();
  // Devices are deleted whatever their open count, so ports and system objects must have been
  // released before the registry goes.
  nKELAPAL000::tMutexGuard guard(m_mutex);
  for (cDevice*& device : m_slots) {
    delete device;
    device = nullptr;
  }
  m_slots.clear();
}

// Returns null for an index out of range and for an empty slot. The device is not counted as open,
// so a later scan may delete it while the caller still holds the pointer.
cDevice* cDeviceRegistry::GetDevice(int32_t index) {
  nKELAPAL000::tMutexGuard guard(m_mutex);
  if (index < 0 || static_cast<size_t>(index) >= m_slots.size()) return nullptr;
  return m_slots[index];
}

// On success the caller owes one ReleaseDevPortIF, which gives back both the open device and the
// link. On failure the link is already given back here and `*port` is null.
bool cDeviceRegistry::AcquireDevPortIF(uint32_t protocol, uint32_t logicalNumber, uint32_t firmwareConfigId,
                                       const char* imageFolder, const char* modulePath, bool rescan,
                                       cDevPort** port, cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdRegistry, __LINE__, "AcquireDevPortIF");
  trace.Signed(static_cast<int32_t>(protocol), "a_Protocol %d ");
  trace.Signed(static_cast<int32_t>(logicalNumber), "a_LogicalNum %d ");
  // Cleared before the first early return, so a failed call never leaves an old pointer behind.
  if (port != nullptr) *port = nullptr;
  status.Merge(m_status);
  if (status.IsFatal()) return false;
  if (port == nullptr) {
    InternalError<kFileIdRegistry>(status, __LINE__);
    return false;
  }
  if (!m_link.Acquire(modulePath, imageFolder, status)) return false;
  // A separate status keeps a failed first lookup out of `status`, as the rescan may still find
  // the port.
  cEnsStatus lookup;
  cDevPort* found = nullptr;
  if (!getDevPort(protocol, logicalNumber, firmwareConfigId, &found, lookup) && rescan) {
    // UpdateHardware returns at once on a fatal status, so the first error must go before the
    // rescan. An error of the rescan itself stays in `lookup` and makes the second attempt fail
    // with it.
    lookup.Clear();
    UpdateHardware(lookup);
    getDevPort(protocol, logicalNumber, firmwareConfigId, &found, lookup);
  }
  // The port may be on a device that was refused: say why, not "not found".
  if (lookup.GetCode() == kelvornErrInterfaceNotFound) {
    nKELAPAL000::tMutexGuard guard(m_mutex);
    if (m_refusedStatus.IsFatal()) lookup = m_refusedStatus;
  }
  status.Merge(lookup);
  if (status.IsFatal() || found == nullptr) {
    if (status.IsNonFatal()) InternalError<kFileIdRegistry>(status, __LINE__);
    // Release gets a fresh status so that it does not start with the failure already held in
    // `status`.
    cEnsStatus release;
    m_link.Release(release);
    status.Merge(release);
    return false;
  }
  *port = found;
  trace.Pointer(found, "a_pDevPortIF %p ");
  return true;
}

bool cDeviceRegistry::AcquireHwSysInfoIF(const char* imageFolder, const char* modulePath, cHwSystem** object,
                                         cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdRegistry, __LINE__, "AcquireHwSysInfoIF");
  if (object != nullptr) *object = nullptr;
  status.Merge(m_status);
  if (status.IsFatal()) return false;
  if (object == nullptr) {
    InternalError<kFileIdRegistry>(status, __LINE__);
    return false;
  }
  if (!m_link.Acquire(modulePath, imageFolder, status)) return false;
  // The allocation gives null instead of throwing, and the constructor reports through `status`,
  // so both are checked. The object receives this registry's pointer and must be released before
  // the registry is destroyed.
  cHwSystem* system = new (std::nothrow) cHwSystem(this, status);
  if (system == nullptr) InternalError<kFileIdRegistry>(status, __LINE__);
  if (status.IsFatal()) {
    delete system;
    cEnsStatus release;
    m_link.Release(release);
    status.Merge(release);
    return false;
  }
  *object = system;
  return true;
}

void cDeviceRegistry::ReleaseDevPortIF(iDevPortEnsIF* port, cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdRegistry, __LINE__, "ReleaseDevPortIF");
  trace.Pointer(port, "a_pDevPortIF %p ");
  // There is nothing to give back here: with a fatal m_status, AcquireDevPortIF returned before it
  // took the link.
  if (m_status.IsFatal()) {
    status.Merge(m_status);
    return;
  }
  nKELAPAL000::tMutexGuard guard(m_mutex);
  // Port errors are collected apart, so they are not yet in `status` when the link is released.
  // The link is released even for a null port or an empty slot.
  cEnsStatus local;
  if (port == nullptr) {
    InternalError<kFileIdRegistry>(local, __LINE__);
  } else {
    auto* devPort = static_cast<cDevPort*>(port);
    // The index is read first, so CloseDevice need not touch the port after ClearApplication. The
    // two calls undo InitApplication and OpenDevice in reverse order.
    const int32_t index = devPort->GetDeviceIndex();
    if (index >= 0 && static_cast<size_t>(index) < m_slots.size() && m_slots[index] != nullptr) {
      m_slots[index]->ClearApplication(devPort, local);
      CloseDevice(index, local);
    }
  }
  m_link.Release(status);
  status.Merge(local);
}

void cDeviceRegistry::ReleaseHwSysInfoIF(cHwSystem* object, cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdRegistry, __LINE__, "ReleaseHwSysInfoIF");
  trace.Pointer(object, "a_pHwSysInfoIF %p ");
  if (object == nullptr)
    InternalError<kFileIdRegistry>(status, __LINE__);
  else
    delete object;
  m_link.Release(status);
}

void cDeviceRegistry::UpdateHardware(cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdRegistry, __LINE__, "UpdateHardware");
  status.Merge(m_status);
  if (status.IsFatal()) return;
  nKELAPAL000::tMutexGuard guard(m_mutex);
  if (m_rescan) {
    ScanDeviceInterfaces(m_interfaceName.c_str(), status);
  } else {
    // Without rescanning, each device is matched against its own name and refresh number. The
    // current number does not advance, so no device becomes stale here.
    for (cDevice* device : m_slots) {
      if (device != nullptr) device->MatchScanEntry(device->GetDeviceName(), device->GetRefreshNumber());
    }
  }
  trace.Signed(static_cast<int32_t>(m_slots.size()), "Total device %d ");
}

bool cDeviceRegistry::getDevPort(uint32_t protocol, uint32_t logicalNumber, uint32_t firmwareConfigId,
                                 cDevPort** port, cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdRegistry, __LINE__, "getDevPort");
  trace.Signed(static_cast<int32_t>(protocol), "a_Protocol %d ");
  trace.Signed(static_cast<int32_t>(logicalNumber), "a_LogicalNum %d ");
  if (port != nullptr) *port = nullptr;
  int32_t deviceIndex = -1;
  int32_t portIndex = -1;
  if (!LookUpPort(protocol, logicalNumber, &deviceIndex, &portIndex, status)) return false;
  // The lock was not held since LookUpPort returned, so a scan may have run in between; OpenDevice
  // therefore checks the index and refresh number again.
  nKELAPAL000::tMutexGuard guard(m_mutex);
  cDevice* device = nullptr;
  if (!OpenDevice(deviceIndex, &device, status, true) || device == nullptr) {
    if (status.IsNonFatal()) NotFound(status, __LINE__);
    return false;
  }
  if (!device->InitApplication(portIndex, firmwareConfigId, port, status, true, true)) {
    // The device was counted as open above, so a failed start must close it again. The separate
    // status keeps that result away from the original error.
    cEnsStatus closeStatus;
    CloseDevice(deviceIndex, closeStatus);
    if (status.IsNonFatal()) InternalError<kFileIdRegistry>(status, __LINE__);
    return false;
  }
  return true;
}

bool cDeviceRegistry::LookUpPort(uint32_t protocol, uint32_t logicalNumber, int32_t* deviceIndex,
                                 int32_t* portIndex, cEnsStatus& status) {
  uint32_t portNumber = 0;
  uint32_t serialNumber = 0;
  m_link.GetPortOfNumber(protocol, logicalNumber, &portNumber, &serialNumber, status);
  // Port numbers in the configuration start at 1 and indexes at 0, so port 2 becomes index 1. The
  // check stops a 0 from becoming index -1.
  if (status.IsNonFatal() && (portNumber < 1 || portNumber > kMaxPorts)) InternalError<kFileIdRegistry>(status, __LINE__);
  if (status.IsNonFatal()) {
    *portIndex = static_cast<int32_t>(portNumber) - 1;
    nKELAPAL000::tMutexGuard guard(m_mutex);
    // The result is not needed, because a miss makes `status` fatal and the test below catches it.
    FindDeviceByKey(serialNumber, deviceIndex, status);
  }
  if (status.IsFatal()) return false;
  return true;
}

bool cDeviceRegistry::FindDeviceByKey(uint32_t serialNumber, int32_t* index, cEnsStatus& status) {
  nKELAPAL000::tMutexGuard guard(m_mutex);
  for (size_t slot = 0; slot < m_slots.size(); ++slot) {
    const cDevice* device = m_slots[slot];
    // A device that stays in the table only because it is still open has an older refresh number
    // and is passed over: with the current number at 5, one stamped 4 does not match even if its
    // serial does.
    if (device != nullptr && device->GetRefreshNumber() == static_cast<uint32_t>(m_refreshNumber) &&
        device->GetSerialNumber() == serialNumber) {
      *index = static_cast<int32_t>(slot);
      return true;
    }
  }
  NotFound(status, __LINE__);
  return false;
}

// The result, not `status`, tells whether the open was counted; the caller owes a CloseDevice
// exactly when it is true.
bool cDeviceRegistry::OpenDevice(int32_t index, cDevice** device, cEnsStatus& status, bool liveOnly) {
  if (device != nullptr) *device = nullptr;
  status.Merge(m_status);
  if (status.IsFatal()) return false;
  nKELAPAL000::tMutexGuard guard(m_mutex);
  if (index < 0 || static_cast<size_t>(index) >= m_slots.size() || m_slots[index] == nullptr) {
    InternalError<kFileIdRegistry>(status, __LINE__);
    return false;
  }
  cDevice* slot = m_slots[index];
  if (slot->GetRefreshNumber() != static_cast<uint32_t>(m_refreshNumber)) {
    NotFound(status, __LINE__);
    return false;
  }
  const bool counted = slot->Open(liveOnly, status);
  if (counted) {
    if (device != nullptr) *device = slot;
    ++m_openCount;
  }
  return counted;
}

// Unlike OpenDevice it does not compare refresh numbers, because a device that has vanished since
// must still be closed by its users.
void cDeviceRegistry::CloseDevice(int32_t index, cEnsStatus& status) {
  if (m_status.IsFatal()) {
    status.Merge(m_status);
    return;
  }
  nKELAPAL000::tMutexGuard guard(m_mutex);
  if (index < 0 || static_cast<size_t>(index) >= m_slots.size() || m_slots[index] == nullptr) {
    InternalError<kFileIdRegistry>(status, __LINE__);
    return;
  }
  // Reaching zero opens does not delete the device; PruneStaleDevices does that after a later scan
  // if the device is stale.
  m_slots[index]->Close();
  if (m_openCount > 0) --m_openCount;
}

// Counts slots, including empty ones, so it is the upper bound for GetDevice indexes: three slots
// with one gap give 3.
uint32_t cDeviceRegistry::GetDeviceCount() {
  if (m_status.IsFatal()) return 0;
  nKELAPAL000::tMutexGuard guard(m_mutex);
  return static_cast<uint32_t>(m_slots.size());
}

// Takes ownership of `device` on every path: it is either stored or deleted, so the caller must
// not use the pointer afterwards.
void cDeviceRegistry::RegisterDevice(cDevice* device, uint32_t refreshNumber, cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdRegistry, __LINE__, "RegisterDevice");
  trace.Pointer(device, "Register new device ptr %x");
  if (m_status.IsFatal()) {
    status.Merge(m_status);
    delete device;
    return;
  }
  if (device == nullptr) {
    InternalError<kFileIdRegistry>(status, __LINE__);
    return;
  }
  trace.Unsigned(device->GetSerialNumber(), "serialNum %x");
  trace.Unsigned(device->GetHardwareId(), "PID %x");
  nKELAPAL000::tMutexGuard guard(m_mutex);
  size_t emptySlot = m_slots.size();
  for (size_t slot = 0; slot < m_slots.size(); ++slot) {
    cDevice* existing = m_slots[slot];
    if (existing == nullptr) {
      // Only the first gap is remembered and the search goes on, because the same device may sit
      // further back. With slots A, empty, B, a second sighting of B reuses slot 2 and leaves slot
      // 1 alone.
      if (emptySlot == m_slots.size()) emptySlot = slot;
      continue;
    }
    if (existing->IsSameDevice(*device) && existing->MatchScanEntry(device->GetDeviceName(), refreshNumber)) {
      // The scan cleared m_refusedStatus, so a denial stored in the existing device has to be
      // noted again. The status is empty because nothing is instantiated on this path.
      NoteRefusal(*existing, cEnsStatus());
      delete device;
      trace.Unsigned(static_cast<uint32_t>(slot), "reuse the existing device at index %u");
      return;
    }
  }
  // The size serves as the mark for no gap. It is also the index of the element about to be
  // appended: with three slots, the new device gets index 3.
  if (emptySlot == m_slots.size()) {
    try {
      // Capacity doubles when full, for example from 4 to 8. After the reserve, push_back needs no
      // memory.
      if (m_slots.size() == m_slots.capacity()) m_slots.reserve(m_slots.empty() ? 1 : m_slots.size() * 2);
      m_slots.push_back(nullptr);
    } catch (const std::bad_alloc&) {
      InternalError<kFileIdRegistry>(status, __LINE__);
      delete device;
      return;
    }
    trace.Unsigned(static_cast<uint32_t>(emptySlot), "add device at end %u");
  } else {
    trace.Unsigned(static_cast<uint32_t>(emptySlot), "add device at index %u");
  }
  // The device is stored even if this sets an error, so a refused board still occupies a slot.
  device->Instantiate(refreshNumber, static_cast<int32_t>(emptySlot), status);
  NoteRefusal(*device, status);
  m_slots[emptySlot] = device;
}

// Other errors leave m_refusedStatus as it was, and a later refusal replaces an earlier one.
void cDeviceRegistry::NoteRefusal(const cDevice& device, const cEnsStatus& status) {
  if (status.GetCode() == kelvornErrUntrustedFile)
    m_refusedStatus = status;
  else if (device.GetUnlistedDenial().IsFatal())
    m_refusedStatus = device.GetUnlistedDenial();
}

uint32_t cDeviceRegistry::ScanDeviceInterfaces(const char* interfaceName, cEnsStatus& status) {
  status.Merge(m_status);
  if (status.IsFatal()) return 0;
  nKELAPAL000::tMutexGuard guard(m_mutex);
  // With rescanning off, the caller gets the count of the last scan.
  if (!m_rescan) return m_seenCount;
  // Advanced before the entries are read, so devices seen now get the new number and missing ones
  // keep the old. Going from 4 to 5, an unplugged device stays at 4.
  ++m_refreshNumber;
  m_seenCount = 0;
  m_refusedStatus.Clear();
  cDeviceScan scan(static_cast<uint32_t>(m_refreshNumber), this);
  {
    nKELAPAL000::tStatus platform;
    nKELAPAL000::tDeviceInterfaceIterator entries(interfaceName, platform);
    for (; !entries.isDone(); entries.next()) {
      // Fresh for each entry, so one failing board does not stop the rest from being registered.
      cEnsStatus entryStatus;
      cDevice* device = deviceProducer(entries, entryStatus);
      if (device != nullptr) RegisterDevice(device, scan.GetRefreshNumber(), entryStatus);
    }
  }
  return PruneStaleDevices();
}

// Clears slots instead of erasing them, because ports refer to their device by index. If B
// disappears from A, B, C while closed, C keeps index 2 and the count is 2. If B is still open it
// stays, uncounted.
uint32_t cDeviceRegistry::PruneStaleDevices() {
  m_seenCount = 0;
  for (cDevice*& device : m_slots) {
    if (device == nullptr) continue;
    if (device->GetRefreshNumber() == static_cast<uint32_t>(m_refreshNumber)) {
      ++m_seenCount;
    } else if (device->GetOpenCount() == 0) {
      delete device;
      device = nullptr;
    }
  }
  return m_seenCount;
}

cDevice* cDeviceRegistry::deviceProducer(nKELAPAL000::tDeviceInterfaceIterator& entry, cEnsStatus& status) {
  cHwmTrace trace(status, kFileIdDeviceProducer, __LINE__, "deviceProducer");
  uint32_t tag = 0;
  cDeviceScan::queryHelper(entry, cDeviceScan::tPropertyFolder::kBus, "busType", &tag, sizeof tag, status);
  // An entry whose bus type cannot be read yields no device, and the scan moves on to the next.
  if (status.IsFatal()) return nullptr;
  trace.Unsigned(tag, "apalBusType %x ");
  const uint32_t busType = m_producer->BusTypeFromApalTag(tag);
  if (busType == kBusTypeUnknown) trace.Unsigned(tag, "Unknown Bus, with zovuraBusType %x ");
  nKELAPAL000::tMutexGuard guard(m_mutex);
  return m_producer->Produce(*this, entry, busType, static_cast<uint32_t>(m_refreshNumber), status);
}

// Null means that memory ran out. Constructor errors arrive in `status` along with a valid
// pointer, so the caller must still take over the device.
cDevice* cBasicDeviceProducer::Produce(cDeviceRegistry& registry, nKELAPAL000::tDeviceInterfaceIterator& entry,
                                       uint32_t busType, uint32_t refreshNumber, cEnsStatus& status) {
  try {
    if (busType == kBusTypePci) return new cDevicePci(entry, busType, refreshNumber, &registry.GetConfigLink(), status);
    return new cDevice(entry, busType, refreshNumber, &registry.GetConfigLink(), status);
  } catch (const std::bad_alloc&) {
    status.SetInternalError(kComponent, kFileIdDeviceProducer, __LINE__);
    return nullptr;
  }
}
