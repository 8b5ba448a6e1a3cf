#pragma once
// What names the FlexRay build of the hardware manager: its device-interface
// type, its component, its boards' hardware ids and the catalogue's status
// location.
#include <cstdint>

#include "hwmanager/core/entry/HwmBuild.h"

namespace kelvrnhm::flexray {

inline constexpr const char kFlexRayInterfaceName[] = "vornFlexrayDeviceInterface_ens";
inline constexpr const char kFlexRayComponentName[] = "kelvrnhm_flexray";

// PCI device ids of the two boards.
inline constexpr uint32_t kPxiFlexRayBoard = 29617;
inline constexpr uint32_t kPciFlexRayBoard = 29631;

inline constexpr uint32_t kCatalogComponent = 28;
inline constexpr uint32_t kCatalogFileId = 1;

// What the core needs of this build: interface name, component name, and
// named terminals that only trace.
extern const tHwmBuild kFlexRayBuild;

}  // namespace kelvrnhm::flexray
