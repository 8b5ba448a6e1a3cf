#pragma once
// The six port properties of the automotive-Ethernet boards whose writes
// are persisted in the port-settings file, and their item names there.
#include <cstdint>

namespace kelvrnhm_ae_1_0 {

inline constexpr uint32_t kPropPortMode = 0xE30012;
inline constexpr uint32_t kPropPhyState = 0xE30013;
inline constexpr uint32_t kPropLinkSpeed = 0xE30018;
inline constexpr uint32_t kPropInterruptModeration = 0xE3001A;
inline constexpr uint32_t kPropJumboFrames = 0xE30020;
inline constexpr uint32_t kPropSleepCapabilityConfigured = 0xE30021;

struct tPortSettingItem {
  uint32_t id;
  const char* name;
};

inline constexpr tPortSettingItem kPortSettingItems[] = {
    {kPropPortMode, "PortMode"},
    {kPropPhyState, "PhyState"},
    {kPropLinkSpeed, "LinkSpeed"},
    {kPropInterruptModeration, "InterruptModeration"},
    {kPropJumboFrames, "JumboFrames"},
    {kPropSleepCapabilityConfigured, "SleepCapabilityConfigured"},
};

// Item name of a persisted port property; null for any other id.
constexpr const char* PortSettingItemName(uint32_t propertyId) {
  for (const tPortSettingItem& item : kPortSettingItems)
    if (item.id == propertyId) return item.name;
  return nullptr;
}

}  // namespace kelvrnhm_ae_1_0
