// The two exports of the automotive-Ethernet hardware manager and the
// device registry they serve from, built when the module is loaded.
#include <cstdint>
#include <memory>

#include "hwmanager/ae/accessor/cDeviceAccessor.h"
#include "hwmanager/ae/catalog/cAeBoardCatalog.h"
#include "hwmanager/ae/registry/cAeDeviceProducer.h"
#include "hwmanager/core/entry/HwmBuild.h"
#include "hwmanager/core/entry/HwmEntry.h"
#include "hwmanager/core/registry/cDeviceRegistry.h"

namespace {

// This build's interface type name and component; selected before the
// registry below is made.
const kelvrnhm::tHwmBuild kAeBuild{kelvrnhm_ae_1_0::kAeInterfaceType, "kelvrnhm_ae", true};
const bool g_selected = (kelvrnhm::SelectHwmBuild(kAeBuild), true);

cDeviceRegistry g_aeRegistry(kelvrnhm_ae_1_0::AeBoardCatalog(), kelvrnhm_ae_1_0::kAeInterfaceType,
                             std::make_unique<kelvrnhm_ae_1_0::cAeDeviceProducer>());

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void KELVORN_EnsAcquireHwmInterface(int32_t type, uint32_t descriptorSize,
                                                                           const void* descriptor, void** out,
                                                                           cEnsStatus* status) {
  kelvrnhm::AcquireHwmInterface(g_aeRegistry, type, descriptorSize, descriptor, out, status);
}

__attribute__((visibility("default"))) void KELVORN_EnsReleaseHwmInterface(void* object, cEnsStatus* status) {
  kelvrnhm::ReleaseHwmInterface(g_aeRegistry, object, status);
}

}  // extern "C"
