// The two exports of the automotive-Ethernet hardware manager and the
// device registry they serve from, built when the module is loaded.
#include <cstdint>
#include <memory>

#include "hwmanager/ae/catalog/cAeBoardCatalog.h"
#include "hwmanager/ae/hwmAeBuild.h"
#include "hwmanager/ae/registry/cAeDeviceProducer.h"
#include "hwmanager/core/entry/HwmBuild.h"
#include "hwmanager/core/entry/HwmEntry.h"
#include "hwmanager/core/registry/cDeviceRegistry.h"

namespace {

// Selects the build before the registry below is made.
const bool g_selected = (kelvrnhm::SelectHwmBuild(kelvrnhm_ae_1_0::kAeBuild), true);

cDeviceRegistry g_registry(kelvrnhm_ae_1_0::AeBoardCatalog(), kelvrnhm_ae_1_0::kAeBuild.interfaceName,
                           std::make_unique<kelvrnhm_ae_1_0::cAeDeviceProducer>());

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
