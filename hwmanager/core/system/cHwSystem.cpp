/*
 * Opens the registered devices once, in the constructor, and from then on serves calls by position
 * in m_devices. A call first resolves its reference through CheckDeviceRef or CheckPlainRef, then
 * answers from the list or passes the work to the device with the caller's status. Actions on the
 * hardware need a usable entry, while property calls accept any entry holding a device. BeginTest
 * and EndTest share the entry's testBegun flag, so they belong together in that order. The
 * registry must outlive the object, because the destructor closes the devices through it.
 */
#include "hwmanager/core/system/cHwSystem.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "hwmanager/core/device/cDevice.h"
#include "hwmanager/core/entry/HwmBuild.h"
#include "hwmanager/core/hwmIds.h"
#include "hwmanager/core/image/cImageFile.h"
#include "hwmanager/core/registry/cDeviceRegistry.h"

using namespace kelvrnhm;

namespace {

// The caller's status, or a scratch word when it passed none.
class cStatusRef {
 public:
  // Both branches are lvalues of one type, so the reference binds to the caller's object itself
  // and errors reach the caller without copying back.
  explicit cStatusRef(cEnsStatus* status) : m_status(status != nullptr ? *status : m_scratch) {}
  operator cEnsStatus&() { return m_status; }
  cEnsStatus* operator->() { return &m_status; }

 private:
  cEnsStatus m_scratch;
  // May refer to m_scratch in the same object, so a copy would still point into the original; use
  // this class only as a local.
  cEnsStatus& m_status;
};

bool IsChassisOrExpress(uint32_t busKind) {
  return busKind == kBusKindModule || busKind == kBusKindPxiExpress || busKind == kBusKindPciExpress;
}

// Yields 0 when the device writes no value, so callers must look at status before they trust the
// result.
uint32_t BusKindOf(cDevice* device, cEnsStatus& status) {
  uint32_t busKind = 0;
  uint32_t size = 0;
  device->GetDeviceProperty(0, kPropBusKind, sizeof busKind, &busKind, &size, status);
  return busKind;
}

}  // namespace

// Failures are reported through status, not thrown, so the object is complete even then and its
// destructor still closes what was opened.
cHwSystem::cHwSystem(cDeviceRegistry* registry, cEnsStatus& status) : m_registry(registry) {
  if (status.IsFatal()) return;
  if (registry == nullptr) {
    InternalError<kFileIdSystemInfo>(status, __LINE__);
    return;
  }
  // The rescan has to come before the count is taken, or the loop would run over the previous set
  // of devices.
  registry->UpdateHardware(status);
  if (status.IsFatal()) return;
  const uint32_t count = registry->GetDeviceCount();
  for (uint32_t index = 0; index < count; ++index) {
    // Each device gets its own status: one that does not open is skipped without failing the
    // others or the constructor.
    cEnsStatus openStatus;
    cDevice* device = nullptr;
    // A skipped device leaves no gap, so references and registry indexes can differ. If index 1 of
    // 0, 1, 2 fails to open, reference 0 is index 0 and reference 1 is index 2.
    if (!registry->OpenDevice(static_cast<int32_t>(index), &device, openStatus, false)) continue;
    try {
      // Capacity grows 1, 2, 4, 8 and so on. Growing here means running out of memory shows before
      // the entry is added.
      if (m_devices.size() == m_devices.capacity()) m_devices.reserve(m_devices.empty() ? 1 : m_devices.size() * 2);
      // A device that opened with a fatal status is kept but marked unusable: its properties can
      // be queried, but CheckDeviceRef refuses it.
      m_devices.push_back({device, static_cast<int32_t>(index), openStatus.IsNonFatal(), false});
    } catch (const std::bad_alloc&) {
      // The device is not in the list yet, so the destructor would miss it and it must be closed
      // here. The separate status keeps the close result out of the error reported below.
      cEnsStatus ignored;
      registry->CloseDevice(static_cast<int32_t>(index), ignored);
      InternalError<kFileIdSystemInfo>(status, __LINE__);
      return;
    }
  }
}

cHwSystem::~cHwSystem() {
  for (const tEntry& entry : m_devices) {
    // Unusable entries are closed too, since they were opened as well.
    if (entry.device == nullptr || m_registry == nullptr) continue;
    cEnsStatus scratch;
    m_registry->CloseDevice(entry.registryIndex, scratch);
  }
  m_devices.clear();
}

uint32_t cHwSystem::GetDeviceCount() const {
  uint32_t count = 0;
  for (const tEntry& entry : m_devices) count += entry.device != nullptr ? 1 : 0;
  return count;
}

cDevice* cHwSystem::GetDevice(uint32_t deviceRef) const {
  return deviceRef < m_devices.size() ? m_devices[deviceRef].device : nullptr;
}

// A status that is already fatal gives null and stays as it is, so the first error is kept and the
// caller's operation is skipped.
cDevice* cHwSystem::CheckDeviceRef(uint32_t deviceRef, cEnsStatus& status) const {
  if (status.IsFatal()) return nullptr;
  if (deviceRef >= m_devices.size() || m_devices[deviceRef].device == nullptr || !m_devices[deviceRef].usable) {
    status.SetError(kComponent, kFileIdSystemInfo, __LINE__, kelvornErrInvalidReference);
    return nullptr;
  }
  return m_devices[deviceRef].device;
}

// Differs from CheckDeviceRef only in accepting entries whose open ended with a fatal status.
cDevice* cHwSystem::CheckPlainRef(uint32_t deviceRef, cEnsStatus& status) const {
  if (status.IsFatal()) return nullptr;
  if (deviceRef >= m_devices.size() || m_devices[deviceRef].device == nullptr) {
    status.SetError(kComponent, kFileIdSystemInfo, __LINE__, kelvornErrInvalidReference);
    return nullptr;
  }
  return m_devices[deviceRef].device;
}

void cHwSystem::GetSystemProperty(uint32_t propertyId, uint32_t size, void* buffer, uint32_t* returnedSize,
                                  cEnsStatus* statusPointer) {
  cStatusRef status(statusPointer);
  if (status->IsFatal()) return;
  if (propertyId == kPropSystemDeviceList) {
    // Only whole references are written: a size of 10 gives room for 2, and the returned size is
    // 8.
    const uint32_t room = size / 4;
    uint32_t written = 0;
    for (uint32_t ref = 0; ref < m_devices.size() && written < room; ++ref) {
      if (m_devices[ref].device == nullptr) continue;
      // The value stored is the position in m_devices, which is what the other calls take as
      // deviceRef. memcpy spares the caller any alignment rule.
      if (buffer != nullptr) std::memcpy(static_cast<uint8_t*>(buffer) + 4 * written, &ref, 4);
      ++written;
    }
    if (returnedSize != nullptr) *returnedSize = 4 * written;
  } else if (propertyId == kPropSystemDeviceCount) {
    if (buffer == nullptr || size < 4) {
      InternalError<kFileIdSystemInfo>(status, __LINE__);
      return;
    }
    const uint32_t count = GetDeviceCount();
    std::memcpy(buffer, &count, 4);
    if (returnedSize != nullptr) *returnedSize = 4;
  } else {
    status->SetError(kComponent, kFileIdSystemInfo, __LINE__, kelvornPropertyClassNotHandled);
  }
}

void cHwSystem::GetDeviceProperty(uint32_t deviceRef, uint32_t propertyId, uint32_t size, void* buffer,
                                  uint32_t* returnedSize, cEnsStatus* statusPointer) {
  cStatusRef status(statusPointer);
  cDevice* device = CheckPlainRef(deviceRef, status);
  if (device == nullptr) return;
  if (propertyId == kPropDevicePortList) {
    // The list is simply 0 to count - 1, cut to the buffer: with 2 ports and a size of 4, only
    // index 0 is written and 4 is returned.
    const uint32_t count = std::min(device->GetPortCount(), size / 4);
    for (uint32_t index = 0; buffer != nullptr && index < count; ++index)
      std::memcpy(static_cast<uint8_t*>(buffer) + 4 * index, &index, 4);
    if (returnedSize != nullptr) *returnedSize = 4 * count;
    status->Merge(device->GetStatus());
  } else if (propertyId == kPropFpgaImageVersion) {
    // The version comes from the image file the device names, not from the board. If the name or
    // the file cannot be had, buffer and returnedSize stay untouched.
    std::string path;
    device->GetVhdlImageName(path, status);
    cImageFile image;
    if (status->IsNonFatal() && image.OpenFile(path.c_str(), status)) {
      if (buffer == nullptr || size < 4) {
        InternalError<kFileIdSystemInfo>(status, __LINE__);
        return;
      }
      const uint32_t version = image.GetImageVersion();
      std::memcpy(buffer, &version, 4);
      if (returnedSize != nullptr) *returnedSize = 4;
    }
  } else {
    // The first argument is the port index, as GetPortProperty passes it; device-wide queries use
    // 0.
    device->GetDeviceProperty(0, propertyId, size, buffer, returnedSize, status);
  }
}

void cHwSystem::SetDeviceProperty(uint32_t deviceRef, uint32_t propertyId, uint32_t size, const void* buffer,
                                  cEnsStatus* statusPointer) {
  cStatusRef status(statusPointer);
  cDevice* device = CheckPlainRef(deviceRef, status);
  if (device == nullptr) return;
  // The packet time is applied to every chassis module in the list, whichever device was named,
  // though deviceRef must still resolve. Any other property goes to the named device alone.
  if (propertyId != kPropModulePacketTime) {
    device->SetDeviceProperty(0, propertyId, size, buffer, status);
    return;
  }
  for (const tEntry& entry : m_devices) {
    if (entry.device != nullptr && entry.device->GetBusType() == kBusTypeChassisModule)
      entry.device->SetDeviceProperty(0, propertyId, size, buffer, status);
  }
}

void cHwSystem::GetPortProperty(uint32_t deviceRef, uint32_t portIndex, uint32_t propertyId, uint32_t size,
                                void* buffer, uint32_t* returnedSize, cEnsStatus* statusPointer) {
  cStatusRef status(statusPointer);
  cDevice* device = CheckPlainRef(deviceRef, status);
  if (device == nullptr) return;
  const auto port = static_cast<int32_t>(portIndex);
  if (propertyId == kPropPortLogicalNumber) {
    if (buffer == nullptr || size <= 3) {
      InternalError<kFileIdSystemInfo>(status, __LINE__);
      return;
    }
    const int32_t number = device->GetPortStatus(port, status);
    // The buffer is written only on success, while returnedSize is set to 4 either way.
    if (status->IsNonFatal()) std::memcpy(buffer, &number, 4);
    if (returnedSize != nullptr) *returnedSize = 4;
  } else if (propertyId == kPropPortNumberIfTransceiver) {
    // Preset so that the caller reads -1 when the device supplies no number.
    int32_t number = -1;
    device->GetPortNumberIfTransceiver(port, &number, status);
    if (buffer != nullptr && size >= 4) std::memcpy(buffer, &number, 4);
    if (returnedSize != nullptr) *returnedSize = 4;
  } else {
    device->GetDeviceProperty(port, propertyId, size, buffer, returnedSize, status);
  }
}

void cHwSystem::SetPortProperty(uint32_t deviceRef, uint32_t portIndex, uint32_t propertyId, uint32_t size,
                                const void* buffer, cEnsStatus* statusPointer) {
  cStatusRef status(statusPointer);
  cDevice* device = CheckPlainRef(deviceRef, status);
  if (device != nullptr) device->SetPortProperty(static_cast<int32_t>(portIndex), propertyId, size, buffer, status);
}

void cHwSystem::StartLedBlink(uint32_t deviceRef, uint32_t portIndex, cEnsStatus* statusPointer) {
  cStatusRef status(statusPointer);
  cDevice* device = CheckDeviceRef(deviceRef, status);
  if (device == nullptr) return;
  // The device's FPGA image has to be in place before the LED can be driven, so a failed update
  // means no blinking.
  std::string path;
  device->GetVhdlImageName(path, status);
  if (status->IsNonFatal() && device->DeviceFpgaUpdate(path, status, false))
    device->LedBlink(static_cast<int32_t>(portIndex), true, status);
}

void cHwSystem::StopLedBlink(uint32_t deviceRef, uint32_t portIndex, cEnsStatus* statusPointer) {
  cStatusRef status(statusPointer);
  // A fresh status lets the stop go ahead even when the caller arrives with a fatal one, which
  // CheckDeviceRef would otherwise turn away. The result is merged afterwards.
  cEnsStatus fresh;
  if (cDevice* device = CheckDeviceRef(deviceRef, fresh))
    device->LedBlink(static_cast<int32_t>(portIndex), false, fresh);
  status->Merge(fresh);
}

bool cHwSystem::BeginTest(uint32_t deviceRef, cEnsStatus* statusPointer) {
  cStatusRef status(statusPointer);
  cDevice* device = CheckDeviceRef(deviceRef, status);
  if (device == nullptr) return false;
  const uint32_t busKind = BusKindOf(device, status);
  std::string path;
  device->GetVhdlImageName(path, status);
  device->BeginTest(status);
  // One check covers the bus kind, the image name and the device's own start.
  if (status->IsFatal()) return false;
  // The last argument is true only for boards that are neither modules nor Express, unlike in
  // LoadFpga, which passes true for just those kinds.
  if (!device->DeviceFpgaUpdate(path, status, !IsChassisOrExpress(busKind))) {
    // The device has already begun its test, so a failed image load has to end it again.
    device->EndTest(status);
    return false;
  }
  // Set only after the image is loaded; EndTest reports a pass only when it finds this flag.
  m_devices[deviceRef].testBegun = true;
  return true;
}

void cHwSystem::TestDevice(uint32_t deviceRef, uint32_t* percent, cEnsStatus* statusPointer) {
  cStatusRef status(statusPointer);
  if (cDevice* device = CheckDeviceRef(deviceRef, status)) device->TestDevice(percent, status);
}

bool cHwSystem::EndTest(uint32_t deviceRef, cEnsStatus* statusPointer) {
  cStatusRef status(statusPointer);
  // As in StopLedBlink, the test is ended whatever the caller's status holds. The verdict uses
  // this status alone, so an earlier error cannot fail the test.
  cEnsStatus fresh;
  bool begun = false;
  if (cDevice* device = CheckDeviceRef(deviceRef, fresh)) {
    device->EndTest(fresh);
    // Reading and clearing in one step means a second EndTest without a new BeginTest returns
    // false.
    begun = std::exchange(m_devices[deviceRef].testBegun, false);
  }
  status->Merge(fresh);
  // A test whose start failed never ran: it did not pass.
  return begun && fresh.IsNonFatal();
}

void cHwSystem::LoadFpga(uint32_t deviceRef, const char* imageName, cEnsStatus* statusPointer) {
  cStatusRef status(statusPointer);
  cDevice* device = CheckDeviceRef(deviceRef, status);
  if (device == nullptr) return;
  const uint32_t busKind = BusKindOf(device, status);
  if (status->IsFatal()) return;
  // Only the catalogue's image can be loaded, and only into boards that
  // take one on request.
  if (!IsChassisOrExpress(busKind) || (imageName != nullptr && imageName[0] != '\0')) {
    InternalError<kFileIdSystemInfo>(status, __LINE__);
    return;
  }
  std::string path;
  device->GetVhdlImageName(path, status);
  if (status->IsNonFatal()) device->DeviceFpgaUpdate(path, status, true);
}

void cHwSystem::LoadFpgaFromImage(uint32_t deviceRef, const void* image, uint32_t size, cEnsStatus* statusPointer) {
  cStatusRef status(statusPointer);
  cDevice* device = CheckDeviceRef(deviceRef, status);
  if (device == nullptr) return;
  const uint32_t busKind = BusKindOf(device, status);
  if (status->IsFatal()) return;
  // Narrower than LoadFpga: Express boards are refused here, and only the module kind takes an
  // image from memory.
  if (busKind != kBusKindModule) {
    InternalError<kFileIdSystemInfo>(status, __LINE__);
    return;
  }
  device->DeviceFpgaUpdateFromImage(image, size, status, true);
}

const char* cHwSystem::GetDeviceInterfaceName() { return CurrentHwmBuild().interfaceName; }

// When the reference is refused, value is left unwritten and the error is in status alone.
void cHwSystem::ReadRegister(uint32_t deviceRef, uint32_t a, uint32_t b, uint32_t* value, cEnsStatus* statusPointer) {
  cStatusRef status(statusPointer);
  if (cDevice* device = CheckDeviceRef(deviceRef, status)) device->ReadRegister(a, b, value, status);
}

void cHwSystem::WriteRegister(uint32_t deviceRef, uint32_t a, uint32_t b, uint32_t value,
                              cEnsStatus* statusPointer) {
  cStatusRef status(statusPointer);
  if (cDevice* device = CheckDeviceRef(deviceRef, status)) device->WriteRegister(a, b, value, status);
}

void cHwSystem::WritePacket(uint32_t deviceRef, uint32_t a, uint32_t b, uint32_t c, uint8_t d, uint32_t length,
                            const void* data, cEnsStatus* statusPointer) {
  cStatusRef status(statusPointer);
  if (cDevice* device = CheckDeviceRef(deviceRef, status)) device->WritePacket(a, b, c, d, length, data, status);
}

void cHwSystem::ResetDevice(uint32_t deviceRef, cEnsStatus* statusPointer) {
  cStatusRef status(statusPointer);
  // A reset is attempted even if the caller's status is already fatal, for the same reason as in
  // StopLedBlink.
  cEnsStatus fresh;
  if (cDevice* device = CheckDeviceRef(deviceRef, fresh)) device->ResetDevice(fresh);
  status->Merge(fresh);
}
