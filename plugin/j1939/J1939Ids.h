#pragma once
// Status locations and limits of the J1939 stack.
#include <cstdint>

#include "plugin/frames/FramesIds.h"

namespace qvJ1939 {

inline constexpr uint32_t kComponent = kelvrnpi::kPluginSessionComponent;
inline constexpr uint32_t kFileIdDriverObj = 60;
inline constexpr uint32_t kFileIdTask = 61;
inline constexpr uint32_t kFileIdEntry = 63;
inline constexpr uint32_t kFileIdRxPool = 64;
inline constexpr uint32_t kFileIdQueueEcu = 65;
inline constexpr uint32_t kFileIdCommState = 66;
inline constexpr uint32_t kFileIdTxVector = 67;
inline constexpr uint32_t kFileIdPortTask = 68;
inline constexpr uint32_t kFileIdProtocolTransport = 69;

// Largest J1939 message and the packets it takes.
inline constexpr uint32_t kMaxMessageSize = 1785;
inline constexpr uint32_t kBytesPerPacket = 7;
// Addresses: 0-253 claimable, 254 none, 255 global.
inline constexpr uint8_t kNullAddress = 254;
inline constexpr uint8_t kGlobalAddress = 255;
inline constexpr uint8_t kMaxClaimableAddress = 253;

}  // namespace qvJ1939
