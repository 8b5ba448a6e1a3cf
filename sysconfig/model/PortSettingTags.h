#pragma once
// The port settings the expert validates and writes.
#include <cstdint>

namespace kelvornsae {

inline constexpr uint32_t kTagBlinkMode = 0xA00B000;
inline constexpr uint32_t kTagEnetPortMode = 0xA00F000;
inline constexpr uint32_t kTagEnetPhyState = 0xA010000;
inline constexpr uint32_t kTagEnetLinkSpeedConfigured = 0xA017000;
inline constexpr uint32_t kTagEnetInterruptModeration = 0xA01A000;
inline constexpr uint32_t kTagEnetJumboFrames = 0xA020000;
inline constexpr uint32_t kTagEnetSleepCapabilityConfigured = 0xA021000;

// Whether the expert validates and writes the tag.
bool IsHandledPortSetting(uint32_t tag);

}  // namespace kelvornsae
