/*
 * Checks the arithmetic that puts time-stamped frames and elapsed time onto a waveform's sample
 * grid. At 1000 samples per second the grid times are 1 ms, or 10000 ticks, apart, so an expected
 * count can be worked out by hand from a time offset. PlaceFrame is driven from a table of cases,
 * CompleteSamples and WaitingSamples by direct calls, and the tests share nothing but the
 * constants.
 */
#include <gtest/gtest.h>

#include "plugin/signalsessions/WaveformGrid.h"

using kelvrnpi::CompleteSamples;
using kelvrnpi::PlaceFrame;
using kelvrnpi::WaitingSamples;

namespace {

constexpr double kRate = 1000.0;
constexpr uint64_t kT0 = 130000000000000000ull;  // any interface time
constexpr uint64_t kMs = 10000;                  // ticks per millisecond

}  // namespace

TEST(WaveformGrid, AFrameChangesTheSamplesAfterItsGridPosition) {
    struct Case {
        const char* name;
        uint64_t c;
        uint32_t written;
        uint64_t stamp;
        bool stopped;
        uint32_t fillTo;
        bool consume;
    };
    const Case cases[] = {
        // 20.5 ms in: samples 0-20 keep the held value, 21 on take the frame's.
        {"between grid times", 0, 0, kT0 + 205 * kMs / 10, false, 21, true},
        // Exactly on grid time 20: sample 20 still holds the old value.
        {"on a grid time", 0, 0, kT0 + 20 * kMs, false, 21, true},
        {"before the grid", 0, 0, kT0 - 1, false, 0, true},
        {"in an earlier block", 100, 0, kT0 + 50 * kMs, false, 0, true},
        {"beyond the block", 0, 0, kT0 + 150 * kMs, false, 100, false},
        {"last sample of the block", 0, 0, kT0 + 99 * kMs, false, 100, true},
        {"after the stop", 0, 0, kT0 + 30 * kMs, true, 0, true},
        {"behind what is written", 0, 30, kT0 + 20 * kMs, false, 30, true},
        {"second block", 100, 0, kT0 + 120 * kMs + 1, false, 21, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // fillTo counts samples within the block: 120 ms and one tick lies just after grid sample
        // 120, the 21st of a block that begins at 100, hence 21. The last argument is the stop
        // time, 10 ms, which takes effect only when stopped is set.
        const auto placement = PlaceFrame(kRate, kT0, c.c, 100, c.written, c.stamp, c.stopped, kT0 + 10 * kMs);
        EXPECT_EQ(placement.fillTo, c.fillTo);
        EXPECT_EQ(placement.consume, c.consume);
    }
    // Before its stop time a stopped session still places the frame.
    EXPECT_EQ(PlaceFrame(kRate, kT0, 0, 100, 0, kT0 + 5 * kMs, true, kT0 + 10 * kMs).fillTo, 6u);
}

TEST(WaveformGrid, CompleteAndWaitingSamples) {
    EXPECT_EQ(CompleteSamples(kRate, kT0, 0, 100, kT0 + 205 * kMs / 10), 21u);
    EXPECT_EQ(CompleteSamples(kRate, kT0, 0, 100, kT0 + 5000 * kMs), 100u);
    EXPECT_EQ(CompleteSamples(kRate, kT0, 0, 100, kT0 - 5), 0u);
    EXPECT_EQ(CompleteSamples(kRate, kT0, 30, 100, kT0 + 30 * kMs), 0u);
    EXPECT_EQ(CompleteSamples(kRate, kT0, 30, 100, kT0 + 31 * kMs), 2u);
    // An empty block completes nothing, however much time has passed.
    EXPECT_EQ(CompleteSamples(kRate, kT0, 0, 0, kT0 + 31 * kMs), 0u);
    EXPECT_EQ(WaitingSamples(kRate, kT0, 0, kT0 + 205 * kMs / 10), 21u);
    EXPECT_EQ(WaitingSamples(kRate, kT0, 25, kT0 + 205 * kMs / 10), 0u);
    EXPECT_EQ(WaitingSamples(kRate, kT0, 0, kT0 - 100), 1u);
}
