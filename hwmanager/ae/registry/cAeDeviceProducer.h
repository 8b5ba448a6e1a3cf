#pragma once
// The device producer of this build: PCI-family boards become PCI devices,
// every other bus kind (USB, or 0 for a tag this build does not know) a
// plain device of that kind; both with this build's accessor.
#include <cstdint>

#include "hwmanager/core/registry/iDeviceProducer.h"

namespace kelvrnhm_ae_1_0 {

class cAeDeviceProducer final : public iDeviceProducer {
 public:
  cDevice* Produce(cDeviceRegistry& registry, nKELAPAL000::tDeviceInterfaceIterator& entry, uint32_t busType,
                   uint32_t refreshNumber, cEnsStatus& status) override;
};

// The bus kind this build gives a core bus type: PCI family and USB stay,
// everything else is unknown (0).
uint32_t AeBusKind(uint32_t busType);

}  // namespace kelvrnhm_ae_1_0
