#pragma once
// Source-file ids of the session-property units (component kPiaeComponent).
#include <cstdint>

#include "plugin-ae/common/PiaeIds.h"

namespace nVORNPLUGIN_AE100 {

inline constexpr uint32_t kCounterTextsFileId = 40;
inline constexpr uint32_t kFrameFilterFileId = 41;
inline constexpr uint32_t kStreamFilterFileId = 42;
inline constexpr uint32_t kSessionPropertiesFileId = 43;

}  // namespace nVORNPLUGIN_AE100
