#pragma once
// The FlexRay build's device producer: PCI-family boards and plain devices
// only; a chassis or controller-module tag is an unknown bus here.
#include "hwmanager/core/registry/iDeviceProducer.h"

namespace kelvrnhm::flexray {

class cFlexRayDeviceProducer final : public cBasicDeviceProducer {
 public:
  uint32_t BusTypeFromApalTag(uint32_t tag) const override;
};

}  // namespace kelvrnhm::flexray
