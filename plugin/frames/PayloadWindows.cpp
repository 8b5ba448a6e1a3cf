/*
 * Bounds arithmetic for signals and PDUs, done in 64 bits so that large database values cannot
 * wrap.
 */
#include "plugin/frames/PayloadWindows.h"

namespace kelvrnpi {

bool IsSignalWindowInsidePayload(uint32_t startBit, uint32_t numBits, uint32_t byteOrder, uint32_t payloadLength) {
    if (numBits == 0) {
        return false;
    }
    const uint64_t payloadBits = uint64_t{payloadLength} * 8u;
    if (byteOrder == 0) {
        return uint64_t{startBit} + numBits <= payloadBits;
    }
    const uint64_t startByte = startBit / 8u;
    if (startByte >= payloadLength) {
        return false;
    }
    // Bytes touched: the start byte and the ones before it.
    const uint64_t bytesTouched = (uint64_t{startBit % 8u} + numBits + 7u) / 8u;
    // Start bit 12 with 12 bits touches (4+12+7)/8 = 2 bytes and fits; 13 bits need 3, and only
    // bytes 1 and 0 exist.
    return bytesTouched <= startByte + 1u;
}

bool IsPduWindowInsideFrame(uint32_t startBit, uint32_t pduLength, uint32_t framePayloadLength) {
    const uint64_t firstByte = startBit / 8u;
    const uint64_t extra = (startBit % 8u) != 0 && pduLength != 0 ? 1u : 0u;
    return firstByte + pduLength + extra <= framePayloadLength;
}

}  // namespace kelvrnpi
