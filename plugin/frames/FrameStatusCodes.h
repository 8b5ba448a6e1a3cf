#pragma once
// Status codes of the frame objects, by their names in this module.
#include <cstdint>

#include "kelvornStatus.h"

namespace kelvrnpi {

// The PDU is not in the database.
inline constexpr int32_t kErrPduRefNotFound = kelvornErrPduRefNotFound;
// FlexRay cycle repetition is not a power of two from 1 to 64.
inline constexpr int32_t kErrCycleRepetition = kelvornErrCycleRepetition;
// A PDU does not start on a byte boundary of its frame.
inline constexpr int32_t kErrPduStartBit = kelvornErrPduStartBit;
// Platform code of a mutex that could not be created.
inline constexpr int32_t kErrMutexCreate = -52003;

}  // namespace kelvrnpi
