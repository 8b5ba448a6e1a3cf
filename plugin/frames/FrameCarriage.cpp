/*
 * Decides whether a port's bus can carry raw frames before they are written. The buffer check
 * walks the records and hands each to the single-record check, which branches on the port's
 * protocol and, for CAN, on the port's settings. Type is judged first, then identifier, then
 * length, so a record with several faults reports the earliest. Nothing is modified, and the walk
 * ends at the first refusal.
 */
#include "plugin/frames/FrameCarriage.h"

#include <cstring>

#include "kelvornStatus.h"
#include "plugin/frames/CanFrameRules.h"
#include "plugin/frames/tRawFrame.h"

namespace kelvrnpi {
namespace {

constexpr uint32_t kCanIdentifierBits = 0x1FFFFFFFu;
constexpr uint32_t kCanStandardLast = 0x7FF;
constexpr uint32_t kLinLastIdentifier = 63;
constexpr uint32_t kMaxLinPayload = 8;
constexpr uint32_t kFlexRayLastSlotId = 2047;
constexpr uint32_t kFlexRayPayloadMax = 254;

int32_t CheckCan(const tPortCarriage& port, uint8_t type, uint32_t identifier, uint32_t length) {
    switch (type) {
    case kFrameTypeCan:
    case kFrameTypeCanRemote:
    case kFrameTypeJ1939:
        break;
    case kFrameTypeCanFd:
    case kFrameTypeCanFdBrs:
        if (!port.canFd) return kelvornErrPayloadLength;
        break;
    default:
        return kelvornErrPayloadLength;
    }
    const bool extended = (identifier & kExtendedIdFlag) != 0;
    // Refuses bits 30 and 31, which are neither identifier nor extended flag.
    if ((identifier & ~(kCanIdentifierBits | kExtendedIdFlag)) != 0) return kelvornErrBadArgument;
    // Without the flag the identifier must fit 11 bits: 0x800 is refused, while 0x20000800 passes
    // as extended.
    if (!extended && identifier > kCanStandardLast) return kelvornErrBadArgument;
    if (port.j1939) return 0;
    if (port.canFd) return IsCanFdPayloadLength(length) ? 0 : kelvornErrPayloadLength;
    return length <= kMaxClassicCanPayload ? 0 : kelvornErrPayloadLength;
}

}  // namespace

int32_t CheckFrameCarried(const tPortCarriage& port, const uint8_t* record) {
    // The header is copied out because the record is a plain byte pointer with no promised
    // alignment.
    tRawFrameHeader header;
    std::memcpy(&header, record, sizeof header);
    const uint32_t length = GetRawPayloadLength(record);
    switch (port.protocol) {
    case kCarriageCan:
        return CheckCan(port, header.type, header.identifier, length);
    case kCarriageLin:
        if (header.type != kFrameTypeLin) return kelvornErrPayloadLength;
        if (header.identifier > kLinLastIdentifier) return kelvornErrBadArgument;
        return length <= kMaxLinPayload ? 0 : kelvornErrPayloadLength;
    case kCarriageFlexRay:
        if (header.type != kFrameTypeFlexRay) return kelvornErrPayloadLength;
        if (header.identifier == 0 || header.identifier > kFlexRayLastSlotId) return kelvornErrBadArgument;
        return length <= kFlexRayPayloadMax ? 0 : kelvornErrPayloadLength;
    // A protocol without rules here accepts every record.
    default:
        return 0;
    }
}

int32_t CheckFramesCarried(const tPortCarriage& port, const uint8_t* buffer, uint32_t size) {
    // This status only stops the walk. It is not passed on, so a damaged buffer returns 0 unless
    // an earlier record was refused.
    cEnsStatus walk;
    tRawFrameWalker walker(buffer, size);
    const uint8_t* record = nullptr;
    uint32_t recordSize = 0;
    while (walker.Next(&record, &recordSize, walk))
        if (const int32_t refused = CheckFrameCarried(port, record)) return refused;
    return 0;
}

}  // namespace kelvrnpi
