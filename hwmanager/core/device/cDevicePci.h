#pragma once
// The device object of a PCI-family board (PCI, PXI, PCI Express, PXI
// Express): its PCI address from the bus properties and, in a PXI chassis,
// its chassis number and slot from the PXI chassis library when present.
#include <memory>

#include "hwmanager/core/device/cDevice.h"

namespace kelqpxi {
class DynamicQPXILibrary;
}

class cDevicePci : public cDevice {
 public:
  // A board whose "pciDeviceID" is this takes its hardware id from
  // "pciSubsystemID".
  static constexpr uint32_t kSubsystemIdMarker = 50372;

  cDevicePci(nKELAPAL000::tDeviceInterfaceIterator& entry, uint32_t busType, uint32_t refreshNumber,
             cHwConfigLink* link, cEnsStatus& status);
  ~cDevicePci() override;

  void GetDeviceProperty(int32_t port, uint32_t propertyId, uint32_t bufferSize, void* buffer, uint32_t* size,
                         cEnsStatus& status) override;
  // Asks the PXI library for the chassis and slot of a PXI or PXI Express
  // board; a failure of the library leaves them as they were.
  void RefreshPxiLocation(cEnsStatus& status);

  bool HasPxiLibrary() const { return m_pxiLibrary != nullptr; }
  int32_t GetChassisNumber() const { return m_chassisNumber; }

 private:
  uint32_t m_busNumber = 0;
  uint32_t m_deviceNumber = 0;
  uint32_t m_functionNumber = 0;
  int32_t m_chassisNumber = -1;
  std::unique_ptr<kelqpxi::DynamicQPXILibrary> m_pxiLibrary;
};
