#pragma once
// Status location of the frame objects.
#include <cstdint>

namespace kelvrnpi {

inline constexpr uint32_t kPluginSessionComponent = 9;
inline constexpr uint32_t kFileIdRawFrame = 120;
inline constexpr uint32_t kFileIdCanRules = 121;

}  // namespace kelvrnpi
