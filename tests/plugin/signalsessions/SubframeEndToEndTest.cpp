// Frame objects of multiplexed frames, per session mode, through the public
// API: input sessions keep one frame object per subframe, output sessions
// one per frame (the mode signal and its dynamic signals share the image
// that goes out).
#include <vector>

#include "tests/plugin/signalsessions/SignalSessionsFixture.h"

namespace e2etest {
namespace {

// Mux (1024): Sel selects A (m0, bits 8-15) or B and C (m1, B on the same
// bits as A); C starts at 33.
TEST_F(SignalSessions, FrameObjectsOfAMultiplexedFrameByMode) {
    struct tCase {
        uint32_t mode;
        uint32_t frameObjects;
    };
    for (const tCase& c : {tCase{qvMode_SignalInSinglePoint, 3}, tCase{qvMode_SignalInWaveform, 3},
                           tCase{qvMode_SignalInXY, 3}, tCase{qvMode_SignalOutSinglePoint, 1},
                           tCase{qvMode_SignalOutWaveform, 1}, tCase{qvMode_SignalOutXY, 1}}) {
        SCOPED_TRACE(c.mode);
        // Sel, one object of subframe 0 (A) and one of subframe 1 (B, C).
        const tSessionRef session = OpenSignals("Sel,A,B,C", c.mode < 3 ? "CAN2" : "CAN1", c.mode);
        ASSERT_NE(session, 0u);
        uint32_t frames = 0;
        ASSERT_EQ(qvGetProperty(session, qvPropSession_NumFrames, sizeof frames, &frames), 0);
        EXPECT_EQ(frames, c.frameObjects);
        ASSERT_EQ(Close(session), 0);
    }
}

// Four frames alternate the subframes: (Sel 0, A 1), (Sel 1, B 2), (Sel 0,
// A 4), (Sel 1, B 5); C, not listed by the sender, goes out as 33.
// What each input mode makes of them, entries Sel, A, B, C:
// - single point (one read after all four arrived): each subframe's object
//   holds the newest frame of its subframe, so A and B are both current;
// - waveform (the values samples took, in order, from the first sample):
//   A and B change only on frames of their own subframe;
// - XY (the pairs): one pair per frame of a signal's subframe.
TEST_F(SignalSessions, EachInputModeTakesDynamicSignalsFromTheirSubframe) {
    struct tCase {
        uint32_t mode;
        std::vector<std::vector<double>> seen;
    };
    const std::vector<tCase> cases = {
        {qvMode_SignalInSinglePoint, {{1}, {4}, {5}, {33}}},
        {qvMode_SignalInWaveform, {{0, 1, 0, 1}, {0, 1, 4}, {0, 2, 5}, {33}}},
        {qvMode_SignalInXY, {{0, 1, 0, 1}, {1, 4}, {2, 5}, {33, 33}}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.mode);
        const tSessionRef input = OpenSignals("Sel,A,B,C", "CAN2", c.mode);
        const tSessionRef output = OpenSignals("Sel,A,B", "CAN1", qvMode_SignalOutSinglePoint);
        ASSERT_NE(input, 0u);
        ASSERT_NE(output, 0u);
        ASSERT_EQ(qvStart(input, 0), 0);
        const uint64_t receivedBefore = FramesReceived(kCanBoard, 1);

        // Frames at least 5 ms of interface time apart, so waveform samples
        // see each: every write waits from the arrival of the one before,
        // not from a fixed start that a delayed write may already have passed.
        const double sent[4][3] = {{0, 1, 0}, {1, 0, 2}, {0, 4, 0}, {1, 0, 5}};
        uint64_t lastArrival = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            if (i > 0) {
                ASSERT_TRUE(WaitForTime(output, lastArrival + 50000ull));
            }
            ASSERT_EQ(qvWriteSignalSinglePoint(output, sent[i], sizeof sent[i]), 0);
            ASSERT_TRUE(keltest::waitFor([&] { return FramesReceived(kCanBoard, 1) >= receivedBefore + i + 1; }));
            lastArrival = Now(output);
        }

        std::vector<std::vector<double>> seen(4);
        if (c.mode == qvMode_SignalInSinglePoint) {
            std::vector<double> values(4);
            std::vector<uint64_t> stamps(4);
            ASSERT_EQ(qvReadSignalSinglePoint(input, values.data(), Bytes(values), stamps.data(), Bytes(stamps)), 0);
            for (uint32_t i = 0; i < 4; ++i) {
                seen[i] = {values[i]};
                EXPECT_NE(stamps[i], 0u) << i;
            }
            EXPECT_LT(stamps[1], stamps[2]);  // A's newest frame came before B's
        } else if (c.mode == qvMode_SignalInWaveform) {
            // Samples up to the last frame's, read as they complete.
            std::vector<std::vector<double>> samples(4);
            EXPECT_TRUE(keltest::waitFor([&] {
                std::vector<std::vector<double>> block(4, std::vector<double>(50));
                double* buffers[] = {block[0].data(), block[1].data(), block[2].data(), block[3].data()};
                uint32_t count = 0;
                EXPECT_EQ(qvhdnReadSignalWaveform(input, 0.0, nullptr, nullptr, buffers, Bytes(block[0]), &count), 0);
                for (uint32_t i = 0; i < 4; ++i)
                    samples[i].insert(samples[i].end(), block[i].begin(), block[i].begin() + count);
                return !samples[2].empty() && samples[2].back() == 5.0;
            }));
            for (uint32_t i = 0; i < 4; ++i)
                for (double value : samples[i])
                    if (seen[i].empty() || seen[i].back() != value) seen[i].push_back(value);
        } else {
            std::vector<uint32_t> pairs;
            ReadPairs(input, seen, pairs, 4);
        }
        EXPECT_EQ(seen, c.seen);
        ASSERT_EQ(Close(input), 0);
        ASSERT_EQ(Close(output), 0);
    }
}

// An XY output writes value index k of every signal into one image: Sel goes
// first, so the dynamic signal of the selected subframe is present.
TEST_F(SignalSessions, XYOutputWritesModeAndDynamicSignalsIntoOneFrame) {
    const tSessionRef input = OpenSignals("Sel,A,B", "CAN2", qvMode_SignalInXY);
    const tSessionRef output = OpenSignals("B,A,Sel", "CAN1", qvMode_SignalOutXY);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    ASSERT_EQ(qvStart(input, 0), 0);
    const double b[] = {0, 7, 0};
    const double a[] = {3, 0, 9};
    const double sel[] = {0, 1, 0};
    const double* buffers[] = {b, a, sel};
    const uint32_t counts[] = {3, 3, 3};
    ASSERT_EQ(qvhdnWriteSignalXY(output, 1.0, counts, sizeof counts, buffers, sizeof sel, nullptr, 0), 0);
    std::vector<std::vector<double>> values(3);
    std::vector<uint32_t> pairs;
    ReadPairs(input, values, pairs, 3);
    EXPECT_EQ(values[0], (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(values[1], (std::vector<double>{3, 9}));
    EXPECT_EQ(values[2], (std::vector<double>{7}));
}

}  // namespace
}  // namespace e2etest
