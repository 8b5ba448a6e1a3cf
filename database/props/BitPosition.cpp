#include "database/props/BitPosition.h"

#include <algorithm>
#include <cstdint>

#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

int64_t floorDiv8(int64_t p) { return p >= 0 ? p / 8 : -((-p + 7) / 8); }
int64_t floorMod8(int64_t p) { return p - 8 * floorDiv8(p); }

// Result as a start bit; positions that left the 32-bit range are kept at its ends.
int32_t toStartBit(int64_t p) {
    if (p > INT32_MAX) return INT32_MAX;
    if (p < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(p);
}

// n steps toward the next bit, except from the last bit of a byte ((p + 1)
// a multiple of 8) to the first bit of the byte before (p - 15).
int64_t stepForward(int64_t p, int64_t n) {
    const int64_t t = floorMod8(p) + n;
    return 8 * (floorDiv8(p) - t / 8) + t % 8;
}

// n steps toward the previous bit, except from the first bit of a byte to the
// last bit of the byte after (p + 15).
int64_t stepBackward(int64_t p, int64_t n) {
    const int64_t t = 7 - floorMod8(p) + n;
    return 8 * (floorDiv8(p) + t / 8) + 7 - t % 8;
}

// n steps of p + 1, or p - 15 when the truncating remainder of p by 8 is 7.
// Below 0 that remainder is never 7, so from byte 0 the walk cycles through
// 0..7, -8..-1 with period 16.
int64_t lsbToMsbSteps(int64_t p, int64_t n) {
    if (p >= 0) {
        const int64_t toNegative = (7 - p % 8) + 8 * (p / 8) + 1;  // steps until p is -8
        if (n < toNegative) return stepForward(p, n);
        n -= toNegative;
        p = -8;
    }
    if (n < -p) return p + n;
    n = (n + p) % 16;  // steps left after reaching 0
    return n < 8 ? n : n - 16;
}

}  // namespace

int64_t flipBitInByte(int64_t p) { return 8 * floorDiv8(p) + 7 - floorMod8(p); }

int32_t convertBitPosition(bool highLowBitOrder, bool sawtooth, bool bigEndian, int32_t startBit, int32_t numBits) {
    if (highLowBitOrder == sawtooth) return startBit;
    int64_t p = startBit;
    if (highLowBitOrder && bigEndian && numBits > 1) {
        p = stepForward(p, numBits - 1);
    }
    return toStartBit(flipBitInByte(p));
}

int32_t motorolaMsbToLsbStartBit(bool highLowBitOrder, bool sawtooth, bool bigEndian, int32_t startBit,
                                 int32_t numBits, int32_t* result) {
    if (highLowBitOrder != sawtooth) return kelvornErrInternal;
    int64_t p = startBit;
    if (bigEndian && numBits > 1) {
        p = stepBackward(p, numBits - 1);
    }
    *result = toStartBit(p);
    return 0;
}

int32_t motorolaLsbToMsbStartBit(bool highLowBitOrder, bool sawtooth, bool bigEndian, int32_t startBit,
                                 int32_t numBits, int32_t* result) {
    if (highLowBitOrder != sawtooth) return kelvornErrInternal;
    int64_t p = startBit;
    if (bigEndian && numBits > 1) {
        p = lsbToMsbSteps(p, numBits - 1);
    }
    *result = toStartBit(p);
    return 0;
}

}  // namespace kelvorndb
