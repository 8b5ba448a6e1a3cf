#pragma once
// Status location of the signal codecs and transforms.
#include <cstdint>

namespace kelvrnpi {

inline constexpr uint32_t kCodecComponent = 9;
inline constexpr uint32_t kCodecFileId = 24;

}  // namespace kelvrnpi
