#pragma once
// The sample grid of waveform input: sample j of a session lies at
// t0 + j / rate and holds the value of the last frame whose grid position
// (ticks-to-samples of its time after t0) lies below j.
#include <cstdint>

namespace kelvrnpi {

// What one received frame does to a signal's block of k samples that
// starts at sample c and has `written` samples filled so far.
struct tFramePlacement {
    // Fill the block with the held value up to this (exclusive) position.
    uint32_t fillTo = 0;
    // The frame's value becomes the held value (else it waits for the next block).
    bool consume = false;
};
tFramePlacement PlaceFrame(double rate, uint64_t t0, uint64_t c, uint32_t k, uint32_t written, uint64_t stamp,
                           bool stopped, uint64_t stopTime);

// Samples of the block complete at `now` when the time is up: 0 when none,
// else at most k.
uint32_t CompleteSamples(double rate, uint64_t t0, uint64_t c, uint32_t k, uint64_t now);

// Complete samples at `now` not yet delivered (c of them were).
uint64_t WaitingSamples(double rate, uint64_t t0, uint64_t c, uint64_t now);

}  // namespace kelvrnpi
