#pragma once
// Status location of the message transports.
#include <cstdint>

#include "plugin/frames/FramesIds.h"

namespace kelvrnpi {

inline constexpr uint32_t kFileIdTransportBase = 123;
inline constexpr uint32_t kFileIdChunker = 124;
inline constexpr uint32_t kFileIdTimeConversion = 125;
inline constexpr uint32_t kFileIdDataObjectChoice = 126;
inline constexpr uint32_t kFileIdZovuraTransport = 127;

}  // namespace kelvrnpi
