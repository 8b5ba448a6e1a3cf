#pragma once
// Monotonic clock of the platform layer, time units and the sleep until a
// stopwatch deadline has passed.
#include <cstdint>

namespace nKELAPAL000 {

// Time units by index; below seconds neighbours differ by 1000, from
// seconds up by 60.
enum class tTimeUnit : uint32_t {
    picoseconds = 0,
    nanoseconds = 1,
    microseconds = 2,
    milliseconds = 3,
    seconds = 4,
    minutes = 5,
    hours = 6,
};

// Converts step by step: multiplying towards finer units (saturating at
// UINT64_MAX), dividing and cutting towards coarser ones.
uint64_t ConvertTime(uint64_t value, tTimeUnit from, tTimeUnit to);

// One-time set-up of the clock. Idempotent and thread-safe.
void InitClockScale();
// Unit of the clock readings (nanoseconds) and their scale (1).
tTimeUnit GetClockUnit();
uint64_t GetClockScale();

// CLOCK_MONOTONIC seconds * 1,000,000,000 + nanoseconds.
uint64_t GetMonotonicNanoseconds();

// A stopwatch in clock units (nanoseconds).
struct tStopwatch {
    uint64_t accumulated = 0;
    uint64_t startReading = 0;
    bool running = false;
};

struct tDuration {
    uint64_t value = 0;
    tTimeUnit unit = tTimeUnit::milliseconds;
};

struct tDeadline {
    tStopwatch stopwatch;
    tDuration duration;
};

// Elapsed time of a stopwatch in clock units.
uint64_t GetElapsed(const tStopwatch& stopwatch);

// Blocks until the stopwatch's elapsed time is not below the duration.
void SleepUntilDeadline(const tDeadline& deadline);

}  // namespace nKELAPAL000
