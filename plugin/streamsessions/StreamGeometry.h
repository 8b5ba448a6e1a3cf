#pragma once
// The data object a stream session asks for and how it is sized: object
// type, element size and count, and the bytes counted as one frame.
#include <cstdint>

namespace kelvrnpi {

// Session protocols (as in the creation request).
inline constexpr uint32_t kStreamProtocolCan = 1;
inline constexpr uint32_t kStreamProtocolFlexRay = 2;
inline constexpr uint32_t kStreamProtocolLin = 3;

// Smallest queue a resize makes, in bytes.
inline constexpr uint32_t kStreamQueueFloorBytes = 1536;

struct tStreamGeometryInput {
    uint32_t protocol = kStreamProtocolCan;
    bool input = false;
    // What the interface object tells.
    bool variablePayload = false;
    uint32_t frameEntrySize = 24;
    // The session's CAN I/O mode (1 and 2: CAN FD).
    uint32_t canIoMode = 0;
    // FlexRay: the cluster's static payload length; negative when it cannot
    // be read.
    int64_t flexRayStaticPayload = -1;
};

struct tStreamGeometry {
    uint32_t dataObjectType = 1;
    uint32_t elementSize = 24;
    uint32_t elementCount = 4000;
    uint32_t frameUnit = 24;
};

tStreamGeometry ChooseStreamGeometry(const tStreamGeometryInput& in);

// Stream kind of the transport: CAN 0, FlexRay 1, LIN 2.
uint32_t StreamKindOf(uint32_t protocol);

// Elements converted to frames: rounded up for pending elements, down for
// unused room. A frame unit of 0 counts each element as a frame.
uint32_t ElementsToFrames(uint32_t elements, uint32_t elementSize, uint32_t frameUnit, bool roundUp);

// Element count of a resized queue of `bytes` (never below the floor).
uint32_t ResizedElementCount(uint32_t bytes, uint32_t elementSize);

}  // namespace kelvrnpi
