#pragma once
// Status location of the frame objects.
#include <cstdint>

namespace kelvrnpi {

inline constexpr uint32_t kPluginSessionComponent = 9;
inline constexpr uint32_t kFileIdRawFrame = 120;
inline constexpr uint32_t kFileIdCanRules = 121;
inline constexpr uint32_t kFileIdMessage = 128;
inline constexpr uint32_t kFileIdMessageCan = 129;
inline constexpr uint32_t kFileIdMessageLin = 130;
inline constexpr uint32_t kFileIdMessageMaker = 131;
inline constexpr uint32_t kFileIdMessageFlex = 132;
inline constexpr uint32_t kFileIdPduFlex = 133;
inline constexpr uint32_t kFileIdFrameSessions = 134;

// Data-object types of a frame's transport: single point, and the queued kinds.
inline constexpr uint32_t kSinglePointType = 2;
inline constexpr bool IsQueueType(uint32_t type) { return type == 1 || type == 9 || type == 17 || type == 25; }

}  // namespace kelvrnpi
