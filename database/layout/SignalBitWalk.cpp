#include "database/layout/SignalBitWalk.h"

#include <algorithm>

namespace kelvorndb {

namespace {

int64_t floorDiv8(int64_t p) { return p >= 0 ? p / 8 : -((-p + 7) / 8); }

}  // namespace

bool walkSignalBits(int64_t startBit, int64_t bitLength, bool motorola, int64_t bitCount,
                    const std::function<void(int64_t bit)>& inside) {
    if (bitLength <= 0) return false;
    bool outside = false;
    if (!motorola) {
        // Bits startBit .. startBit + bitLength - 1.
        const int64_t end = startBit + bitLength;
        if (startBit < 0 || end > bitCount) outside = true;
        for (int64_t bit = std::max<int64_t>(startBit, 0); bit < std::min(end, bitCount); ++bit) inside(bit);
        return outside;
    }
    // Motorola: the start byte from the start bit up, then whole preceding
    // bytes from their first bit, one byte per 8 steps.
    int64_t remaining = bitLength;
    int64_t byte = floorDiv8(startBit);
    int64_t first = startBit;
    const int64_t lastByte = bitCount > 0 ? (bitCount - 1) / 8 : -1;
    while (remaining > 0) {
        if (byte < 0) return true;  // everything left lies before the payload
        if (byte > lastByte && first == byte * 8) {
            // Whole bytes above the payload: skip them at once.
            const int64_t skipBytes = std::min(byte - lastByte, remaining / 8);
            if (skipBytes > 0) {
                outside = true;
                byte -= skipBytes;
                remaining -= skipBytes * 8;
                first = byte * 8;
                continue;
            }
        }
        const int64_t end = std::min(byte * 8 + 8, first + remaining);
        for (int64_t bit = first; bit < end; ++bit) {
            if (bit >= 0 && bit < bitCount)
                inside(bit);
            else
                outside = true;
        }
        remaining -= end - first;
        --byte;
        first = byte * 8;
    }
    return outside;
}

}  // namespace kelvorndb
