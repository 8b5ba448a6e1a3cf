#pragma once
// The hook through which each hardware-manager build makes the device object
// of one found device interface. The registry owns its build's producer.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"
#include "hwmanager/core/apal/tDeviceInterfaceIterator.h"

class cDevice;
class cDeviceRegistry;

class iDeviceProducer {
 public:
  virtual ~iDeviceProducer() = default;

  // The device of `busType` for the entry; null (with the reason in the
  // status) when none could be made. Called by the scan with the registry's
  // mutex held.
  virtual cDevice* Produce(cDeviceRegistry& registry, nKELAPAL000::tDeviceInterfaceIterator& entry, uint32_t busType,
                           uint32_t refreshNumber, cEnsStatus& status) = 0;
  // The scan bus type of a "busType" tag; the core knows PCI, USB, chassis
  // and controller modules, every other tag is 0.
  virtual uint32_t BusTypeFromApalTag(uint32_t tag) const;
  // First step of the registry's teardown, before its devices go and without
  // its mutex held: whatever may still call into the registry from another
  // thread is stopped here.
  virtual void Shutdown() {}
};

// The core's producer: a PCI-family device for bus type 1, a plain device
// for every other bus type.
class cBasicDeviceProducer : public iDeviceProducer {
 public:
  cDevice* Produce(cDeviceRegistry& registry, nKELAPAL000::tDeviceInterfaceIterator& entry, uint32_t busType,
                   uint32_t refreshNumber, cEnsStatus& status) override;
};
