#pragma once
// Conversions of a signal's start bit between bit-numbering conventions.
// Bit p lies in byte floor(p / 8) at bit p mod 8 (sawtooth numbering).
#include <cstdint>

namespace kelvorndb {

// 8 * floor(p / 8) + 7 - (p mod 8), floor and mod taken mathematically.
int64_t flipBitInByte(int64_t p);

// Converts the start bit between a cluster's bit order (highLowBitOrder,
// sawtooth) and the library's own numbering.
int32_t convertBitPosition(bool highLowBitOrder, bool sawtooth, bool bigEndian, int32_t startBit, int32_t numBits);

// Moves a big-endian start bit from the most to the least significant bit
// (and back). highLowBitOrder must equal sawtooth, else 0xBFF63001.
int32_t motorolaMsbToLsbStartBit(bool highLowBitOrder, bool sawtooth, bool bigEndian, int32_t startBit,
                                 int32_t numBits, int32_t* result);
int32_t motorolaLsbToMsbStartBit(bool highLowBitOrder, bool sawtooth, bool bigEndian, int32_t startBit,
                                 int32_t numBits, int32_t* result);

}  // namespace kelvorndb
