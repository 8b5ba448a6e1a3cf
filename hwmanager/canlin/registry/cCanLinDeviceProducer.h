#pragma once
// The CAN/LIN build's device producer: chassis modules (bus type 4) and
// controller modules (bus type 5) get their own device classes; the
// controller modules share the scan-rate holder, started when the first one
// is found.
#include <cstdint>

#include "hwmanager/canlin/scanrate/cScanRateLink.h"
#include "hwmanager/core/registry/iDeviceProducer.h"

namespace kelvrnhm::canlin {

class cCanLinDeviceProducer : public cBasicDeviceProducer {
 public:
  // `controllerBusLibrary`: the library the scan-rate holder loads.
  explicit cCanLinDeviceProducer(const char* controllerBusLibrary = nKELTideway::nRboxFixed::kLibraryName);

  cDevice* Produce(cDeviceRegistry& registry, nKELAPAL000::tDeviceInterfaceIterator& entry, uint32_t busType,
                   uint32_t refreshNumber, cEnsStatus& status) override;
  // Stops the scan-rate holder (its observer first).
  void Shutdown() override;

  kelvrnhm_14_0::cScanRateLink& GetScanRateLink() { return m_scanRate; }

 private:
  kelvrnhm_14_0::cScanRateLink m_scanRate;
};

}  // namespace kelvrnhm::canlin
