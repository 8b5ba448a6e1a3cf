/*
 * Chooses the device class for each scanned entry by its bus type and leaves other bus types to
 * cBasicDeviceProducer. Controller modules also need the scan-rate holder, which is started before
 * the first of them is built so that its rate can be passed to the constructor.
 */
#include "hwmanager/canlin/registry/cCanLinDeviceProducer.h"

#include <new>

#include "hwmanager/canlin/device/cDeviceRbox.h"
#include "hwmanager/canlin/device/cDeviceUbox.h"
#include "hwmanager/core/registry/cDeviceRegistry.h"

namespace kelvrnhm::canlin {

// The holder starts without a registry; Produce supplies it before the holder is used.
cCanLinDeviceProducer::cCanLinDeviceProducer(const char* controllerBusLibrary)
    : m_scanRate(nullptr, controllerBusLibrary) {}

cDevice* cCanLinDeviceProducer::Produce(cDeviceRegistry& registry, nKELAPAL000::tDeviceInterfaceIterator& entry,
                                        uint32_t busType, uint32_t refreshNumber, cEnsStatus& status) {
  cHwConfigLink* link = &registry.GetConfigLink();
  try {
    if (busType == kBusTypeChassisModule)
      return new kelvrnhm_14_0::cDeviceUbox(entry, busType, refreshNumber, link, status);
    if (busType == kBusTypeControllerModule) {
      // The registry must be set before the start, because the observer registered there leads to
      // calls that lock the registry's mutex. Repeating both steps for a later module is harmless:
      // a running holder returns at once. The rate is 0 if the holder did not start.
      m_scanRate.SetRegistry(&registry);
      m_scanRate.rBox_InitScanRateInterface(status);
      const uint32_t rate = m_scanRate.rBox_GetScanRate();
      return new kelvrnhm_14_0::cDeviceRbox(entry, busType, refreshNumber, link, rate, status);
    }
  } catch (const std::bad_alloc&) {
    status.SetInternalError(kComponent, kFileIdDeviceProducer, __LINE__);
    return nullptr;
  }
  return cBasicDeviceProducer::Produce(registry, entry, busType, refreshNumber, status);
}

void cCanLinDeviceProducer::Shutdown() { m_scanRate.Shutdown(); }

}  // namespace kelvrnhm::canlin
