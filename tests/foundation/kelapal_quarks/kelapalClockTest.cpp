/*
 * Checks time unit conversion, the monotonic clock reading, stopwatch arithmetic and sleeping
 * until a deadline. A deadline pairs a stopwatch with a duration, and a stopwatch holds the time
 * gathered so far, a start reading and a running flag. Sleeps are checked by lower bounds, since a
 * thread may wake late.
 */
#include "foundation/kelapal/quarks/kelapalClock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

namespace {

using namespace nKELAPAL000;

TEST(KelapalClock, ConvertTime) {
    struct Case {
        uint64_t value;
        tTimeUnit from;
        tTimeUnit to;
        uint64_t result;
    };
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    // Going to a coarser unit cuts the remainder: 5999999 ns is 5.999999 ms and gives 5, and 119 s
    // gives 1 minute. Results too large for 64 bits stop at the maximum instead of wrapping.
    const Case cases[] = {
        {5, tTimeUnit::milliseconds, tTimeUnit::nanoseconds, 5000000},
        {5999999, tTimeUnit::nanoseconds, tTimeUnit::milliseconds, 5},
        {2, tTimeUnit::hours, tTimeUnit::seconds, 7200},
        {119, tTimeUnit::seconds, tTimeUnit::minutes, 1},
        {1, tTimeUnit::minutes, tTimeUnit::picoseconds, 60000000000000ull},
        {3, tTimeUnit::picoseconds, tTimeUnit::picoseconds, 3},
        {1999, tTimeUnit::picoseconds, tTimeUnit::nanoseconds, 1},
        {kMax / 10, tTimeUnit::hours, tTimeUnit::nanoseconds, kMax},  // saturates
    };
    for (const Case& c : cases) EXPECT_EQ(ConvertTime(c.value, c.from, c.to), c.result) << c.value;
}

TEST(KelapalClock, MonotonicNanosecondsFollowClockMonotonic) {
    InitClockScale();
    EXPECT_EQ(GetClockUnit(), tTimeUnit::nanoseconds);
    EXPECT_EQ(GetClockScale(), 1u);
    timespec before{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    // Taken between two direct readings of the same clock, so it must lie between them.
    const uint64_t reading = GetMonotonicNanoseconds();
    timespec after{};
    clock_gettime(CLOCK_MONOTONIC, &after);
    const uint64_t low = static_cast<uint64_t>(before.tv_sec) * 1000000000ull + static_cast<uint64_t>(before.tv_nsec);
    const uint64_t high = static_cast<uint64_t>(after.tv_sec) * 1000000000ull + static_cast<uint64_t>(after.tv_nsec);
    EXPECT_LE(low, reading);
    EXPECT_LE(reading, high);
}

TEST(KelapalClock, ElapsedOfStopwatch) {
    tStopwatch stopped{500, 0, false};
    EXPECT_EQ(GetElapsed(stopped), 500u);
    const uint64_t now = GetMonotonicNanoseconds();
    tStopwatch running{1000, now, true};
    EXPECT_GE(GetElapsed(running), 1000u);
    // The start lies 1000 s ahead, so an unsigned subtraction would wrap to a huge value. The
    // elapsed time stays at the 7 already gathered.
    tStopwatch future{7, now + 1000000000000ull, true};  // start reading ahead of the clock
    EXPECT_EQ(GetElapsed(future), 7u);
}

TEST(KelapalClock, SleepUntilDeadline) {
    // Already passed: returns at once.
    tDeadline passed{{2000000, 0, false}, {1, tTimeUnit::milliseconds}};
    // The stopped stopwatch holds 2000000 ns, which is 2 ms against a duration of 1 ms.
    const uint64_t t0 = GetMonotonicNanoseconds();
    SleepUntilDeadline(passed);
    const uint64_t t1 = GetMonotonicNanoseconds();
    EXPECT_LT(t1 - t0, 1000000000ull);

    // A running stopwatch with 30 ms to go sleeps at least that long.
    tDeadline pending{{0, GetMonotonicNanoseconds(), true}, {30, tTimeUnit::milliseconds}};
    SleepUntilDeadline(pending);
    EXPECT_GE(GetElapsed(pending.stopwatch), 30000000u);

    // A duration below a millisecond in picoseconds is waited out as well.
    tDeadline fine{{0, GetMonotonicNanoseconds(), true}, {400000000, tTimeUnit::picoseconds}};
    // 400000000 ps is 400000 ns, or 0.4 ms; rounding down to whole milliseconds would skip the
    // wait.
    SleepUntilDeadline(fine);
    EXPECT_GE(GetElapsed(fine.stopwatch), 400000u);
}

}  // namespace
