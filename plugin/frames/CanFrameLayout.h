#pragma once
// What a CAN or LIN frame object takes from its frame record at construction:
// checked payload length, timing, sizes, type code and the image header.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"
#include "plugin/frames/CanFrameRules.h"
#include "plugin/frames/tFrameRecordFields.h"
#include "plugin/frames/tRawFrame.h"

namespace kelvrnpi {

struct tFrameLayout {
    uint32_t identifier = 0;     // bit 29 set for an extended identifier
    uint32_t payloadLength = 0;  // database payload length
    uint32_t elementSize = 0;    // raw frame size of one element
    double periodSeconds = 0.0;
    tCanTiming timing;
    uint8_t typeCandidate = 0;
    tRawFrameHeader header{};  // image header (time stamp 0)
};

// CAN: payload check (kelvornErrPayloadLength), timing (internal error for an
// unknown timing type), type code from the I/O mode and the cluster's CAN FD
// ISO mode.
tFrameLayout MakeCanFrameLayout(const tFrameRecordFields& record, uint32_t canFdIsoMode, cEnsStatus& status);

// LIN: element size 24, type 0x40. A payload above 8 bytes is refused with
// kelvornErrPayloadLength (it would not fit the 24-byte element).
tFrameLayout MakeLinFrameLayout(const tFrameRecordFields& record, cEnsStatus& status);

}  // namespace kelvrnpi
