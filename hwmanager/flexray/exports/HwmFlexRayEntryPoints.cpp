// The two exports of the FlexRay hardware manager and the device registry
// they serve from, built when the module is loaded.
#include <cstdint>
#include <memory>

#include "hwmanager/core/entry/HwmBuild.h"
#include "hwmanager/core/entry/HwmEntry.h"
#include "hwmanager/core/registry/cDeviceRegistry.h"
#include "hwmanager/flexray/catalog/cFlexRayBoardCatalog.h"
#include "hwmanager/flexray/hwmFlexRayIds.h"
#include "hwmanager/flexray/registry/cFlexRayDeviceProducer.h"

namespace {

// Selects the build before the registry below is made.
const bool g_selected = (kelvrnhm::SelectHwmBuild(kelvrnhm::flexray::kFlexRayBuild), true);

cDeviceRegistry g_registry(kelvrnhm::flexray::FlexRayBoardCatalog(), kelvrnhm::flexray::kFlexRayInterfaceName,
                           std::make_unique<kelvrnhm::flexray::cFlexRayDeviceProducer>());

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
