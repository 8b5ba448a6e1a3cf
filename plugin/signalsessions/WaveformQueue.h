#pragma once
// Queue sizing of the waveform sessions: how long the frame queues hold
// traffic, in seconds and in samples.
#include <cstdint>

namespace kelvrnpi {

// Queue duration of a new waveform session.
inline constexpr double kInitialQueueDuration = 0.4;
// Period assumed for a frame without one when sizing its queue.
inline constexpr double kShortestSizingPeriod = 0.0005;

// Samples of a queue duration: rate x duration + 0.5 truncated, at least 1,
// at most the largest u32.
uint32_t QueueSamples(double rate, double duration);

// Queue bytes that hold `duration` seconds of a frame of `frameSize` bytes
// sent every `period` seconds (0 taken as kShortestSizingPeriod):
// ceil(size x duration / period + floor(size / 2)), at most the largest u32.
uint32_t QueueBytesFor(uint32_t frameSize, double duration, double period);

// Seconds of traffic a queue of `bytes` holds: floor(bytes / size) x period.
double CoveredDuration(uint32_t bytes, uint32_t frameSize, double period);

}  // namespace kelvrnpi
