#pragma once
// Status location of the signal model.
#include <cstdint>

namespace kelvrnpi {

inline constexpr uint32_t kSignalModelComponent = 9;
inline constexpr uint32_t kSignalModelFileId = 25;

}  // namespace kelvrnpi
