// Waveform signal sessions through the public API.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "support/Wait.h"
#include "tests/plugin/signalsessions/SignalSessionsFixture.h"

namespace e2etest {
namespace {

// Checks how waveform sessions turn evenly spaced samples into periodic frames and back, at a
// default rate of 1000 samples per second. An output takes from a block the samples that fall on
// each frame's period, so Ramp goes out every 10 ms and Level every 25 ms. An input builds samples
// on a time grid, holds the last received value between frames, and continues the grid from read
// to read. Queue limits are counted in samples but come from frames, and time-outs decide whether
// a call waits. Tests that read with an infinite time-out send from a second thread, because the
// read blocks.
TEST_F(SignalSessions, WaveformOutputSendsEachFrameAtItsPeriod) {
    const tSessionRef input = OpenSignals("Ramp,Level", "CAN2", qvMode_SignalInXY);
    const tSessionRef output = OpenSignals("Ramp,Level", "CAN1", qvMode_SignalOutWaveform);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    std::vector<uint32_t> none(2);
    // Asking for zero pairs needs no value or stamp buffers. The input has to run before the first
    // block is written, or its first frames would be missed.
    ASSERT_EQ(qvReadSignalXY(input, nullptr, nullptr, 0, nullptr, 0, none.data(), Bytes(none)), 0);  // starts it

    // Two blocks of 100 samples at 1 kHz: Ramp = sample index, Level = 1000 + index.
    for (uint32_t block = 0; block < 2; ++block) {
        std::vector<double> ramp(100), level(100);
        for (uint32_t j = 0; j < 100; ++j) {
            ramp[j] = block * 100 + j;
            level[j] = 1000 + block * 100 + j;
        }
        if (block == 0) {
            const double* buffers[] = {ramp.data(), level.data()};
            // The size is that of one signal's buffer, 800 bytes, not the total over both
            // pointers.
            ASSERT_EQ(qvhdnWriteSignalWaveform(output, 1.0, buffers, 100 * sizeof(double)), 0);
        } else {
            // One buffer holding both signals' blocks back to back.
            std::vector<double> both(ramp);
            both.insert(both.end(), level.begin(), level.end());
            ASSERT_EQ(qvWriteSignalWaveform(output, 1.0, both.data(), Bytes(both)), 0);
        }
    }
    // The 200 samples make 20 Fast frames, one per 10 samples, and 8 Slow frames, one per 25,
    // which are the pair counts waited for.
    std::vector<std::vector<double>> values(2);
    std::vector<uint32_t> pairs;
    // Frames take their time on the bus: until every Slow frame arrived too.
    ReadPairs(input, values, pairs, 20, 8);
    std::vector<double> fast, slow;
    for (uint32_t t = 0; t < 20; ++t) fast.push_back(10.0 * t);
    // The fifth Slow transmission (tick 1000001) opens the second block at its sample 0.
    slow = {1000, 1025, 1050, 1075, 1100, 1125, 1150, 1175};
    EXPECT_EQ(values[0], fast);
    EXPECT_EQ(values[1], slow);
}

// The limit applies to a single block as well: 641 samples are one too many even for an empty
// queue, and nothing of a refused block may reach the bus.
TEST_F(SignalSessions, WaveformOutputRefusesBlocksItCannotHold) {
    const tSessionRef output = OpenSignals("Ramp", "CAN1", qvMode_SignalOutWaveform);
    ASSERT_NE(output, 0u);
    const uint64_t sentBefore = FramesTransmitted(kCanBoard, 0);
    uint32_t queue = 0;
    ASSERT_EQ(qvGetProperty(output, qvPropSession_QueueSize, sizeof queue, &queue), 0);
    EXPECT_EQ(queue, 400u);
    // 64 queued frames of 10 ms hold 640 samples ahead.
    std::vector<double> block(641, 1.0);
    EXPECT_EQ(qvWriteSignalWaveform(output, 0.0, block.data(), Bytes(block)), kelvornErrQueueNoRoom);
    // Seven bytes do not hold even one double, so the size is refused before room in the queue
    // matters.
    EXPECT_EQ(qvWriteSignalWaveform(output, 0.0, block.data(), 7), kBufferTooSmall);
    EXPECT_EQ(FramesTransmitted(kCanBoard, 0), sentBefore);
}

TEST_F(SignalSessions, WaveformOutputWaitsForRoomUpToItsTimeOut) {
    const tSessionRef output = OpenSignals("Ramp", "CAN1", qvMode_SignalOutWaveform);
    ASSERT_NE(output, 0u);
    const uint8_t off = 0;
    // Without this the first write would start the session, and the bus would drain the queue
    // while the test needs it full.
    ASSERT_EQ(qvSetProperty(output, qvPropSession_AutoStart, sizeof off, &off), 0);
    // Not started: 640 samples fill the 64 queued frames of 10 ms.
    std::vector<double> block(640, 1.0);
    ASSERT_EQ(qvWriteSignalWaveform(output, 0.0, block.data(), Bytes(block)), 0);
    uint32_t unused = 99;
    ASSERT_EQ(qvGetProperty(output, qvPropSession_NumUnused, sizeof unused, &unused), 0);
    EXPECT_EQ(unused, 0u);
    // Ten samples are 10 ms, exactly one more Fast frame than the full queue can take.
    std::vector<double> more(10, 2.0);
    EXPECT_EQ(qvWriteSignalWaveform(output, 0.0, more.data(), Bytes(more)), kelvornErrQueueNoRoom);
    const auto begin = std::chrono::steady_clock::now();
    // A full queue gives two different errors: no room when the caller does not wait, and a
    // time-out when it waited 50 ms in vain.
    EXPECT_EQ(qvWriteSignalWaveform(output, 0.05, more.data(), Bytes(more)), kelvornErrTimeout);
    const auto waited = std::chrono::steady_clock::now() - begin;
    // The lower bound is a little under the 50 ms asked for to allow for clock differences; the
    // upper one only catches a call that hangs.
    EXPECT_GE(waited, std::chrono::milliseconds(45));
    EXPECT_LT(waited, std::chrono::seconds(2));
}

// Setting the size in samples resizes the frame queue below it: 1000 samples are 1000 ms, which at
// 10 ms per frame gives 100 frames, or 2400 bytes.
TEST_F(SignalSessions, WaveformQueueSizeIsCountedInSamples) {
    const tSessionRef output = OpenSignals("Ramp", "CAN1", qvMode_SignalOutWaveform);
    ASSERT_NE(output, 0u);
    const uint8_t off = 0;
    ASSERT_EQ(qvSetProperty(output, qvPropSession_AutoStart, sizeof off, &off), 0);
    // 1000 samples at 1 kHz: one second of 10 ms frames, 100 of them.
    uint32_t samples = 1000;
    ASSERT_EQ(qvSetProperty(output, qvPropSession_QueueSize, sizeof samples, &samples), 0);
    ASSERT_EQ(qvGetProperty(output, qvPropSession_QueueSize, sizeof samples, &samples), 0);
    EXPECT_EQ(samples, 1000u);
    uint32_t frameQueueBytes = 0;
    ASSERT_EQ(qvGetSubProperty(output, 0, qvPropSession_QueueSize, sizeof frameQueueBytes, &frameQueueBytes), 0);
    EXPECT_EQ(frameQueueBytes, 100u * 24u);
    std::vector<double> block(1001, 1.0);
    EXPECT_EQ(qvWriteSignalWaveform(output, 0.0, block.data(), Bytes(block)), kelvornErrQueueNoRoom);
    block.resize(1000);
    // This block needs the whole queue, so it fits only if the refused 1001 samples left nothing
    // behind.
    EXPECT_EQ(qvWriteSignalWaveform(output, 0.0, block.data(), Bytes(block)), 0);
    uint32_t pending = 0;
    ASSERT_EQ(qvGetProperty(output, qvPropSession_NumPend, sizeof pending, &pending), 0);
    EXPECT_EQ(pending, 1000u);
}

// A frame without a period gives no spacing at which to pick samples from the block. The session
// still opens, and it is the write that fails.
TEST_F(SignalSessions, WaveformOutputRefusesFramesWithoutPeriod) {
    const tSessionRef output = OpenSignals("Speed", "CAN1", qvMode_SignalOutWaveform);
    ASSERT_NE(output, 0u);
    const uint64_t sentBefore = FramesTransmitted(kCanBoard, 0);
    std::vector<double> block(10, 1.0);
    EXPECT_EQ(qvWriteSignalWaveform(output, 0.0, block.data(), Bytes(block)), kelvornErrBadArgument);
    EXPECT_EQ(FramesTransmitted(kCanBoard, 0), sentBefore);
}

TEST_F(SignalSessions, ResampleRateMustBePositiveAndFinite) {
    const tSessionRef output = OpenSignals("Ramp", "CAN1", qvMode_SignalOutWaveform);
    ASSERT_NE(output, 0u);
    for (double rate : {0.0, -5.0, std::nan(""), static_cast<double>(INFINITY)}) {
        EXPECT_EQ(qvSetProperty(output, qvPropSession_ResampRate, sizeof rate, &rate), kelvornErrBadArgument);
    }
    // Still 1000.0 after four refused values, so a bad rate does not replace the one in use.
    double rate = 0.0;
    ASSERT_EQ(qvGetProperty(output, qvPropSession_ResampRate, sizeof rate, &rate), 0);
    EXPECT_EQ(rate, 1000.0);
    rate = 500.0;
    EXPECT_EQ(qvSetProperty(output, qvPropSession_ResampRate, sizeof rate, &rate), 0);
}

TEST_F(SignalSessions, WaveformInputHoldsEachValueUntilTheNextFrame) {
    const tSessionRef input = OpenSignals("Ramp", "CAN2", qvMode_SignalInWaveform);
    const tSessionRef output = OpenSignals("Ramp", "CAN1", qvMode_SignalOutSinglePoint);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    // A second record of the same frames, with their arrival times, against which the samples are
    // checked later.
    const tSessionRef stamps = OpenFrameStamps();
    ASSERT_EQ(qvStart(input, 0), 0);

    // A writer sends Ramp = 1, 2, 3, ... every 10 ms of interface time.
    std::thread writer([&] {
        const uint64_t begin = Now(output);
        for (int i = 1; i <= 30; ++i) {
            // The times are computed from one starting point, so a late write does not shift the
            // ones after it. In 100 ns ticks 100000 is 10 ms, and the thirtieth value is due after
            // 290 ms, beyond the 250 ms the read covers.
            EXPECT_TRUE(WaitForTime(output, begin + (i - 1) * 100000ull));
            const double value = i;
            EXPECT_EQ(qvWriteSignalSinglePoint(output, &value, sizeof value), 0);
        }
    });
    std::vector<double> samples(250, -1.0);
    uint64_t startTime = 0;
    double delta = 0.0;
    uint32_t count = 0;
    const tApiStatus status =
        qvReadSignalWaveform(input, -1.0, &startTime, &delta, samples.data(), Bytes(samples), &count);
    // Joined before the status is asserted: a failing ASSERT returns from the test, and destroying
    // a thread that is still joinable ends the program.
    writer.join();
    ASSERT_EQ(status, 0);
    EXPECT_EQ(count, 250u);  // an infinite time-out returns every sample asked for
    EXPECT_NE(startTime, 0u);
    EXPECT_DOUBLE_EQ(delta, 0.001);
    // This also shows that the read filled the buffer, since a leftover -1.0 after a larger sample
    // would break the order.
    EXPECT_TRUE(std::is_sorted(samples.begin(), samples.end()));
    const auto frames = ReadStampedValues(stamps, {768}, startTime + 250 * 10000);
    // The frame goes out at its own period with the newest value: values
    // written, in order (one written over before its turn is not sent).
    const std::vector<double> carried = DistinctValues(frames[0]);
    ASSERT_FALSE(carried.empty());
    EXPECT_TRUE(std::is_sorted(carried.begin(), carried.end()));
    for (double value : carried) EXPECT_TRUE(value >= 1 && value <= 30 && value == std::floor(value)) << value;
    ExpectHeldValues(samples, startTime, frames[0], 0.0);

    // The next read continues the grid; a zero time-out returns what is complete.
    uint64_t nextStart = 0;
    ASSERT_EQ(qvReadSignalWaveform(input, 0.0, &nextStart, &delta, samples.data(), Bytes(samples), &count), 0);
    // The second read starts 250 samples of 10000 ticks after the first, so no sample is lost or
    // returned twice between them.
    EXPECT_EQ(nextStart, startTime + 250 * 10000);
    EXPECT_LE(count, 250u);
}

TEST_F(SignalSessions, WaveformOutputReadBackByWaveformInput) {
    const tSessionRef input = OpenSignals("Ramp,Level", "CAN2", qvMode_SignalInWaveform);
    const tSessionRef output = OpenSignals("Ramp,Level", "CAN1", qvMode_SignalOutWaveform);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    const tSessionRef stamps = OpenFrameStamps();
    ASSERT_EQ(qvStart(input, 0), 0);

    // Blocks of 10 samples written every 10 ms of interface time: each block
    // sends one Fast frame (10 ms) with its first Ramp sample, and a Slow
    // frame (25 ms) with every Level sample whose index is a multiple of 25.
    std::thread writer([&] {
        const uint64_t begin = Now(output);
        for (uint32_t block = 0; block < 30; ++block) {
            EXPECT_TRUE(WaitForTime(output, begin + block * 100000ull));
            std::vector<double> ramp(10), level(10);
            for (uint32_t j = 0; j < 10; ++j) {
                // For block 2 and j = 5 the values are 25 for Ramp and 1025 for Level, so a
                // sample's value gives its index in the whole signal.
                ramp[j] = block * 10 + j;
                level[j] = 1000 + block * 10 + j;
            }
            const double* buffers[] = {ramp.data(), level.data()};
            EXPECT_EQ(qvhdnWriteSignalWaveform(output, 1.0, buffers, 10 * sizeof(double)), 0);
        }
    });
    std::vector<double> ramp(250, -1.0), level(250, -1.0);
    double* buffers[] = {ramp.data(), level.data()};
    uint64_t startTime = 0;
    uint32_t count = 0;
    // As in the write, the size is that of one signal's buffer, and the sample interval may be
    // left out with a null pointer.
    const tApiStatus status = qvhdnReadSignalWaveform(input, -1.0, &startTime, nullptr, buffers, Bytes(ramp), &count);
    writer.join();
    ASSERT_EQ(status, 0);
    ASSERT_EQ(count, 250u);
    const auto frames = ReadStampedValues(stamps, {768, 769}, startTime + 250 * 10000);
    std::vector<double> fast, slow;
    for (const tStampedValue& f : frames[0]) fast.push_back(f.value);
    for (const tStampedValue& f : frames[1]) slow.push_back(f.value);
    // Comparing by index finds lost, repeated and swapped frames: Fast frame 3 must carry 30 and
    // Slow frame 2 must carry 1050.
    for (size_t i = 0; i < fast.size(); ++i) EXPECT_EQ(fast[i], 10.0 * i) << "Fast frame " << i;
    for (size_t i = 0; i < slow.size(); ++i) EXPECT_EQ(slow[i], 1000.0 + 25.0 * i) << "Slow frame " << i;
    ExpectHeldValues(ramp, startTime, frames[0], 0.0);
    ExpectHeldValues(level, startTime, frames[1], 0.0);
}

// Nothing is sent here. Samples become complete as time passes, with or without frames, so the
// read still returns a part of the 1000 samples along with the time-out error.
TEST_F(SignalSessions, WaveformInputTimesOutWithTheCompleteSamples) {
    const tSessionRef input = OpenSignals("Ramp", "CAN2", qvMode_SignalInWaveform);
    ASSERT_NE(input, 0u);
    ASSERT_EQ(qvStart(input, 0), 0);
    std::vector<double> samples(1000);
    uint32_t count = 0;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(qvReadSignalWaveform(input, 0.05, nullptr, nullptr, samples.data(), Bytes(samples), &count),
              kelvornErrTimeout);
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    // About 50 samples fall into the 50 ms wait; 30 leaves a margin, and all 1000 would need a
    // full second.
    EXPECT_GE(count, 30u);
    EXPECT_LT(count, 1000u);
    EXPECT_LT(elapsed, std::chrono::seconds(2));
    EXPECT_EQ(qvReadSignalWaveform(input, std::nan(""), nullptr, nullptr, samples.data(), Bytes(samples), &count),
              kelvornErrNullPointer);
}

TEST_F(SignalSessions, WaveformInputFlushSkipsToThePresent) {
    const tSessionRef input = OpenSignals("Ramp", "CAN2", qvMode_SignalInWaveform);
    ASSERT_NE(input, 0u);
    ASSERT_EQ(qvStart(input, 0), 0);
    uint32_t pending = 0;
    // At least 40 samples, or 40 ms, must have piled up, so that a flush without effect would show
    // as a start time well before flushTime.
    EXPECT_TRUE(keltest::waitFor([&] {
        return qvGetProperty(input, qvPropSession_NumPend, sizeof pending, &pending) == 0 && pending >= 40;
    })) << "samples pending: " << pending;
    // Taken before the flush, so a first sample later than this cannot belong to the backlog.
    const uint64_t flushTime = Now(input);
    ASSERT_EQ(qvFlush(input), 0);
    std::vector<double> samples(10);
    uint64_t startTime = 0;
    uint32_t count = 0;
    ASSERT_EQ(qvReadSignalWaveform(input, 1.0, &startTime, nullptr, samples.data(), Bytes(samples), &count), 0);
    EXPECT_EQ(count, 10u);
    EXPECT_GT(startTime, flushTime);
}

TEST_F(SignalSessions, WaveformInputEndsAtTheStopTime) {
    const tSessionRef input = OpenSignals("Ramp", "CAN2", qvMode_SignalInWaveform);
    ASSERT_NE(input, 0u);
    ASSERT_EQ(qvStart(input, 0), 0);
    std::vector<double> samples(1000);
    // A failed property call counts as not yet reached, so the wait goes on until its own limit.
    auto pendingAtLeast = [&](uint32_t n) {
        uint32_t pending = 0;
        return qvGetProperty(input, qvPropSession_NumPend, sizeof pending, &pending) == 0 && pending >= n;
    };
    constexpr uint64_t kSample = 10000;  // 1 ms in 100 ns ticks
    uint64_t startTime = 0;
    uint32_t first = 0;
    ASSERT_TRUE(keltest::waitFor([&] { return pendingAtLeast(10); }));
    // This read fixes startTime, the origin of the grid from which the total number of samples is
    // worked out below.
    ASSERT_EQ(qvReadSignalWaveform(input, 0.0, &startTime, nullptr, samples.data(), Bytes(samples), &first), 0);
    EXPECT_GE(first, 10u);
    // Leaves at least 30 samples unread at the stop, so the later read shows that they survive it.
    ASSERT_TRUE(keltest::waitFor([&] { return pendingAtLeast(30); }));
    // The exact stop time is not known, so it is enclosed between two readings of the port's
    // clock.
    const uint64_t beforeStop = Now(input);
    ASSERT_EQ(qvStop(input, 0), 0);
    const uint64_t afterStop = Now(input);
    // Only the samples up to the stop time remain, also once the port's
    // time has gone well past it.
    ASSERT_TRUE(keltest::waitFor([&] { return Now(input) > afterStop + 50 * kSample; }));
    uint32_t rest = 0;
    ASSERT_EQ(qvReadSignalWaveform(input, 0.0, nullptr, nullptr, samples.data(), Bytes(samples), &rest), 0);
    EXPECT_GE(first + rest, (beforeStop - startTime) / kSample);
    // The first sample lies on startTime itself and the division rounds down, hence the margin of
    // 2. With a stop 45.5 ms after the start, samples 0 to 45 make 46, within the limits of 45 and
    // 47.
    EXPECT_LE(first + rest, (afterStop - startTime) / kSample + 2);
    // Once the remaining samples are read, a further read succeeds with a count of 0 and does not
    // report an error.
    ASSERT_EQ(qvReadSignalWaveform(input, 0.0, nullptr, nullptr, samples.data(), Bytes(samples), &rest), 0);
    EXPECT_EQ(rest, 0u);
}

}  // namespace
}  // namespace e2etest
