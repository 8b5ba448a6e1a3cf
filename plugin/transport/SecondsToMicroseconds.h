#pragma once
// Seconds to microseconds on a 500-microsecond grid.
#include <cstdint>

namespace kelvrnpi {

// Rounds seconds x 2000 half away from zero and returns it times 500. A
// value that is not finite throws an internal error; a result above
// 0xFFFFFFFF, or below 0, throws kelvornErrBadArgument.
uint32_t SecondsToMicroseconds(double seconds);

}  // namespace kelvrnpi
