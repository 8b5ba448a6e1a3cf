/*
 * Moves time stamps between the two epochs and scales them by 100, refusing only values that have
 * no 1 ns form.
 */
#include "api/core/Timestamps.h"

namespace nVORNAPI120 {

bool Convert100nsTo1ns(uint64_t from, uint64_t* to) {
    *to = 0;
    if (from < kEpochDifference100ns) return false;
    const uint64_t since1970 = from - kEpochDifference100ns;
    uint64_t nanoseconds = 0;
    if (__builtin_mul_overflow(since1970, uint64_t(100), &nanoseconds)) return false;
    *to = nanoseconds;
    return true;
}

uint64_t Convert1nsTo100ns(uint64_t from) {
    // Rounds before adding the epoch: 149 counts as 1 interval, 150 as 2. The largest input gives
    // about 3.0e17, so the sum cannot overflow.
    return from / 100 + (from % 100 >= 50 ? 1 : 0) + kEpochDifference100ns;
}

}  // namespace nVORNAPI120
