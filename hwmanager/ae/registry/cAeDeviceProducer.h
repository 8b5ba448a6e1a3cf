#pragma once
// The device producer of this build: the core's, with PCI-family boards
// made PCI devices and every other bus kind (USB, or 0 for a tag this build
// does not know) a plain device of that kind.
#include <cstdint>

#include "hwmanager/core/registry/iDeviceProducer.h"

namespace kelvrnhm_ae_1_0 {

class cAeDeviceProducer final : public cBasicDeviceProducer {
 public:
  uint32_t BusTypeFromApalTag(uint32_t tag) const override;
};

// The bus kind this build gives a core bus type: PCI family and USB stay,
// everything else is unknown (0).
uint32_t AeBusKind(uint32_t busType);

}  // namespace kelvrnhm_ae_1_0
