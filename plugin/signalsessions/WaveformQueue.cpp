/*
 * Sizes queues in floating point and saturates on the way back to u32, because converting an
 * out-of-range double is undefined.
 */
#include "plugin/signalsessions/WaveformQueue.h"

#include <cmath>
#include <limits>

namespace kelvrnpi {
namespace {

uint32_t ToU32Saturated(double value) {
    // Written as a negated test so that NaN also gives 0.
    if (!(value > 0.0)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

double SizingPeriod(double period) { return period > 0.0 ? period : kShortestSizingPeriod; }

}  // namespace

uint32_t QueueSamples(double rate, double duration) {
    const uint32_t samples = ToU32Saturated(rate * duration + 0.5);
    return samples == 0 ? 1 : samples;
}

uint32_t QueueBytesFor(uint32_t frameSize, double duration, double period) {
    const double size = static_cast<double>(frameSize);
    // With 8 bytes, 0.5 s and a 0.25 s period this is 16 + 4 = 20 bytes, which CoveredDuration
    // turns back into 0.5 s.
    return ToU32Saturated(std::ceil(size * duration / SizingPeriod(period) + std::floor(size / 2.0)));
}

double CoveredDuration(uint32_t bytes, uint32_t frameSize, double period) {
    if (frameSize == 0) return 0.0;
    return static_cast<double>(bytes / frameSize) * SizingPeriod(period);
}

}  // namespace kelvrnpi
