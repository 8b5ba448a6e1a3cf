// The frame queue: ring wrap, reads, single-point slot, the cyclic schedule
// with immediate sending and skipped cycles, and resizing.
#include <gtest/gtest.h>

#include "kelvornStatus.h"
#include "plugin/j1939/cQueue.h"
#include "support/StackFixture.h"
#include "support/TestBus.h"

namespace j1939test {
namespace {

using qvJ1939::cQueue;

// A record of `payload` bytes whose first payload byte is `mark`.
std::vector<uint8_t> RecordOf(uint32_t payload, uint8_t mark) {
    std::vector<uint8_t> bytes(payload, 0);
    // An empty payload has no byte to carry the mark. Otherwise the mark ends up at byte 16 of the
    // record, right after the header.
    if (payload > 0) bytes[0] = mark;
    return J1939Record(0x18FEEC21u, bytes);
}

TEST(J1939Queue, RingWritesReadsAndWraps) {
    cQueue queue(qvJ1939::kKindQueued, false);
    // Being an output changes the answer of a full queue: kelvornErrQueueNoRoom here, while the
    // input further down answers kelvornErrQueueOverflow.
    queue.SetOutput(true);
    // 48 bytes hold exactly two records of 24, so the third is refused and the two before it stay.
    queue.Resize(48);
    const auto a = RecordOf(8, 1);
    EXPECT_EQ(queue.Write(a.data(), 24, 1), 0);
    EXPECT_EQ(queue.Write(a.data(), 24, 1), 0);
    EXPECT_EQ(queue.Write(a.data(), 24, 1), kelvornErrQueueNoRoom);
    EXPECT_EQ(queue.GetFrameCount(), 2u);

    // A 40-byte record written 16 bytes before the end wraps and reads back whole.
    cQueue ring(qvJ1939::kKindQueued, false);
    // Writing and reading the first 40 bytes leaves 24 before the end of the 64, so the second
    // record has to be split, with its last 16 bytes at the front.
    ring.Resize(64);
    const auto first = RecordOf(24, 7);
    ASSERT_EQ(first.size(), 40u);
    ASSERT_EQ(ring.Write(first.data(), 40, 1), 0);
    uint8_t out[64];
    uint32_t bytes = 0, frames = 0;
    // A frame limit of 0 does not mean no frames: the record is still read.
    ASSERT_EQ(ring.Read(out, sizeof out, &bytes, 0, &frames), 0);
    auto second = RecordOf(24, 9);
    second[20] = 0x5A;
    ASSERT_EQ(ring.Write(second.data(), 40, 1), 0);
    ASSERT_EQ(ring.Read(out, sizeof out, &bytes, 0, &frames), 0);
    EXPECT_EQ(bytes, 40u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 40), second);

    cQueue input(qvJ1939::kKindQueued, false);
    input.Resize(24);
    ASSERT_EQ(input.Write(a.data(), 24, 1), 0);
    EXPECT_EQ(input.Write(a.data(), 24, 1), kelvornErrQueueOverflow);
    // Writing nothing succeeds even though the queue is full, since it needs no room.
    EXPECT_EQ(input.Write(a.data(), 0, 1), 0);
    cQueue small(qvJ1939::kKindQueued, false);
    small.Resize(100);
    // 15 bytes are less than the 16-byte header. There is room for 100, so the refusal is about
    // the length.
    EXPECT_EQ(small.Write(a.data(), 15, 1), kelvornErrInternal);
}

TEST(J1939Queue, ReadTakesWholeRecordsWithinBufferAndLimit) {
    cQueue queue(qvJ1939::kKindQueued, false);
    queue.Resize(240);
    const auto a = RecordOf(8, 1);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(queue.Write(a.data(), 24, 1), 0);
    uint8_t out[240];
    uint32_t bytes = 0, frames = 0;
    // One byte short of the 24-byte record. The failed read takes nothing: the three records are
    // still there for the three reads that follow.
    EXPECT_EQ(queue.Read(out, 23, &bytes, 0, &frames), kelvornErrFrameDoesNotFit);
    // The limit allows 5 frames, but two records would need 48 bytes, so one comes back and the
    // remaining 6 bytes of the buffer are unused.
    EXPECT_EQ(queue.Read(out, 30, &bytes, 5, &frames), 0);
    EXPECT_EQ(bytes, 24u);
    EXPECT_EQ(frames, 1u);
    EXPECT_EQ(queue.Read(out, sizeof out, &bytes, 1, &frames), 0);
    EXPECT_EQ(frames, 1u);
    // The frame count may be left out by passing null; the byte count still tells what was read.
    EXPECT_EQ(queue.Read(out, sizeof out, &bytes, 1, nullptr), 0);
    EXPECT_EQ(bytes, 24u);
    EXPECT_EQ(queue.GetFrameCount(), 0u);
    // An empty queue is no error: the read succeeds with 0 bytes.
    EXPECT_EQ(queue.Read(out, sizeof out, &bytes, 1, &frames), 0);
    EXPECT_EQ(bytes, 0u);
}

TEST(J1939Queue, SinglePointSlotKeepsTheLatestValue) {
    cQueue queue(qvJ1939::kKindSinglePoint, false);
    queue.Resize(24);
    EXPECT_EQ(queue.IsDue(), 0u);
    const auto a = RecordOf(8, 1);
    const auto b = RecordOf(8, 2);
    ASSERT_EQ(queue.Write(a.data(), 24, 1), 0);
    ASSERT_EQ(queue.Write(b.data(), 24, 1), 0);
    // The slot holds one value, so a write of two frames is refused and the earlier value stays.
    EXPECT_EQ(queue.Write(b.data(), 24, 2), kelvornErrInternal);
    EXPECT_EQ(queue.IsDue(), 1u);
    uint8_t out[24];
    uint32_t bytes = 0, frames = 0;
    EXPECT_EQ(queue.Read(out, 20, &bytes, 1, &frames), kelvornErrFrameDoesNotFit);
    // Reading does not empty the slot: both reads give the latest mark, 2. It does end the need to
    // send, so IsDue is 0 afterwards.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(queue.Read(out, sizeof out, &bytes, 1, &frames), 0);
        EXPECT_EQ(out[16], 2);
    }
    EXPECT_EQ(queue.IsDue(), 0u);
}

TEST(J1939Queue, CyclicScheduleImmediateAndSkip) {
    cTestBus clock;  // the fake clock
    const auto a = RecordOf(8, 1);
    cQueue cyclic(qvJ1939::kKindQueued, false);
    cyclic.Resize(240);
    // With a period of 100 the first record is due at once and the next time at 100, not at 99.
    // The same record serves for all of these calls, as IsDue does not take it from the queue.
    cyclic.SetCyclePeriod(100);
    EXPECT_EQ(cyclic.IsDue(), 0u) << "nothing queued";
    ASSERT_EQ(cyclic.Write(a.data(), 24, 1), 0);
    EXPECT_EQ(cyclic.IsDue(), 1u);
    SetFakeNow(99);
    EXPECT_EQ(cyclic.IsDue(), 0u);
    SetFakeNow(100);
    EXPECT_EQ(cyclic.IsDue(), 1u);
    // Behind by three periods: one due result per call until caught up.
    SetFakeNow(400);
    // The last due time used was 100, so 200, 300 and 400 are owed: three calls answer 1 and the
    // fourth 0.
    EXPECT_EQ(cyclic.IsDue(), 1u);
    EXPECT_EQ(cyclic.IsDue(), 1u);
    EXPECT_EQ(cyclic.IsDue(), 1u);
    EXPECT_EQ(cyclic.IsDue(), 0u);
    // Forgets the schedule, so the queue is due again although the clock still stands at 400.
    cyclic.ResetCycle();
    EXPECT_EQ(cyclic.IsDue(), 1u);

    // The second argument turns on immediate sending: the clock does not move in this part, and it
    // is the second write alone that makes the queue due again.
    cQueue immediate(qvJ1939::kKindQueued, true);
    immediate.Resize(240);
    immediate.SetCyclePeriod(100);
    ASSERT_EQ(immediate.Write(a.data(), 24, 1), 0);
    EXPECT_EQ(immediate.IsDue(), 1u);
    EXPECT_EQ(immediate.IsDue(), 0u);
    ASSERT_EQ(immediate.Write(a.data(), 24, 1), 0);
    EXPECT_EQ(immediate.IsDue(), 1u) << "a write asks for a transmission before the period";

    cQueue skipping(qvJ1939::kKindQueued, false);
    skipping.Resize(240);
    skipping.SetCyclePeriod(100);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(skipping.Write(a.data(), 24, 1), 0);
    // Two cycles are skipped, and each takes a record with it: after two calls one of the three is
    // left, and the third cycle sends it.
    skipping.SetSkipCount(2);
    EXPECT_EQ(skipping.IsDue(), 0u);
    // The step is relative because the clock already stands at 400 from the checks above.
    SetFakeNow(FakeNow() + 100);
    EXPECT_EQ(skipping.IsDue(), 0u);
    EXPECT_EQ(skipping.GetFrameCount(), 1u);
    SetFakeNow(FakeNow() + 100);
    EXPECT_EQ(skipping.IsDue(), 1u);
}

TEST(J1939Queue, ResizeEmptiesAndKeepsStorageOnSmallShrink) {
    cQueue queue(qvJ1939::kKindQueued, false);
    queue.Resize(2400);
    const auto a = RecordOf(8, 1);
    ASSERT_EQ(queue.Write(a.data(), 24, 1), 0);
    // Covers a shrink by 80 bytes, one by 320 and a growth to 4000. A record is queued before each
    // resize, so the full free space afterwards shows that it was dropped.
    for (const uint32_t size : {2320u, 2000u, 4000u}) {
        queue.Resize(size);
        EXPECT_EQ(queue.GetCapacity(), size);
        EXPECT_EQ(queue.GetFreeBytes(), size);
        EXPECT_EQ(queue.GetFrameCount(), 0u);
        ASSERT_EQ(queue.Write(a.data(), 24, 1), 0);
    }
    // The last pass of the loop left one record, so Clear has something to remove.
    queue.Clear();
    EXPECT_EQ(queue.GetFrameCount(), 0u);
}

}  // namespace
}  // namespace j1939test
