#pragma once
// The frames a FlexRay output stream refuses at the write: frames no cycle
// of the port's cluster can carry.
#include <cstdint>

namespace kelvrnpi {

class iSessionIco;

inline constexpr uint32_t kFlexRayLastSlot = 2047;
inline constexpr uint32_t kFlexRayCycles = 64;
inline constexpr uint32_t kFlexRayMaxPayload = 254;

// The cluster's slots and payload lengths (bytes). Without a configured
// cluster (a subordinate session) only the protocol's own limits apply.
struct tFlexRaySlotLimits {
    bool clusterKnown = false;
    uint32_t staticSlots = 0;
    uint32_t lastSlot = 0;  // see cIcoFlex::GetLastSlot
    uint32_t staticPayload = 0;
    uint32_t dynamicPayload = 0;
};

// The limits the session's FlexRay interface object keeps; none known for
// any other object.
tFlexRaySlotLimits FlexRaySlotLimitsOf(const iSessionIco* ico);

// 0 when every raw frame of the buffer can go out, else the status of the
// first that cannot: kelvornErrBadArgument for a slot outside 1-2047 or
// beyond the cluster's last (static slots + the minislots a dynamic frame may
// start in), no channel bit, or a cycle of 64 or more; kelvornErrPayloadLength for an odd payload length or
// one longer than its slot carries. A damaged buffer is left to the write.
int32_t CheckFlexRayStreamFrames(const uint8_t* frames, uint32_t size, const tFlexRaySlotLimits& limits);

}  // namespace kelvrnpi
