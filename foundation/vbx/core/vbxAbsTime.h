#pragma once
// Absolute wall-clock time: a signed 128-bit fixed-point count of seconds
// since 1904-01-01 00:00:00 UTC (Q64.64).
#include <cstdint>
#include <ctime>

namespace kel::vbx {

struct AbsTime {
    uint64_t fraction = 0;  // units of 2^-64 second
    int64_t seconds = 0;    // whole seconds; negative instants count the
                            // fraction upwards from them
};

// Process-wide constants.
extern const AbsTime kAbsTimeMin;
extern const AbsTime kAbsTimeMax;
extern const AbsTime kAbsTimeUnixEpoch;  // 1970-01-01 00:00:00 UTC
inline constexpr int64_t kUnixEpochSeconds = 2082844800;

// The value as one signed 128-bit number, and back.
__int128 AbsTimeToInt128(const AbsTime& t);
AbsTime AbsTimeFromInt128(__int128 value);

// The current time (CLOCK_REALTIME).
void AbsTimeNow(AbsTime& out);
// Local broken-down time of an instant, truncated toward zero or, with
// nearest, rounded to the nearest second (ties to even). An instant that
// localtime_r cannot represent throws OutOfRange.
void AbsTimeToTm(std::tm& out, const AbsTime& t, bool nearest);
// The instant of a broken-down local time (the record is not normalised).
// An instant at or before 1970-01-01 00:00:00 UTC, or a failing mktime,
// throws OutOfRange.
void LocalDateTimeToAbsTime(AbsTime& out, const std::tm& tm);
// a = a * b in Q64.64, halves rounded upwards.
void AbsTimeMultiply(AbsTime& a, const AbsTime& b);
// CLOCK_MONOTONIC in ticks of tickNs nanoseconds, times 10^9 / scale; 0 when
// the clock cannot be read or an argument is 0.
uint64_t MonotonicTicks(uint64_t scale, uint32_t tickNs);

}  // namespace kel::vbx
