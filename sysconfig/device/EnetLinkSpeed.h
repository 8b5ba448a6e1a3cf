#pragma once
// The configured Ethernet link speed as the expert shows and accepts it
// (1: 100 Mbit/s, 2: 1000 Mbit/s) and as the board takes it (Mbit/s).
#include <cstdint>

namespace kelvornsae {

struct tEnetLinkSpeed {
    uint32_t setting;
    uint32_t mbps;
};

inline constexpr tEnetLinkSpeed kEnetLinkSpeeds[] = {{1, 100}, {2, 1000}};

// The setting of a board speed; 0 for a speed without one.
inline uint32_t EnetLinkSpeedSettingOf(uint32_t mbps) {
    for (const tEnetLinkSpeed& speed : kEnetLinkSpeeds)
        if (speed.mbps == mbps) return speed.setting;
    return 0;
}

// The board speed of a setting; 0 for a value that is not a setting.
inline uint32_t EnetLinkSpeedMbpsOf(uint32_t setting) {
    for (const tEnetLinkSpeed& speed : kEnetLinkSpeeds)
        if (speed.setting == setting) return speed.mbps;
    return 0;
}

}  // namespace kelvornsae
