/*
 * Turns the fields of a frame record into the layout a CAN or LIN frame object starts from. Both
 * makers check the record first and then fill the layout, leaving the image header for last
 * because it copies the identifier and payload length from the layout. On failure they return a
 * layout that is not filled in and report through the status, so callers must test the status
 * before using the result.
 */
#include "plugin/frames/CanFrameLayout.h"

#include "plugin/frames/FramesIds.h"

namespace kelvrnpi {
namespace {

constexpr uint32_t kFileIdLayout = 122;

void FillHeader(tFrameLayout& layout, uint8_t type) {
    layout.header.identifier = layout.identifier;
    layout.header.type = type;
    SetRawPayloadLength(reinterpret_cast<uint8_t*>(&layout.header), layout.payloadLength);
}

}  // namespace

tFrameLayout MakeCanFrameLayout(const tFrameRecordFields& record, uint32_t canFdIsoMode, cEnsStatus& status) {
    tFrameLayout layout;
    if (status.IsFatal()) {
        return layout;
    }
    if (!IsCanPayloadLengthAllowed(record.canIoMode, record.applicationProtocol, record.payloadLength)) {
        status.SetError(kPluginSessionComponent, kFileIdLayout, __LINE__, kelvornErrPayloadLength);
        return layout;
    }
    layout.timing = DecodeCanTiming(record.canTimingType, status);
    if (status.IsFatal()) {
        return layout;
    }
    // The extended flag becomes part of the identifier, also in the image header. Extended
    // identifier 0x123 is stored as 0x20000123.
    layout.identifier = record.identifier | (record.extendedId ? kExtendedIdFlag : 0u);
    layout.payloadLength = record.payloadLength;
    layout.elementSize = RawFrameSize(record.payloadLength);
    layout.periodSeconds = record.canTransmitTime;
    // The candidate depends on the I/O mode alone, whereas the header's type code also weighs
    // J1939 and the ISO mode, so the two can differ.
    layout.typeCandidate = CanTypeCandidate(record.canIoMode);
    FillHeader(layout, CanTypeCode(record.canIoMode, canFdIsoMode, record.applicationProtocol));
    return layout;
}

tFrameLayout MakeLinFrameLayout(const tFrameRecordFields& record, cEnsStatus& status) {
    tFrameLayout layout;
    if (status.IsFatal()) {
        return layout;
    }
    if (record.payloadLength > kMaxClassicCanPayload) {
        status.SetError(kPluginSessionComponent, kFileIdLayout, __LINE__, kelvornErrPayloadLength);
        return layout;
    }
    layout.identifier = record.identifier;
    layout.payloadLength = record.payloadLength;
    layout.elementSize = kRawFrameMinSize;
    FillHeader(layout, kFrameTypeLin);
    return layout;
}

}  // namespace kelvrnpi
