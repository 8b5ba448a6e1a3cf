/*
 * Converts between ticks and sample indexes in double arithmetic; both directions end in
 * ToU64Saturated, because casting an out-of-range double to an integer is undefined. The integer
 * helpers clamp at the same upper limit, and the status helpers do nothing for a null status.
 */
#include "plugin/waveform/SampleClock.h"

#include <cmath>
#include <limits>

#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvrnpi {
namespace {

uint64_t ToU64Saturated(double value) {
    if (!(value > 0.0)) return 0;  // also NaN
    // 2^64 as a double; anything at or above it does not fit.
    constexpr double kTwoTo64 = 18446744073709551616.0;
    if (value >= kTwoTo64) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(value);
}

}  // namespace

bool IsUsableRate(double rate) { return std::isfinite(rate) && rate > 0.0; }

uint64_t TicksToSamples(double rate, uint64_t ticks) {
    // At a rate of 1000, 25000 ticks give 2.5, which is cut to sample 2.
    return ToU64Saturated(rate * static_cast<double>(ticks) / kTicksPerSecond);
}

uint64_t SamplesToTicks(double rate, uint64_t samples) {
    if (!IsUsableRate(rate)) return 0;
    return ToU64Saturated(static_cast<double>(samples) * kTicksPerSecond / rate);
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
    uint64_t sum = a + b;
    // Unsigned addition wraps, so an overflowed sum is smaller than a.
    return sum < a ? std::numeric_limits<uint64_t>::max() : sum;
}

uint64_t SaturatingMultiply(uint64_t a, uint64_t b) {
    // Tested by division, because the product itself would already have wrapped.
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
    return a * b;
}

void SetHelperError(cEnsStatus* status, uint32_t fileId, uint32_t line, int32_t code) {
    if (status != nullptr) status->SetError(kWaveformHelperComponent, fileId, line, code);
}

void SetHelperInternalError(cEnsStatus* status, uint32_t fileId, uint32_t line) {
    if (status != nullptr) status->SetInternalError(kWaveformHelperComponent, fileId, line);
}

}  // namespace kelvrnpi
