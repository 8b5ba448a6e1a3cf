#pragma once
// Conversion between the two time-stamp forms of the API: 100 ns intervals
// since 1601-01-01 UTC and nanoseconds since 1970-01-01 UTC.
#include <cstdint>

namespace nVORNAPI120 {

// 100 ns intervals between 1601-01-01 and 1970-01-01.
inline constexpr uint64_t kEpochDifference100ns = 116444736000000000ull;

// The 1 ns form of a 100 ns time stamp; false (and 0) for a time before
// 1970 or one whose 1 ns form does not fit 64 bits.
bool Convert100nsTo1ns(uint64_t from, uint64_t* to);

// The 100 ns form of a 1 ns time stamp, rounded half up; every input has one.
uint64_t Convert1nsTo100ns(uint64_t from);

}  // namespace nVORNAPI120
