#pragma once
// The transmit timing of a frame or PDU: the frame's own, else inherited from
// its first PDU.
#include <cstdint>

#include "database/core/DbTypes.h"

namespace kelvorndb {

// Outputs start as 0xFFFFFFFF, -1.0 and -1.0 (undefined) and stay so for
// undefined columns. frameRow 0: the PDU's first frame, or the PDU itself
// when it is placed in none.
int32_t getPduTiming(DbIndex index, uint32_t frameRow, uint32_t pduRow, uint32_t* timingType, double* txTime,
                     double* startOffset);

// Whether the frame has a timing row with at least one value defined.
bool frameHasTiming(const DbRowHandle& frame);

}  // namespace kelvorndb
