/*
 * Answers property queries for one chassis module, from driver properties read once at
 * construction and from the chassis routing service at query time. The constructor stores the
 * product category, which decides whether the PCI numbers of the chassis are read and whether bus
 * type and chassis name get their own answers here. GetDeviceProperty hands the id to a helper
 * that fills the caller's buffer; ids it does not know, or answers only for category 2, go on to
 * cDevice. The helpers that use the routing service first parse a GUID from m_deviceName and turn
 * platform codes into cEnsStatus errors.
 */
#include "hwmanager/canlin/device/cDeviceUbox.h"

#include <new>
#include <string>

#include "hwmanager/canlin/device/DeviceGuid.h"
#include "hwmanager/canlin/hwmCanLinIds.h"
#include "hwmanager/canlin/routing/RoutingService.h"
#include "hwmanager/canlin/routing/cUboxRouting.h"
#include "hwmanager/core/osdep/OsPath.h"
#include "hwmanager/core/platform/tSharedLibrary.h"
#include "hwmanager/core/trace/cHwmTrace.h"

namespace kelvrnhm_14_0 {

using namespace kelvrnhm;
using namespace kelvrnhm::canlin;

namespace {

// Largest value that fits the unsigned char arguments of FormatRboxLinkName.
constexpr uint32_t kMaxPciNumber = 255;

// The length handed on counts the terminating 0, so a text of 5 characters goes out as 6 bytes.
// `line` comes from the caller, so it identifies the query and not this shared helper.
void CopyText(const std::string& text, void* buffer, uint32_t bufferSize, uint32_t* size, cEnsStatus& status,
              uint32_t line) {
  cDevice::CopyPropertyValue(text.c_str(), static_cast<uint32_t>(text.size()) + 1, buffer, bufferSize, size, status,
                             line);
}

}  // namespace

cDeviceUbox::cDeviceUbox(nKELAPAL000::tDeviceInterfaceIterator& entry, uint32_t busType, uint32_t refreshNumber,
                         cHwConfigLink* link, cEnsStatus& status)
    : cDevice(entry, busType, refreshNumber, link, status) {
  cHwmTrace trace(m_status, kFileIdUboxDevice, __LINE__, "cDeviceUbox");
  // A wrong bus type is recorded without leaving the constructor; the object still comes into
  // being, and the caller learns of the error from the merge at the end.
  if (busType != kBusTypeChassisModule) m_status.SetInternalError(kComponent, kFileIdUboxDevice, __LINE__);
  const auto device = cDeviceScan::tPropertyFolder::kDevice;
  cDeviceScan::queryHelper(entry, device, "EnsChassisProductCategory", &m_productCategory, 4, m_status);
  cDeviceScan::queryHelper(entry, device, "EnsQseriesMinorRevision", m_minorRevision, kMinorRevisionSize, m_status);
  // The three PCI numbers are read only for category 2. For other categories they stay 0 and no
  // query here uses them.
  if (m_status.IsNonFatal() && m_productCategory == kChassisOnPciBus) {
    cDeviceScan::queryHelper(entry, device, "EnsChassisBusNumber", &m_chassisBusNumber, 4, m_status);
    cDeviceScan::queryHelper(entry, device, "EnsChassisDeviceNumber", &m_chassisDeviceNumber, 4, m_status);
    cDeviceScan::queryHelper(entry, device, "EnsChassisFunctionNumber", &m_chassisFunctionNumber, 4, m_status);
  }
  status.Merge(m_status);
}

cDeviceUbox::~cDeviceUbox() = default;

// Returns null when memory runs out, since the allocation does not throw.
std::unique_ptr<iDobRouting> cDeviceUbox::CreateRouting() {
  return std::unique_ptr<iDobRouting>(new (std::nothrow) cUboxRouting());
}

void cDeviceUbox::GetDeviceProperty(int32_t port, uint32_t propertyId, uint32_t bufferSize, void* buffer,
                                    uint32_t* size, cEnsStatus& status) {
  if (status.IsFatal()) return;
  switch (propertyId) {
    case kPropBusType:
      // The scan found this module under the chassis bus type, but with its chassis on a host PCI
      // bus it reports the controller module type instead.
      if (m_productCategory == kChassisOnPciBus) {
        const uint32_t busType = kBusTypeControllerModule;
        CopyPropertyValue(&busType, 4, buffer, bufferSize, size, status, __LINE__);
        return;
      }
      break;
    case kPropDeviceState:
      GetStateWithResetCheck(buffer, bufferSize, size, status);
      return;
    case kPropChassisName:
      if (m_productCategory == kChassisOnPciBus) {
        GetControllerLinkName(buffer, bufferSize, size, status);
        return;
      }
      break;
    case kPropStartTriggerTerminal:
      GetRouteTerminal(buffer, bufferSize, size, status);
      return;
    case kPropQseriesMinorRevision:
      CopyPropertyValue(m_minorRevision, kMinorRevisionSize, buffer, bufferSize, size, status, __LINE__);
      return;
    default:
      break;
  }
  cDevice::GetDeviceProperty(port, propertyId, bufferSize, buffer, size, status);
}

// Puts a pending reset into the status before the ordinary state query runs with that same status.
void cDeviceUbox::GetStateWithResetCheck(void* buffer, uint32_t bufferSize, uint32_t* size, cEnsStatus& status) {
  tDeviceGuid guid;
  if (!ReadDeviceGuid(m_deviceName, guid)) status.SetInternalError(kComponent, kFileIdUboxDevice, __LINE__);
  if (status.IsNonFatal()) {
    nKELAPAL000::tStatus platform;
    int32_t needsReset = 0;
    doesDeviceNeedReset(guid, &needsReset, platform);
    // The service can report a needed reset as a status code or through the flag, and both end in
    // the same error. The code is tested before the general failure branch, which would otherwise
    // turn -88705 into a plain system error.
    if (platform.code == kRoutingDeviceNeedsReset)
      status.SetError(kComponent, kFileIdUboxDevice, __LINE__, kelvornErrHwDeviceNeedsReset);
    else if (platform.IsFatal())
      status.SetSystemError(kComponent, kFileIdUboxDevice, __LINE__, static_cast<int32_t>(platform.code));
    else if (needsReset != 0)
      status.SetError(kComponent, kFileIdUboxDevice, __LINE__, kelvornErrHwDeviceNeedsReset);
  }
  GetStateWithFpgaAndDongleCheck(buffer, bufferSize, size, status);
}

void cDeviceUbox::GetControllerLinkName(void* buffer, uint32_t bufferSize, uint32_t* size, cEnsStatus& status) {
  // The numbers are 32 bits wide but are cast to 8 bits below. Without this check 256 would become
  // 0 and the name would be that of a different location.
  for (uint32_t number : {m_chassisFunctionNumber, m_chassisDeviceNumber, m_chassisBusNumber})
    if (number > kMaxPciNumber) status.SetInternalError(kComponent, kFileIdUboxDevice, __LINE__);
  if (status.IsFatal()) return;
  std::string name;
  try {
    nKELAPAL000::tStatus platform;
    nKELAPAL000::FormatRboxLinkName(static_cast<unsigned char>(m_chassisBusNumber),
                                    static_cast<unsigned char>(m_chassisDeviceNumber),
                                    static_cast<unsigned char>(m_chassisFunctionNumber), &name, platform);
    if (platform.IsFatal()) {
      status.SetSystemError(kComponent, kFileIdUboxDevice, __LINE__, static_cast<int32_t>(platform.code));
      return;
    }
  } catch (const std::bad_alloc&) {
    status.SetError(kComponent, kFileIdUboxDevice, __LINE__, kelvornErrOutOfMemory);
    return;
  }
  CopyText(name, buffer, bufferSize, size, status, __LINE__);
}

// Builds the text "/<chassis>/Slot<n>/Convert"; a chassis named "Chassis1" and slot 3 give
// "/Chassis1/Slot3/Convert".
void cDeviceUbox::GetRouteTerminal(void* buffer, uint32_t bufferSize, uint32_t* size, cEnsStatus& status) {
  tDeviceGuid guid;
  if (m_deviceName.empty() || !ReadDeviceGuid(m_deviceName, guid)) {
    status.SetInternalError(kComponent, kFileIdRouteTerminal, __LINE__);
    return;
  }
  try {
    using kel::vbx::WideString;
    WideString chassis;
    nKELAPAL000::tStatus platform;
    getDeviceNameByGUID(guid, chassis, platform);
    // Lack of memory inside the binding arrives as a code, so it is thrown here to share the
    // handler below with failed string allocations.
    if (platform.code == kelapalerr_memoryFull) throw std::bad_alloc();
    if (platform.IsFatal()) {
      status.SetSystemError(kComponent, kFileIdRouteTerminal, __LINE__, static_cast<int32_t>(platform.code));
      return;
    }
    const std::wstring slot = std::to_wstring(static_cast<uint32_t>(m_SlotNum));
    WideString terminal(L"/");
    terminal = WideString::Concat(terminal, chassis);
    terminal = WideString::Concat(terminal, WideString(L"/Slot"));
    terminal = WideString::Concat(terminal, WideString(slot.c_str()));
    terminal = WideString::Concat(terminal, WideString(L"/Convert"));
    // The name is put together in wide characters, as the service delivers it, and narrowed once
    // at the end because the property is narrow text.
    const kel::vbx::NarrowString narrow = kel::vbx::osdep::WideToNarrow(terminal);
    const std::string text(narrow.c_str(), narrow.Length());
    CopyText(text, buffer, bufferSize, size, status, __LINE__);
  } catch (const std::bad_alloc&) {
    status.SetError(kComponent, kFileIdRouteTerminal, __LINE__, kelvornErrOutOfMemory);
  }
}

}  // namespace kelvrnhm_14_0
