#pragma once
// The device object of a module in a Unibox chassis (scan bus type 4): a few
// chassis attributes from the driver's device properties, the reset check of
// the chassis routing service, the controller link name of a chassis on a
// host PCI bus, the module's route terminal and its Q Series minor revision.
#include <cstdint>
#include <memory>

#include "hwmanager/core/device/cDevice.h"

namespace kelvrnhm_14_0 {

struct tDeviceGuid;

class cDeviceUbox : public cDevice {
 public:
  static constexpr uint32_t kMinorRevisionSize = 3;

  cDeviceUbox(nKELAPAL000::tDeviceInterfaceIterator& entry, uint32_t busType, uint32_t refreshNumber,
              cHwConfigLink* link, cEnsStatus& status);
  ~cDeviceUbox() override;

  void GetDeviceProperty(int32_t port, uint32_t propertyId, uint32_t bufferSize, void* buffer, uint32_t* size,
                         cEnsStatus& status) override;
  // A routing member for the named terminals of this module's data objects.
  std::unique_ptr<iDobRouting> CreateRouting() override;

  uint32_t GetProductCategory() const { return m_productCategory; }

 private:
  void GetStateWithResetCheck(void* buffer, uint32_t bufferSize, uint32_t* size, cEnsStatus& status);
  void GetControllerLinkName(void* buffer, uint32_t bufferSize, uint32_t* size, cEnsStatus& status);
  void GetRouteTerminal(void* buffer, uint32_t bufferSize, uint32_t* size, cEnsStatus& status);

  uint32_t m_productCategory = 1;
  uint32_t m_chassisBusNumber = 0;
  uint32_t m_chassisFunctionNumber = 0;
  uint32_t m_chassisDeviceNumber = 0;
  uint8_t m_minorRevision[kMinorRevisionSize] = {};
};

}  // namespace kelvrnhm_14_0
