#pragma once
// What the two exported entry points of every hardware-manager build do:
// hand out a device port (type 8) or a system-information object (type 10)
// from the build's registry, and take them back. No exception leaves them.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"

class cDeviceRegistry;

namespace kelvrnhm {

inline constexpr uint32_t kDevPortDescriptorMinSize = 40;
inline constexpr uint32_t kHwSysInfoDescriptorMinSize = 16;

// The acquire descriptor of a device port (type 8).
struct tDevPortAcquireDescriptor {
  int32_t protocol;
  int32_t logicalNumber;
  int32_t firmwareConfigId;
  int32_t reserved;
  const char* imageFolder;
  const char* modulePath;
  uint8_t rescan;
};
static_assert(sizeof(tDevPortAcquireDescriptor) == 40);

// The acquire descriptor of a system-information object (type 10).
struct tHwSysInfoAcquireDescriptor {
  const char* imageFolder;
  const char* modulePath;
};
static_assert(sizeof(tHwSysInfoAcquireDescriptor) == 16);

void AcquireHwmInterface(cDeviceRegistry& registry, int32_t type, uint32_t descriptorSize, const void* descriptor,
                         void** out, cEnsStatus* status);
void ReleaseHwmInterface(cDeviceRegistry& registry, void* object, cEnsStatus* status);

}  // namespace kelvrnhm
