#pragma once
// The status code a caller of the path exports sees for a status word.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvrnhc {

// 0 for an empty word; a product code of the family 0x3FF63000 unchanged;
// every other error (internal, platform, foreign) 0xBFF63001.
int32_t ToApiStatus(const cEnsStatus& status);

}  // namespace kelvrnhc
