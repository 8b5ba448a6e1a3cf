#pragma once
// Conversions between 100-ns ticks and sample indexes of a resample rate,
// and the status words the session helpers record.
#include <cstdint>

class cEnsStatus;

namespace kelvrnpi {

inline constexpr uint32_t kWaveformHelperComponent = 9;
inline constexpr uint32_t kWaveformScheduleFileId = 90;
inline constexpr uint32_t kXYFrameSetFileId = 91;
inline constexpr double kTicksPerSecond = 10000000.0;

// trunc(rate x ticks / 10^7) as u64; saturates at the largest u64 and gives
// 0 for a negative, NaN or zero product.
uint64_t TicksToSamples(double rate, uint64_t ticks);
// trunc(samples x 10^7 / rate) as u64, saturating; 0 for a rate that is not
// a positive finite number.
uint64_t SamplesToTicks(double rate, uint64_t samples);
// True for a rate the sessions can divide by.
bool IsUsableRate(double rate);

uint64_t SaturatingAdd(uint64_t a, uint64_t b);
uint64_t SaturatingMultiply(uint64_t a, uint64_t b);

// Records an error or an internal error of the session helpers.
void SetHelperError(cEnsStatus* status, uint32_t fileId, uint32_t line, int32_t code);
void SetHelperInternalError(cEnsStatus* status, uint32_t fileId, uint32_t line);

}  // namespace kelvrnpi
