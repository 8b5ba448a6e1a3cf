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

}  // namespace kelvrnpi
