/*
 * Checks the conversions between ticks and samples, and the schedule that transmits periodic
 * frames out of waveform blocks. Ticks are 100 ns units; an added frame is first due at tick 1 and
 * then one period after each successful write. A test adds frames, sets the block length and calls
 * WriteDueFrames with an exclusive end tick. Success moves the current sample index on by the
 * block, while an error leaves it where it was. FakeFrame supplies periods, room and errors, and
 * records the sample selected for each write.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kelvornStatus.h"
#include "plugin/waveform/SampleClock.h"
#include "plugin/waveform/cWaveformFrameSchedule.h"
#include "tests/plugin/waveform/FakeFrame.h"

using kelvrnpi::cWaveformFrameSchedule;
using waveformtest::FakeFrame;

namespace {

// One sample lasts 1 ms at this rate, or 10000 ticks, so a tick's sample is tick / 10000 rounded
// down.
constexpr double kRate = 1000.0;
constexpr uint64_t kTenMs = 100000;
constexpr uint64_t kTwentyFiveMs = 250000;

// Writes one block of `samples` the way the output session does.
void WriteBlock(cWaveformFrameSchedule& schedule, uint32_t samples, cEnsStatus* status) {
    // SetEndTime takes a length counted from the current index, while GetEndTime gives the
    // absolute end: the second block of 100 ends at 200. On a fresh schedule samples must be above
    // 0, because endTick is unsigned and 0 - 1 would wrap.
    schedule.SetEndTime(samples);
    uint64_t endTick = kelvrnpi::SamplesToTicks(kRate, schedule.GetEndTime());
    schedule.WriteDueFrames(endTick - 1, status, kRate);
}

}  // namespace

TEST(SampleClock, ConversionsSaturateAndRefuseUnusableRates) {
    // 205000 ticks are 20.5 samples at this rate; the fraction is dropped.
    EXPECT_EQ(kelvrnpi::TicksToSamples(kRate, 205000), 20u);  // 20.5 ms
    EXPECT_EQ(kelvrnpi::TicksToSamples(kRate, 0), 0u);
    EXPECT_EQ(kelvrnpi::TicksToSamples(std::nan(""), 1000000), 0u);
    EXPECT_EQ(kelvrnpi::TicksToSamples(-5.0, 1000000), 0u);
    // 0.1 s at 1e300 samples per second is 1e299 samples, far beyond 64 bits, so the result is
    // clamped to the maximum.
    EXPECT_EQ(kelvrnpi::TicksToSamples(1e300, 1000000), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(kelvrnpi::SamplesToTicks(kRate, 100), 1000000u);
    EXPECT_EQ(kelvrnpi::SamplesToTicks(0.0, 100), 0u);
    EXPECT_EQ(kelvrnpi::SamplesToTicks(std::nan(""), 100), 0u);
    EXPECT_EQ(kelvrnpi::SamplesToTicks(1e-300, 100), std::numeric_limits<uint64_t>::max());
    EXPECT_FALSE(kelvrnpi::IsUsableRate(0.0));
    EXPECT_FALSE(kelvrnpi::IsUsableRate(std::nan("")));
    EXPECT_FALSE(kelvrnpi::IsUsableRate(INFINITY));
    EXPECT_TRUE(kelvrnpi::IsUsableRate(1000.0));
    EXPECT_EQ(kelvrnpi::SaturatingAdd(std::numeric_limits<uint64_t>::max(), 2), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(kelvrnpi::SaturatingMultiply(1ull << 40, 1ull << 40), std::numeric_limits<uint64_t>::max());
}

TEST(WaveformFrameSchedule, AddTwiceKeepsOneEntryDueAtTickOne) {
    cWaveformFrameSchedule schedule;
    FakeFrame frame;
    EXPECT_TRUE(schedule.IsEmpty());
    schedule.Add(&frame);
    cEnsStatus status;
    // Due ticks 1, 100001 and 200001 lie below 250001, which leaves 300001 as the next. The second
    // Add has to set that back to 1.
    schedule.SetEndTime(25);
    schedule.WriteDueFrames(250001, &status, kRate);
    ASSERT_EQ(schedule.GetNextDue(&frame), 300001u);
    schedule.Add(&frame);
    EXPECT_EQ(schedule.GetSize(), 1u);
    EXPECT_EQ(schedule.GetNextDue(&frame), 1u);
}

TEST(WaveformFrameSchedule, EndTickOfOneOrLessTransmitsNothingButMovesTheBlock) {
    // The end tick is exclusive, so even 1 leaves out the first due tick. The index still moves
    // from 7 to 7 + 5 = 12.
    for (uint64_t endTick : {0ull, 1ull}) {
        cWaveformFrameSchedule schedule;
        FakeFrame frame;
        schedule.Add(&frame);
        schedule.SetCurrentTime(7);
        schedule.SetEndTime(5);
        cEnsStatus status;
        schedule.WriteDueFrames(endTick, &status, kRate);
        EXPECT_TRUE(status.IsEmpty());
        EXPECT_EQ(frame.writes, 0);
        EXPECT_EQ(schedule.GetCurrentTime(), 12u);
    }
}

TEST(WaveformFrameSchedule, TransmitsEachDueTickWithTheSampleAtThatTick) {
    cWaveformFrameSchedule schedule;
    FakeFrame frame;
    schedule.Add(&frame);
    schedule.SetEndTime(26);
    cEnsStatus status;
    schedule.WriteDueFrames(250001, &status, kRate);
    EXPECT_TRUE(status.IsEmpty());
    // The due ticks 1, 100001 and 200001 round down to these samples.
    EXPECT_EQ(frame.writtenSamples, (std::vector<uint32_t>{0, 10, 20}));
    EXPECT_EQ(schedule.GetNextDue(&frame), 300001u);
    EXPECT_EQ(schedule.GetCurrentTime(), 26u);
}

TEST(WaveformFrameSchedule, TwoPeriodsAcrossBlocksContinueTheTimeLine) {
    cWaveformFrameSchedule schedule;
    FakeFrame fast;
    FakeFrame slow;
    slow.period100ns = kTwentyFiveMs;
    schedule.Add(&fast);
    schedule.Add(&slow);
    cEnsStatus status;
    WriteBlock(schedule, 100, &status);
    ASSERT_TRUE(status.IsEmpty());
    EXPECT_EQ(fast.writtenSamples, (std::vector<uint32_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
    EXPECT_EQ(slow.writtenSamples, (std::vector<uint32_t>{0, 25, 50, 75}));
    // The slow frame went out at ticks 1, 250001, 500001 and 750001. Its fifth tick lies past the
    // first block's end tick of 999999.
    EXPECT_EQ(schedule.GetNextDue(&slow), 1000001u);
    EXPECT_EQ(schedule.GetCurrentTime(), 100u);

    // The slow frame's fifth transmission opens the next block at its sample 0.
    fast.writtenSamples.clear();
    slow.writtenSamples.clear();
    WriteBlock(schedule, 100, &status);
    ASSERT_TRUE(status.IsEmpty());
    // Samples are counted from the start of the block: tick 1000001 is sample 100 on the time
    // line, less the current index of 100.
    EXPECT_EQ(slow.writtenSamples, (std::vector<uint32_t>{0, 25, 50, 75}));
    EXPECT_EQ(fast.writtenSamples.size(), 10u);
    EXPECT_EQ(schedule.GetCurrentTime(), 200u);
}

TEST(WaveformFrameSchedule, FailuresStopTheCallAndKeepTheFailedTransmission) {
    struct Case {
        const char* name;
        uint32_t roomLimit;
        int writesBeforeFailure;
        int32_t expected;
    };
    // The first case fails before any write, so tick 1 stays due. The second allows the write at
    // tick 1 and fails on the next, so 100001 stays due.
    const Case cases[] = {
        {"no room", 0, -1, cEnsStatus::kInternalErrorCode},
        {"write fails", 1000, 1, static_cast<int32_t>(0xBFF63001)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cWaveformFrameSchedule schedule;
        FakeFrame frame;
        frame.roomLimit = c.roomLimit;
        frame.writesBeforeFailure = c.writesBeforeFailure;
        frame.writeError = static_cast<int32_t>(0xBFF63001);
        schedule.Add(&frame);
        schedule.SetEndTime(100);
        cEnsStatus status;
        schedule.WriteDueFrames(999999, &status, kRate);
        EXPECT_TRUE(status.IsFatal());
        EXPECT_EQ(status.GetCode(), c.expected);
        EXPECT_EQ(schedule.GetCurrentTime(), 0u);
        // The failed transmission is the one still due.
        EXPECT_EQ(schedule.GetNextDue(&frame), 1 + frame.writes * kTenMs);
    }
}

TEST(WaveformFrameSchedule, ZeroPeriodIsRefusedInsteadOfLoopingForever) {
    cWaveformFrameSchedule schedule;
    FakeFrame frame;
    // Adding a period of 0 would keep the due tick at 1, below the end tick for good, so the error
    // has to come before the first write.
    frame.period100ns = 0;
    schedule.Add(&frame);
    schedule.SetEndTime(10);
    cEnsStatus status;
    schedule.WriteDueFrames(100000, &status, kRate);
    EXPECT_TRUE(status.IsFatal());
    EXPECT_EQ(frame.writes, 0);
    EXPECT_EQ(schedule.GetCurrentTime(), 0u);
}

TEST(WaveformFrameSchedule, ErrorHeldOnEntryDoesNothing) {
    cWaveformFrameSchedule schedule;
    FakeFrame frame;
    schedule.Add(&frame);
    schedule.SetEndTime(10);
    cEnsStatus status;
    status.SetError(9, 1, 1, kelvornErrTimeout);
    schedule.WriteDueFrames(100000, &status, kRate);
    EXPECT_EQ(frame.writes, 0);
    EXPECT_EQ(schedule.GetCurrentTime(), 0u);
    // ReadNewest takes an arrival off the queue, so a held error must stop the call before it
    // reads.
    EXPECT_FALSE(schedule.IsFrameReady(&frame, &status));
    EXPECT_EQ(frame.readNewestCalls, 0);
}

TEST(WaveformFrameSchedule, ReadyOnlyForKnownUnmarkedFramesWithNewData) {
    cWaveformFrameSchedule schedule;
    FakeFrame known;
    FakeFrame unknown;
    known.arrivals = {true, false, true};
    unknown.arrivals = {true};
    cEnsStatus status;
    // Marking a frame that was never added must not make it known, and its arrival stays unread.
    schedule.MarkDone(&unknown);
    EXPECT_FALSE(schedule.IsFrameReady(&unknown, &status));
    EXPECT_EQ(unknown.readNewestCalls, 0);

    schedule.Add(&known);
    EXPECT_TRUE(schedule.IsFrameReady(&known, &status));
    EXPECT_FALSE(schedule.IsFrameReady(&known, &status));  // pending but not a whole frame
    schedule.MarkDone(&known);
    EXPECT_FALSE(schedule.IsFrameReady(&known, &status));
    // A marked frame is refused without a read, which leaves the third arrival for the call after
    // ClearMarks.
    EXPECT_EQ(known.readNewestCalls, 2);
    schedule.ClearMarks();
    EXPECT_TRUE(schedule.IsFrameReady(&known, &status));
    EXPECT_FALSE(schedule.IsFrameReady(&known, &status));  // nothing pending
    EXPECT_TRUE(status.IsEmpty());
}

TEST(WaveformFrameSchedule, CapacityAndRoomInSamples) {
    cWaveformFrameSchedule schedule;
    FakeFrame fast;
    FakeFrame slow;
    fast.queueLength = 64;  // 640 ms ahead
    fast.unused = 10;       // 100 ms ahead
    slow.period100ns = kTwentyFiveMs;
    slow.queueLength = 8;  // 200 ms ahead
    slow.unused = 8;       // 200 ms ahead
    schedule.Add(&fast);
    schedule.Add(&slow);
    cEnsStatus status;
    // Queue length times period gives 64 * 10 ms = 640 samples for fast and 8 * 25 ms = 200 for
    // slow; the smaller one counts.
    EXPECT_EQ(schedule.NextDueTime(kRate), 200u);
    schedule.SetEndTime(40);
    // Here the unused slots count instead of the queue length: 10 * 10 ms = 100 samples for fast,
    // 200 for slow, so 100 - 40 = 60. A block that ends beyond that room gives a negative result,
    // as 100 - 150 = -50 does below.
    EXPECT_EQ(schedule.TimeUntilNextDue(&status, kRate), 60);
    schedule.SetEndTime(150);
    EXPECT_EQ(schedule.TimeUntilNextDue(&status, kRate), -50);
    // Offsets are taken from the current index.
    schedule.SetCurrentTime(30);
    EXPECT_EQ(schedule.NextDueTime(kRate), 170u);
    EXPECT_TRUE(status.IsEmpty());

    fast.unusedError = kelvornErrTimeout;
    schedule.TimeUntilNextDue(&status, kRate);
    EXPECT_EQ(status.GetCode(), kelvornErrTimeout);
}
