#pragma once
// The bits a signal occupies in a PDU: from its start bit, bit-length steps;
// a step goes from b to b + 1, except for a Motorola signal at the last bit
// of a byte, which goes to b - 15 (the first bit of the preceding byte).
#include <cstdint>
#include <functional>

namespace kelvorndb {

inline constexpr int32_t kByteOrderMotorola = 1;

// Calls `inside` for every bit of the walk within [0, bitCount), in walk
// order, and returns whether any bit of the walk lies outside. Runs in time
// proportional to bitCount, whatever the start bit and bit length.
bool walkSignalBits(int64_t startBit, int64_t bitLength, bool motorola, int64_t bitCount,
                    const std::function<void(int64_t bit)>& inside);

}  // namespace kelvorndb
