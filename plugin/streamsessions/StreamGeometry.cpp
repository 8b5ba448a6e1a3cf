/*
 * Pure arithmetic that sizes a stream's data object and converts between queue elements, bytes and
 * frames. One function picks object type, element size, element count and frame unit from the
 * protocol and interface facts; the others work on such sizes later. Nothing here keeps state.
 */
#include "plugin/streamsessions/StreamGeometry.h"

#include <algorithm>

namespace kelvrnpi {
namespace {

constexpr uint32_t kFlexRayElementSize = 4;
constexpr uint32_t kFlexRayElementCount = 120000;
constexpr uint32_t kFlexRayFrameHeader = 16;
constexpr uint32_t kLinElementCount = 200;
constexpr uint32_t kCanElementCount = 4000;
constexpr uint32_t kCanVariableElementCount = 24000;
constexpr uint32_t kCanFdFrameUnit = 80;

}  // namespace

uint32_t StreamKindOf(uint32_t protocol) {
    switch (protocol) {
    case kStreamProtocolFlexRay: return 1;
    case kStreamProtocolLin: return 2;
    default: return 0;
    }
}

tStreamGeometry ChooseStreamGeometry(const tStreamGeometryInput& in) {
    tStreamGeometry g;
    const bool canOrFlexRay = in.protocol == kStreamProtocolCan || in.protocol == kStreamProtocolFlexRay;
    // Variable payload adds 8 to the type and CAN or FlexRay input adds 16, so LIN input gets the
    // same types as output.
    if (in.variablePayload)
        g.dataObjectType = canOrFlexRay && in.input ? 25 : 9;
    else
        g.dataObjectType = canOrFlexRay && in.input ? 17 : 1;

    switch (in.protocol) {
    case kStreamProtocolFlexRay:
        g.elementSize = kFlexRayElementSize;
        g.elementCount = kFlexRayElementCount;
        // A static payload of 32 bytes gives a unit of 48; a negative one falls back to the 4-byte
        // element.
        g.frameUnit = in.flexRayStaticPayload >= 0
                          ? static_cast<uint32_t>(in.flexRayStaticPayload) + kFlexRayFrameHeader
                          : g.elementSize;
        break;
    case kStreamProtocolLin:
        g.elementSize = in.frameEntrySize;
        g.elementCount = kLinElementCount;
        g.frameUnit = g.elementSize;
        break;
    default:
        g.elementSize = in.frameEntrySize;
        g.elementCount = in.variablePayload ? kCanVariableElementCount : kCanElementCount;
        g.frameUnit = (in.canIoMode == 1 || in.canIoMode == 2) ? kCanFdFrameUnit : g.elementSize;
        break;
    }
    return g;
}

uint32_t ElementsToFrames(uint32_t elements, uint32_t elementSize, uint32_t frameUnit, bool roundUp) {
    // Widened to 64 bits so the product cannot wrap. Ten 4-byte elements with a 24-byte unit are 2
    // frames rounded up, 1 rounded down.
    const uint64_t bytes = uint64_t{elements} * elementSize;
    if (frameUnit == 0) return elements;
    const uint64_t frames = roundUp ? (bytes + frameUnit - 1) / frameUnit : bytes / frameUnit;
    return static_cast<uint32_t>(std::min<uint64_t>(frames, 0xFFFFFFFFu));
}

uint32_t ResizedElementCount(uint32_t bytes, uint32_t elementSize) {
    if (elementSize == 0) return 0;
    // With 24-byte elements, 1000 bytes are raised to 1536 and give 64 elements; 2000 bytes give
    // 83, the remainder being dropped.
    return std::max(bytes, kStreamQueueFloorBytes) / elementSize;
}

}  // namespace kelvrnpi
