#pragma once
// Status location and codes of the conversion session.
#include <cstdint>

#include "kelvornStatus.h"

namespace kelvrnpi {

inline constexpr uint32_t kConversionComponent = 9;
inline constexpr uint32_t kConversionSessionFileId = 30;
inline constexpr uint32_t kConversionMapFileId = 31;

// State, control and start/stop are not offered (the public header names
// this value for its transmit-wait use).
inline constexpr int32_t kErrConversionNotOffered = kelvornErrWaitNotOutputQueue;
// A values array, time-stamp array or frames buffer too small (named there
// for its frame-write use).
inline constexpr int32_t kErrConversionBufferTooSmall = kelvornErrFrameWriteTooShort;
// A byte-array signal in a value conversion.
inline constexpr int32_t kErrConversionByteArraySignal = kelvornErrByteArraySignal;
// A byte-array signal listed with other signals.
inline constexpr int32_t kErrByteArrayWithOthers = kelvornErrByteArrayWithOthers;
// Two or more byte-array signals, or a byte conversion without exactly one
// suitable signal.
inline constexpr int32_t kErrByteArraySignalCount = kelvornErrByteArraySignalCount;

}  // namespace kelvrnpi
