#include "hwmanager/ae/registry/cAeDeviceProducer.h"

#include <new>

#include "hwmanager/ae/device/cAeDevice.h"
#include "hwmanager/core/hwmIds.h"
#include "hwmanager/core/registry/cDeviceRegistry.h"

namespace kelvrnhm_ae_1_0 {

uint32_t AeBusKind(uint32_t busType) {
  return busType == kelvrnhm::kBusTypePci || busType == kelvrnhm::kBusTypeUsb ? busType
                                                                               : kelvrnhm::kBusTypeUnknown;
}

cDevice* cAeDeviceProducer::Produce(cDeviceRegistry& registry, nKELAPAL000::tDeviceInterfaceIterator& entry,
                                    uint32_t busType, uint32_t refreshNumber, cEnsStatus& status) {
  const uint32_t busKind = AeBusKind(busType);
  try {
    if (busKind == kelvrnhm::kBusTypePci)
      return new cAeDevicePci(entry, busKind, refreshNumber, &registry.GetConfigLink(), status);
    return new cAeDevice(entry, busKind, refreshNumber, &registry.GetConfigLink(), status);
  } catch (const std::bad_alloc&) {
    status.SetInternalError(kelvrnhm::kComponent, kelvrnhm::kFileIdDeviceProducer, __LINE__);
    return nullptr;
  }
}

}  // namespace kelvrnhm_ae_1_0
