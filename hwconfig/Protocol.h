#pragma once
// Protocol classes of device ports and the limits of port numbering.
#include <cstdint>

namespace kelvrnhc {

inline constexpr uint32_t kProtocolCan = 1;
inline constexpr uint32_t kProtocolFlexRay = 2;
inline constexpr uint32_t kProtocolLin = 3;
inline constexpr uint32_t kProtocolEnet = 6;

// Logical interface numbers run from 1 to 200; 0 means unassigned.
inline constexpr uint32_t kFirstPortNumber = 1;
inline constexpr uint32_t kLastPortNumber = 200;

// Highest port index (1-based) a device may have, and so the longest port
// list an alias text is built from.
inline constexpr uint32_t kMaxPortIndex = 64;

inline bool IsKnownProtocol(uint32_t protocol) {
    return protocol == kProtocolCan || protocol == kProtocolFlexRay || protocol == kProtocolLin ||
           protocol == kProtocolEnet;
}

inline bool IsAssignedNumber(uint32_t number) { return number >= kFirstPortNumber && number <= kLastPortNumber; }

// "CAN", "FlexRay", "LIN", "ENET"; null for any other protocol.
const char* ProtocolName(uint32_t protocol);

}  // namespace kelvrnhc
