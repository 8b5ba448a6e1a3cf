/*
 * Gives each layout rule its own bit, so that several broken rules combine by OR into one stored
 * number.
 */
#pragma once
// Layout flags of frames, PDUs and signal instances: one bit per broken rule.
#include <cstdint>

namespace kelvorndb {

inline constexpr uint32_t kLayoutSignalOutsidePdu = 0x0001;
inline constexpr uint32_t kLayoutSignalOverlap = 0x0002;
inline constexpr uint32_t kLayoutPayloadLength = 0x0008;
inline constexpr uint32_t kLayoutValueUndefined = 0x0010;
inline constexpr uint32_t kLayoutFlexRayDynamicBothChannels = 0x0020;
inline constexpr uint32_t kLayoutFlexRayChannel = 0x0040;
inline constexpr uint32_t kLayoutCanIdentifier = 0x0080;
inline constexpr uint32_t kLayoutMuxNotAllowed = 0x0100;
inline constexpr uint32_t kLayoutNeedsPduLayout = 0x0200;
inline constexpr uint32_t kLayoutMuxTooWide = 0x0400;
inline constexpr uint32_t kLayoutCanFdIoMode = 0x1000;
// Not a rule of its own: markedAtImport adds it to flags that are already nonzero, so 0x0002
// becomes 0x8002.
inline constexpr uint32_t kLayoutFoundAtImport = 0x8000;

}  // namespace kelvorndb
