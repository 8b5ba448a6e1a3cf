/*
 * Screens a raw FlexRay output buffer before anything is queued. The limits come from the
 * session's interface object, or stay at the protocol's own bounds when that object is null, of
 * another type or not configured. Each frame is then tested against them, and the first refusal
 * decides the result for the whole buffer.
 */
#include "plugin/streamsessions/FlexRayStreamFrames.h"

#include <cstring>

#include "kelvornStatus.h"
#include "plugin/frames/tRawFrame.h"
#include "plugin/interfaces/cIcoFlex.h"

namespace kelvrnpi {

tFlexRaySlotLimits FlexRaySlotLimitsOf(const iSessionIco* ico) {
    tFlexRaySlotLimits limits;
    const auto* flex = dynamic_cast<const cIcoFlex*>(ico);
    // A configured interface object has its cluster's cycle length.
    if (!flex || flex->GetCycleLength() == 0) return limits;
    limits.clusterKnown = true;
    limits.staticSlots = flex->GetNumStaticSlots();
    limits.lastSlot = flex->GetLastSlot();
    limits.staticPayload = flex->GetStaticPayloadLength();
    limits.dynamicPayload = flex->GetDynamicPayloadLengthMax();
    return limits;
}

namespace {

constexpr uint8_t kChannelBits = 0x30;

int32_t CheckFrame(const uint8_t* frame, const tFlexRaySlotLimits& limits) {
    tRawFrameHeader header;
    // Copied out rather than cast, since a frame inside a byte buffer need not be aligned for the
    // header type.
    std::memcpy(&header, frame, sizeof header);
    const uint32_t slot = header.identifier;
    const uint32_t lastSlot = limits.clusterKnown ? limits.lastSlot : kFlexRayLastSlot;
    if (slot == 0 || slot > kFlexRayLastSlot || slot > lastSlot) return kelvornErrBadArgument;
    if ((header.flags & kChannelBits) == 0 || header.info >= kFlexRayCycles) return kelvornErrBadArgument;
    const uint32_t length = GetRawPayloadLength(frame);
    uint32_t slotPayload = kFlexRayMaxPayload;
    // Static slots come first in the numbering: with staticSlots 60, slot 60 is held to the static
    // payload length and slot 61 to the dynamic one.
    if (limits.clusterKnown) slotPayload = slot <= limits.staticSlots ? limits.staticPayload : limits.dynamicPayload;
    if (length % 2 != 0 || length > slotPayload) return kelvornErrPayloadLength;
    return 0;
}

}  // namespace

int32_t CheckFlexRayStreamFrames(const uint8_t* frames, uint32_t size, const tFlexRaySlotLimits& limits) {
    tRawFrameWalker walker(frames, size);
    cEnsStatus damage;
    const uint8_t* frame = nullptr;
    uint32_t frameSize = 0;
    while (walker.Next(&frame, &frameSize, damage)) {
        const int32_t refused = CheckFrame(frame, limits);
        if (refused != 0) return refused;
    }
    return 0;
}

}  // namespace kelvrnpi
