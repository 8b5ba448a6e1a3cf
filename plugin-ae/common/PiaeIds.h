#pragma once
// Where the automotive-Ethernet plug-in's own code records its statuses.
#include <cstdint>

namespace nVORNPLUGIN_AE100 {

inline constexpr uint32_t kPiaeComponent = 23;
// The capture writer's file layer.
inline constexpr uint32_t kCaptureFileLayerFileId = 11;

}  // namespace nVORNPLUGIN_AE100
