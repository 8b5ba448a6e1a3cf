#pragma once
// The device objects of this build: the core's plain and PCI-family devices
// with this build's device accessor and data-object maker.
#include <cstdint>
#include <memory>

#include "hwmanager/core/device/cDevice.h"
#include "hwmanager/core/device/cDevicePci.h"

namespace kelvrnhm_ae_1_0 {

class cAeDevice final : public cDevice {
 public:
  cAeDevice(nKELAPAL000::tDeviceInterfaceIterator& entry, uint32_t busType, uint32_t refreshNumber,
            cHwConfigLink* link, cEnsStatus& status);
  std::unique_ptr<iDobMaker> CreateDobMaker(int32_t portIndex, cEnsStatus& status) override;
  const char* GetDeviceInterfaceName() const override;
};

class cAeDevicePci final : public cDevicePci {
 public:
  cAeDevicePci(nKELAPAL000::tDeviceInterfaceIterator& entry, uint32_t busType, uint32_t refreshNumber,
               cHwConfigLink* link, cEnsStatus& status);
  std::unique_ptr<iDobMaker> CreateDobMaker(int32_t portIndex, cEnsStatus& status) override;
  const char* GetDeviceInterfaceName() const override;
};

}  // namespace kelvrnhm_ae_1_0
