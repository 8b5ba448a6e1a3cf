/*
 * Checks the frame set for XY data, both polling for new input and writing output one value index
 * at a time. MarkPending holds a frame back for the current call; LatchPending turns such marks
 * into latches, which a later PollNewData reports as new data without reading. For output,
 * CheckQueueSizes stores a count per frame, WriteAll tests the room for those counts, and
 * WriteAllQueued does the writing.
 */
#include <gtest/gtest.h>

#include "kelvornStatus.h"
#include "plugin/waveform/cXYFrameSet.h"
#include "tests/plugin/waveform/FakeFrame.h"

using kelvrnpi::cXYFrameSet;
using waveformtest::FakeFrame;

TEST(XYFrameSet, PollReadsOneFramePerEntryAndReportsNewData) {
    cXYFrameSet set;
    FakeFrame a;
    FakeFrame b;
    a.arrivals = {true, false};
    set.Add(&a);
    set.Add(&b);
    set.Add(&a);  // stays one entry
    cEnsStatus status;
    EXPECT_TRUE(set.PollNewData(&status));
    EXPECT_TRUE(set.HasNewData(&a));
    EXPECT_FALSE(set.HasNewData(&b));
    EXPECT_EQ(a.readNewestCalls, 1);
    EXPECT_FALSE(set.PollNewData(&status));  // pending, but no whole frame
    EXPECT_FALSE(set.HasNewData(&a));
    EXPECT_FALSE(set.PollNewData(&status));  // nothing pending
    EXPECT_TRUE(status.IsEmpty());
    FakeFrame unknown;
    EXPECT_FALSE(set.HasNewData(&unknown));
}

TEST(XYFrameSet, LatchedFramesAreNewDataOnceWithoutReading) {
    cXYFrameSet set;
    FakeFrame frame;
    set.Add(&frame);
    set.MarkPending(&frame);
    set.LatchPending();
    cEnsStatus status;
    EXPECT_TRUE(set.PollNewData(&status));
    EXPECT_TRUE(set.HasNewData(&frame));
    EXPECT_EQ(frame.readNewestCalls, 0);
    // The first poll used up the latch, so this one reads the frame again and finds nothing.
    EXPECT_FALSE(set.PollNewData(&status));
    EXPECT_EQ(frame.readNewestCalls, 1);
}

TEST(XYFrameSet, PendingWinsOverLatchedAndKeepsTheLatchForLater) {
    cXYFrameSet set;
    FakeFrame frame;
    frame.arrivals = {true};
    set.Add(&frame);
    set.MarkPending(&frame);
    set.LatchPending();
    // The frame now has both a latch and a pending mark. The mark wins, so the poll reports
    // nothing and leaves the arrival unread.
    set.MarkPending(&frame);  // held back again in this call
    cEnsStatus status;
    EXPECT_FALSE(set.PollNewData(&status));
    EXPECT_FALSE(set.HasNewData(&frame));
    EXPECT_EQ(frame.readNewestCalls, 0);
    // Next call: the frame held back is delivered first, from the image.
    set.LatchPending();
    EXPECT_TRUE(set.PollNewData(&status));
    EXPECT_EQ(frame.readNewestCalls, 0);
}

TEST(XYFrameSet, QueueSizesAndRoom) {
    cXYFrameSet set;
    cEnsStatus status;
    EXPECT_TRUE(set.WriteAll(&status));  // empty set

    FakeFrame fits;
    FakeFrame tooMany;
    fits.maxXYCount = 3;
    fits.queueLength = 8;
    tooMany.maxXYCount = 9;
    tooMany.queueLength = 8;
    set.Add(&fits);
    set.Add(&tooMany);
    set.CheckQueueSizes(&status);
    // The 9 values of tooMany exceed its queue length of 8; the 3 of fits do not.
    EXPECT_EQ(status.GetCode(), kelvornErrQueueNoRoom);
    // The walk went on past the frame that does not fit.
    EXPECT_EQ(set.GetQueuedCount(&fits), 3u);
    EXPECT_EQ(set.GetQueuedCount(&tooMany), 9u);

    cEnsStatus roomStatus;
    fits.roomLimit = 3;
    tooMany.roomLimit = 9;
    // Room is tested against the stored counts 3 and 9, so limits of exactly 3 and 9 suffice. One
    // frame short of room, 8 against 9, makes the whole answer false.
    EXPECT_TRUE(set.WriteAll(&roomStatus));
    tooMany.roomLimit = 8;
    EXPECT_FALSE(set.WriteAll(&roomStatus));
    EXPECT_EQ(fits.writes + tooMany.writes, 0);  // checks only
}

TEST(XYFrameSet, WriteAllQueuedWritesOncePerValueIndex) {
    cXYFrameSet set;
    FakeFrame three;
    FakeFrame none;
    three.xyValues = 3;
    set.Add(&three);
    set.Add(&none);
    cEnsStatus status;
    // The index rises from 0 until WriteSignalsFromXY returns true. That happens at index 3 for
    // three, after three writes, and already at index 0 for none.
    set.WriteAllQueued(&status);
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_EQ(three.writtenSamples, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(none.writes, 0);
}

TEST(XYFrameSet, WriteAllQueuedTriesEveryFrameThenReportsTheFailure) {
    struct Case {
        const char* name;
        uint32_t roomLimit;
        int writesBeforeFailure;
        int32_t expected;
    };
    const Case cases[] = {
        {"no room", 0, -1, cEnsStatus::kInternalErrorCode},
        {"write fails", 1000, 1, kelvornErrTimeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cXYFrameSet set;
        FakeFrame failing;
        FakeFrame good;
        failing.xyValues = 3;
        failing.roomLimit = c.roomLimit;
        failing.writesBeforeFailure = c.writesBeforeFailure;
        failing.writeError = kelvornErrTimeout;
        good.xyValues = 2;
        set.Add(&failing);
        set.Add(&good);
        cEnsStatus status;
        set.WriteAllQueued(&status);
        EXPECT_TRUE(status.IsFatal());
        EXPECT_EQ(status.GetCode(), c.expected);
        // FakeFrame skips a write under a fatal status, so a good frame visited after the failing
        // one gets both writes only if the earlier error is kept out of the status it receives.
        EXPECT_EQ(good.writes, 2);
        // A failing frame is given up at its first error: 0 writes without room, 1 when the second
        // write fails.
        EXPECT_LT(failing.writes, 3);
    }
}
