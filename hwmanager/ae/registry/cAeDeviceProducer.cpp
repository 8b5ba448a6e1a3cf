/*
 * Asks iDeviceProducer for the bus type of a tag and keeps it only if it is PCI or USB; other
 * kinds become kBusTypeUnknown.
 */
#include "hwmanager/ae/registry/cAeDeviceProducer.h"

#include "hwmanager/core/hwmIds.h"

namespace kelvrnhm_ae_1_0 {

uint32_t AeBusKind(uint32_t busType) {
  return busType == kelvrnhm::kBusTypePci || busType == kelvrnhm::kBusTypeUsb ? busType
                                                                               : kelvrnhm::kBusTypeUnknown;
}

uint32_t cAeDeviceProducer::BusTypeFromApalTag(uint32_t tag) const {
  return AeBusKind(iDeviceProducer::BusTypeFromApalTag(tag));
}

}  // namespace kelvrnhm_ae_1_0
