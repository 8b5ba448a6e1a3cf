#pragma once
// Where the automotive-Ethernet plug-in's own code records its statuses.
#include <cstdint>

namespace nVORNPLUGIN_AE100 {

inline constexpr uint32_t kPiaeComponent = 23;
// Source units.
inline constexpr uint32_t kSessionBaseFileId = 2;
inline constexpr uint32_t kSessionMakerFileId = 3;
inline constexpr uint32_t kTxSessionFileId = 5;
inline constexpr uint32_t kRxSessionFileId = 6;
// The capture writer's file layer.
inline constexpr uint32_t kCaptureFileLayerFileId = 11;

}  // namespace nVORNPLUGIN_AE100
