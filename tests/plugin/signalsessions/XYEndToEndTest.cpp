// XY signal sessions through the public API.
#include <chrono>
#include <thread>
#include <vector>

#include "tests/plugin/signalsessions/SignalSessionsFixture.h"

namespace e2etest {
namespace {

TEST_F(SignalSessions, XYOutputSendsOneFramePerValueIndex) {
    const tSessionRef input = OpenSignals("Speed,Temp", "CAN2", qvMode_SignalInXY);
    const tSessionRef output = OpenSignals("Speed,Temp", "CAN1", qvMode_SignalOutXY);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    std::vector<uint32_t> none(2);
    // This read has room for no pairs and must still succeed. It is the input's only call before
    // the write, as the test has no qvStart for it.
    ASSERT_EQ(qvReadSignalXY(input, nullptr, nullptr, 0, nullptr, 0, none.data(), Bytes(none)), 0);

    const double speeds[] = {10.0, 20.0, 30.0};
    // The zeros lie beyond the count of 1 given for Temp, so one of them turning up in a received
    // frame would mean the count was ignored.
    const double temps[] = {-5.0, 0.0, 0.0};
    const double* buffers[] = {speeds, temps};
    const uint32_t counts[] = {3, 1};
    // The larger count decides the number of frames: 3 for Speed and 1 for Temp make three frames.
    // The size passed is that of one signal's buffer, 24 bytes, not of both together.
    ASSERT_EQ(qvhdnWriteSignalXY(output, 1.0, counts, sizeof counts, buffers, sizeof speeds, nullptr, 0), 0);
    std::vector<std::vector<double>> values(2);
    std::vector<uint32_t> pairs;
    ReadPairs(input, values, pairs, 3);
    EXPECT_EQ(values[0], (std::vector<double>{10.0, 20.0, 30.0}));
    EXPECT_EQ(values[1], (std::vector<double>{-5.0, -5.0, -5.0}));  // its single value in every frame
}

TEST_F(SignalSessions, XYOutputRefusesTimeStampsAndShortBuffers) {
    const tSessionRef output = OpenSignals("Speed,Temp", "CAN1", qvMode_SignalOutXY);
    ASSERT_NE(output, 0u);
    // Taken before the refused writes, so that the comparison at the end shows that none of them
    // put a frame on the bus.
    const uint64_t sentBefore = FramesTransmitted(kCanBoard, 0);
    const double values[4] = {1, 2, 3, 4};
    const uint64_t stamps[4] = {};
    const uint32_t counts[2] = {2, 2};
    // The counts add up to 4, as many values as the buffer holds, but each signal has an equal
    // share of it: 32 bytes for two signals is 16 each, so a count of 3 runs over its own share.
    const uint32_t tooMany[2] = {3, 1};
    EXPECT_EQ(qvWriteSignalXY(output, 0.0, values, sizeof values, stamps, sizeof stamps, counts, sizeof counts),
              kTimestampsNotWritable);
    // Two counts of 4 bytes need 8; one byte less is refused.
    EXPECT_EQ(qvWriteSignalXY(output, 0.0, values, sizeof values, nullptr, 0, counts, sizeof counts - 1),
              kBufferTooSmall);
    // Two values per signal fit in 32 bytes; three do not exist.
    EXPECT_EQ(qvWriteSignalXY(output, 0.0, values, sizeof values, nullptr, 0, tooMany, sizeof tooMany),
              kBufferTooSmall);
    EXPECT_EQ(FramesTransmitted(kCanBoard, 0), sentBefore);
}

TEST_F(SignalSessions, XYOutputWaitsForRoomUpToItsTimeOut) {
    const tSessionRef output = OpenSignals("Speed", "CAN1", qvMode_SignalOutXY);
    ASSERT_NE(output, 0u);
    const uint8_t off = 0;
    // With automatic start off, a write does not start the session, so nothing leaves the queue
    // and its fill level depends on the writes alone.
    ASSERT_EQ(qvSetProperty(output, qvPropSession_AutoStart, sizeof off, &off), 0);
    // Not started: 64 values fill the frame's queue of 64.
    std::vector<double> values(65, 3.0);
    uint32_t count = 65;
    // With a zero time-out, one value too many refuses the whole write. The next write can only
    // place its 64 values if none of these 65 stayed in the queue.
    EXPECT_EQ(qvWriteSignalXY(output, 0.0, values.data(), Bytes(values), nullptr, 0, &count, sizeof count),
              kelvornErrQueueNoRoom);
    count = 64;
    ASSERT_EQ(qvWriteSignalXY(output, 0.0, values.data(), Bytes(values), nullptr, 0, &count, sizeof count), 0);
    uint32_t unused = 99;
    ASSERT_EQ(qvGetProperty(output, qvPropSession_NumUnused, sizeof unused, &unused), 0);
    EXPECT_EQ(unused, 0u);
    count = 1;
    EXPECT_EQ(qvWriteSignalXY(output, 0.0, values.data(), Bytes(values), nullptr, 0, &count, sizeof count),
              kelvornErrQueueNoRoom);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(qvWriteSignalXY(output, 0.05, values.data(), Bytes(values), nullptr, 0, &count, sizeof count),
              kelvornErrTimeout);
    const auto waited = std::chrono::steady_clock::now() - begin;
    // The lower bound is 5 ms under the 50 ms time-out to allow for clock differences; the upper
    // one is wide so that a busy machine does not fail the test.
    EXPECT_GE(waited, std::chrono::milliseconds(45));
    EXPECT_LT(waited, std::chrono::seconds(2));
}

TEST_F(SignalSessions, XYInputTimeLimits) {
    const tSessionRef input = OpenSignals("Speed", "CAN2", qvMode_SignalInXY);
    const tSessionRef output = OpenSignals("Speed", "CAN1", qvMode_SignalOutSinglePoint);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    double values[8] = {};
    uint64_t stamps[8] = {};
    // Preset to a value no read here returns, so a later 0 shows that the call wrote it.
    uint32_t pairs = 99;

    // No limit and nothing received: at once, no pairs.
    auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(qvReadSignalXY(input, nullptr, values, sizeof values, stamps, sizeof stamps, &pairs, sizeof pairs), 0);
    EXPECT_EQ(pairs, 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(40));

    // A limit 50 ms ahead: waits for it, then no pairs and no error.
    uint64_t limit = Now(input) + 50 * 10000;
    begin = std::chrono::steady_clock::now();
    ASSERT_EQ(qvReadSignalXY(input, &limit, values, sizeof values, stamps, sizeof stamps, &pairs, sizeof pairs), 0);
    const auto waited = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(pairs, 0u);
    // Some of the 50 ms passes between taking the limit and starting this clock, so the bound is
    // 10 ms lower.
    EXPECT_GE(waited, std::chrono::milliseconds(40));
    EXPECT_LT(waited, std::chrono::seconds(2));

    // A frame after the limit is held back for the next read.
    limit = Now(input);
    // The frame must be stamped later than the limit, so the write waits until interface time has
    // passed it.
    ASSERT_TRUE(WaitForTime(output, limit + 1));
    const double speed = 42.0;
    ASSERT_EQ(qvWriteSignalSinglePoint(output, &speed, sizeof speed), 0);
    uint32_t pending = 0;
    // Once the frame is pending, the empty result of the next read shows that the limit held it
    // back, not that it was still on its way.
    ASSERT_TRUE(keltest::waitFor([&] {
        return qvGetProperty(input, qvPropSession_NumPend, sizeof pending, &pending) == 0 && pending >= 1;
    }));
    ASSERT_EQ(qvReadSignalXY(input, &limit, values, sizeof values, stamps, sizeof stamps, &pairs, sizeof pairs), 0);
    EXPECT_EQ(pairs, 0u);
    ASSERT_EQ(qvReadSignalXY(input, nullptr, values, sizeof values, stamps, sizeof stamps, &pairs, sizeof pairs), 0);
    ASSERT_EQ(pairs, 1u);
    EXPECT_EQ(values[0], 42.0);
    EXPECT_GT(stamps[0], limit);
}

TEST_F(SignalSessions, XYInputStopsWhenOneSignalIsFull) {
    const tSessionRef input = OpenSignals("Speed,Door", "CAN2", qvMode_SignalInXY);
    const tSessionRef output = OpenSignals("Speed", "CAN1", qvMode_SignalOutXY);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    uint32_t pairs[2] = {};
    ASSERT_EQ(qvReadSignalXY(input, nullptr, nullptr, 0, nullptr, 0, pairs, sizeof pairs), 0);
    const double speeds[5] = {1, 2, 3, 4, 5};
    const uint32_t count = 5;
    ASSERT_EQ(qvWriteSignalXY(output, 1.0, speeds, sizeof speeds, nullptr, 0, &count, sizeof count), 0);
    uint32_t pending = 0;
    // The result is not checked here; the comparison of pending below fails if the wait ran out.
    keltest::waitFor([&] {
        return qvGetProperty(input, qvPropSession_NumPend, sizeof pending, &pending) == 0 && pending >= 5;
    });
    EXPECT_EQ(pending, 5u);  // the fullest frame queue
    // Room for 2 pairs per signal: the read ends once Speed holds 2.
    double values[4] = {};
    // The four values are split by signal, two for Speed and then two for Door. Door never
    // receives a frame, yet the read ends as soon as Speed's share is full.
    ASSERT_EQ(qvReadSignalXY(input, nullptr, values, sizeof values, nullptr, 0, pairs, sizeof pairs), 0);
    EXPECT_EQ(pairs[0], 2u);
    EXPECT_EQ(pairs[1], 0u);
    EXPECT_EQ(values[0], 1.0);
    EXPECT_EQ(values[1], 2.0);
    // The three frames left over from the first read stay queued in order, so this read goes on
    // with 3.
    ASSERT_EQ(qvReadSignalXY(input, nullptr, values, sizeof values, nullptr, 0, pairs, sizeof pairs), 0);
    EXPECT_EQ(pairs[0], 2u);
    EXPECT_EQ(values[0], 3.0);
    EXPECT_EQ(qvReadSignalXY(input, nullptr, values, sizeof values, nullptr, 0, pairs, 7), kBufferTooSmall);
}

}  // namespace
}  // namespace e2etest
