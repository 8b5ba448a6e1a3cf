#include "plugin/signalsessions/WaveformGrid.h"

#include <algorithm>

#include "plugin/waveform/SampleClock.h"

namespace kelvrnpi {
namespace {

// Ticks to samples of a difference that may be negative (then 0).
uint64_t SamplesBetween(double rate, uint64_t from, uint64_t to) {
    return to > from ? TicksToSamples(rate, to - from) : 0;
}

}  // namespace

tFramePlacement PlaceFrame(double rate, uint64_t t0, uint64_t c, uint32_t k, uint32_t written, uint64_t stamp,
                           bool stopped, uint64_t stopTime) {
    tFramePlacement placement;
    placement.fillTo = written;
    // After the stop, before the grid, or before this block: only the held value changes.
    if ((stopped && stamp > stopTime) || stamp < t0) {
        placement.consume = true;
        return placement;
    }
    const uint64_t m = TicksToSamples(rate, stamp - t0);
    if (m < c) {
        placement.consume = true;
        return placement;
    }
    // The frame's value starts with the sample after its grid position.
    const uint64_t firstNew = m - c + 1;
    placement.fillTo = static_cast<uint32_t>(std::max<uint64_t>(written, std::min<uint64_t>(firstNew, k)));
    placement.consume = placement.fillTo >= firstNew;
    return placement;
}

uint32_t CompleteSamples(double rate, uint64_t t0, uint64_t c, uint32_t k, uint64_t now) {
    const uint64_t m = SamplesBetween(rate, t0, now);
    if (m <= c || k == 0) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(m - c, k - 1) + 1);
}

uint64_t WaitingSamples(double rate, uint64_t t0, uint64_t c, uint64_t now) {
    const uint64_t complete = SamplesBetween(rate, t0, now) + 1;
    return complete > c ? complete - c : 0;
}

}  // namespace kelvrnpi
