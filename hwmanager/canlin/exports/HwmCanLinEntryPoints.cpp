// The two exports of the CAN/LIN hardware manager and the device registry
// they serve from, built when the module is loaded.
#include <cstdint>
#include <memory>

#include "hwmanager/canlin/catalog/cCanLinBoardCatalog.h"
#include "hwmanager/canlin/registry/cCanLinDeviceProducer.h"
#include "hwmanager/core/entry/HwmEntry.h"
#include "hwmanager/core/hwmIds.h"
#include "hwmanager/core/registry/cDeviceRegistry.h"

namespace {

cDeviceRegistry g_registry(kelvrnhm::canlin::CanLinBoardCatalog(), kelvrnhm::kCanLinInterfaceName,
                           std::make_unique<kelvrnhm::canlin::cCanLinDeviceProducer>());

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void KELVORN_EnsAcquireHwmInterface(int32_t type, uint32_t descriptorSize,
                                                                           const void* descriptor, void** out,
                                                                           cEnsStatus* status) {
  kelvrnhm::AcquireHwmInterface(g_registry, type, descriptorSize, descriptor, out, status);
}

__attribute__((visibility("default"))) void KELVORN_EnsReleaseHwmInterface(void* object, cEnsStatus* status) {
  kelvrnhm::ReleaseHwmInterface(g_registry, object, status);
}

}  // extern "C"
