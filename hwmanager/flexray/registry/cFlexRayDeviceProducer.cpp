/*
 * Translates PCI and USB tags into bus types and reports every other tag as unknown.
 */
#include "hwmanager/flexray/registry/cFlexRayDeviceProducer.h"

#include "hwmanager/core/hwmIds.h"

namespace kelvrnhm::flexray {

uint32_t cFlexRayDeviceProducer::BusTypeFromApalTag(uint32_t tag) const {
  if (tag == kApalTagPci) return kBusTypePci;
  if (tag == kApalTagUsb) return kBusTypeUsb;
  return kBusTypeUnknown;
}

}  // namespace kelvrnhm::flexray
