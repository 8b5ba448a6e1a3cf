/*
 * Decides whether a signal's bytes all exist in its payload, counting upward or downward by byte
 * order.
 */
#include "plugin/codecs/SignalLayout.h"

namespace kelvrnpi {

bool FitsInPayload(const tSignalLayout& layout) {
    if (layout.numBits == 0) {
        return false;
    }
    const uint64_t byteIndex = layout.startBit / 8;
    // Start bit 12 with 10 bits: (4 + 10 + 7) / 8 = 2 bytes.
    const uint64_t span = (uint64_t{layout.startBit % 8} + layout.numBits + 7) / 8;  // bytes touched
    if (byteIndex >= layout.payloadLength) {
        return false;
    }
    if (layout.IsLittleEndian()) {
        return byteIndex + span <= layout.payloadLength;
    }
    // Big-endian signals grow toward byte 0.
    return span <= byteIndex + 1;
}

}  // namespace kelvrnpi
