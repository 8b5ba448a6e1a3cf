/*
 * Adds PCI addressing and PXI location to the general device object. Construction reads the
 * address and hardware ids from the bus properties and tries to load the PXI library. Property
 * requests answered here use those fields, and the rest go to cDevice. Chassis and slot are looked
 * up again on each request for them, using the address read at construction.
 */
#include "hwmanager/core/device/cDevicePci.h"

#include <cstdio>
#include <new>

#include "foundation/status/kelerrStatus.h"
#include "hwmanager/core/pxi/kelqpxi.h"
#include "hwmanager/core/trace/cHwmTrace.h"

using namespace kelvrnhm;

cDevicePci::cDevicePci(nKELAPAL000::tDeviceInterfaceIterator& entry, uint32_t busType, uint32_t refreshNumber,
                       cHwConfigLink* link, cEnsStatus& status)
    : cDevice(entry, busType, refreshNumber, link, status) {
  cHwmTrace trace(m_status, kFileIdPciDevice, __LINE__, "cDevicePci");
  {
    // The library is optional: if allocation or loading fails, m_pxiLibrary stays null, no error
    // is recorded and RefreshPxiLocation does nothing.
    kelerr::Status loadStatus;
    auto* library = new (std::nothrow) kelqpxi::DynamicQPXILibrary(loadStatus);
    if (library != nullptr && !loadStatus.IsFatal())
      m_pxiLibrary.reset(library);
    else
      delete library;
  }
  // A wrong bus type is recorded but does not stop construction. m_status keeps this and the query
  // errors, and deviceFpgaUpdate merges them again later.
  if (busType != kBusTypePci) m_status.SetInternalError(kComponent, kFileIdPciDevice, __LINE__);
  const auto bus = cDeviceScan::tPropertyFolder::kBus;
  cDeviceScan::queryHelper(entry, bus, "pciBusNumber", &m_busNumber, 4, m_status);
  cDeviceScan::queryHelper(entry, bus, "pciDeviceNumber", &m_deviceNumber, 4, m_status);
  cDeviceScan::queryHelper(entry, bus, "pciFunctionNumber", &m_functionNumber, 4, m_status);
  cDeviceScan::queryHelper(entry, bus, "pciDeviceID", &m_HardwareId, 4, m_status);
  if (m_status.IsNonFatal() && m_HardwareId == kSubsystemIdMarker)
    cDeviceScan::queryHelper(entry, bus, "pciSubsystemID", &m_HardwareId, 4, m_status);
  cDeviceScan::queryHelper(entry, bus, "pciRevision", &m_HardwareRev, 4, m_status);
  status.Merge(m_status);
}

// Defined here because the header only forward-declares DynamicQPXILibrary, and unique_ptr needs
// the complete type to delete it.
cDevicePci::~cDevicePci() { m_pxiLibrary.reset(); }

void cDevicePci::GetDeviceProperty(int32_t port, uint32_t propertyId, uint32_t bufferSize, void* buffer,
                                   uint32_t* size, cEnsStatus& status) {
  if (status.IsFatal()) return;
  switch (propertyId) {
    case kPropPciBus:
      CopyPropertyValue(&m_busNumber, 4, buffer, bufferSize, size, status, __LINE__);
      return;
    case kPropPciDevice:
      CopyPropertyValue(&m_deviceNumber, 4, buffer, bufferSize, size, status, __LINE__);
      return;
    case kPropPciFunction:
      CopyPropertyValue(&m_functionNumber, 4, buffer, bufferSize, size, status, __LINE__);
      return;
    case kPropSlotNumber:
      RefreshPxiLocation(status);
      CopyPropertyValue(&m_SlotNum, 4, buffer, bufferSize, size, status, __LINE__);
      return;
    // Chassis 2 gives "PXI2" with size 5, including the NUL. While the chassis is still -1 the
    // name is empty and the size is 1. The longest int32_t value needs 15 bytes, so 16 are enough.
    case kPropChassisName: {
      RefreshPxiLocation(status);
      char name[16] = {};
      if (m_chassisNumber != -1) std::snprintf(name, sizeof name, "PXI%d", m_chassisNumber);
      CopyPropertyValue(name, static_cast<uint32_t>(std::char_traits<char>::length(name)) + 1, buffer, bufferSize,
                        size, status, __LINE__);
      return;
    }
    // The bus kind selects the check: the two Express kinds also compare the loaded FPGA version
    // with the image file.
    case kPropDeviceState: {
      const uint32_t busKind = ReadDeviceWord(kPropBusKind, status);
      if (status.IsFatal()) return;
      if (busKind == kBusKindPxiExpress || busKind == kBusKindPciExpress)
        GetStateWithFpgaAndDongleCheck(buffer, bufferSize, size, status);
      else
        GetStateWithDongleCheck(buffer, bufferSize, size, status);
      return;
    }
    default:
      cDevice::GetDeviceProperty(port, propertyId, bufferSize, buffer, size, status);
  }
}

void cDevicePci::RefreshPxiLocation(cEnsStatus& status) {
  const uint32_t busKind = ReadDeviceWord(kPropBusKind, status);
  if (status.IsFatal() || (busKind != kBusKindPxi && busKind != kBusKindPxiExpress) || !m_pxiLibrary) return;
  cEnsStatus fresh;
  int32_t libraryStatus = 0;
  {
    // The inner scope closes the item before the session, and both before the status is merged
    // below.
    kelqpxi::SimpleSession session(m_pxiLibrary.get(), &libraryStatus);
    // The bus goes into the upper half of the first word; the second holds function above device.
    // Bus 1, device 3, function 1 gives 0x100000000 and 0x100000003. The casts must come before
    // the shifts, since shifting a 32-bit value by 32 is undefined.
    const uint64_t first = static_cast<uint64_t>(m_busNumber) << 32;
    const uint64_t second = (static_cast<uint64_t>(m_functionNumber) << 32) | m_deviceNumber;
    kelqpxi::SimpleItem item(m_pxiLibrary.get(), session.openDeviceByAddr(first, second, &libraryStatus));
    if (libraryStatus >= 0) {
      const uint32_t chassis = item.getU32Attribute(kelqpxi::kAttributeChassisNumber, &libraryStatus);
      const uint32_t slot = item.getU32Attribute(kelqpxi::kAttributeSlotNumber, &libraryStatus);
      // Both attributes are read before either field is set, so chassis and slot always come from
      // the same lookup.
      if (libraryStatus < 0) {
        fresh.SetSystemError(kComponent, kFileIdPxiLookup, __LINE__, libraryStatus);
      } else {
        m_chassisNumber = static_cast<int32_t>(chassis);
        m_SlotNum = static_cast<int32_t>(slot);
      }
    }
  }
  // Only an internal kind of error reaches the caller. A device that could not be opened leaves
  // fresh untouched, and the old location is then returned.
  if (fresh.GetKind() == cEnsStatus::kKindInternal) status.Merge(fresh);
}
