// FlexRay frame sessions: outputs on FlexRay1, inputs on FlexRay2, the
// simulated bus playing 5 ms cycles.
#include <time.h>

#include <algorithm>
#include <set>

#include "tests/plugin/flexray/endtoend/FlexRayClusterFixture.h"

namespace e2etest {
namespace {

// Drives frames from output sessions on FlexRay1 to input sessions on FlexRay2 and checks what
// comes out: slot, channel, payload, cycle number and time stamp. Each test describes its frames
// in the database, opens its sessions by frame name (or with an empty list for streams), writes
// packed frames and reads until a predicate is met. Inputs are started before the write, so no
// frame crosses the bus unseen. Cycle numbers run from 0 to 63 and time stamps count in 100 ns,
// which the arithmetic in the checks relies on.
class FlexRayFrames : public FlexRayClusterFixture {
protected:
    // The channel mask goes into the upper four bits of the flags byte. The info byte carries a
    // cycle number, which the stream tests use to ask for a cycle.
    static tFrame FlexFrame(uint32_t slot, uint32_t channels, uint32_t length, uint8_t seed, uint8_t info = 0) {
        tFrame frame;
        frame.identifier = slot;
        frame.type = kTypeFlexRay;
        frame.flags = static_cast<uint8_t>(channels << 4);
        frame.info = info;
        frame.payload = Pattern(length, seed);
        return frame;
    }
    // Packs all frames into one write call. The assertion makes this a void function, and a
    // failure returns from here only: the calling test is marked failed but runs on.
    static void Write(tSessionRef session, const std::vector<tFrame>& frames) {
        const std::vector<uint8_t> bytes = Pack(frames);
        const tApiStatus status = qvWriteFrame(session, bytes.data(), static_cast<uint32_t>(bytes.size()), 1.0);
        ASSERT_EQ(status, 0) << StatusText(status);
    }
    // The count is captured by value, so the predicate stays valid after this call returns.
    static auto AtLeast(size_t count) {
        return [count](const std::vector<tFrame>& frames) { return frames.size() >= count; };
    }
};

TEST_F(FlexRayFrames, QueuedFramesArriveOnceWithSlotChannelAndCycle) {
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<tFlexFrame> frames = {{"StaticA", 7, 32, kChannelA},
                                            {"StaticB", 12, 16, kChannelB},
                                            {"StaticAB", 20, 8, kChannelAB, 2, 1}};
    const std::vector<tFrame> sent = {FlexFrame(7, kChannelA, 32, 1), FlexFrame(12, kChannelB, 16, 50),
                                      FlexFrame(20, kChannelAB, 8, 90, 1)};
    const tSessionRef input = Open(":memory:", kFlexCluster, "", "FlexRay2", qvMode_FrameInStream);
    ASSERT_NE(input, 0u);
    ASSERT_EQ(qvStart(input, 0), 0);
    for (size_t i = 0; i < frames.size(); ++i) {
        AddFrame(frames[i]);
        // No qvStart follows for the outputs of this test, yet their frames are expected: the
        // write alone has to set the session going.
        const tSessionRef output = Open(":memory:", kFlexCluster, frames[i].name, "FlexRay1", qvMode_FrameOutQueued);
        ASSERT_NE(output, 0u);
        Write(output, {sent[i]});
    }
    std::vector<tFrame> got = ReadFor(input, AtLeast(3));
    // Nothing more comes: each queued frame went once.
    const std::vector<tFrame> later = ReadFor(input, AtLeast(1), std::chrono::milliseconds(100));
    EXPECT_TRUE(later.empty()) << later.size() << " more frames";
    ASSERT_EQ(got.size(), 3u);
    // Arrival order depends on when each output was written relative to the cycle. Sorting by slot
    // lines the frames up with `sent`, which must therefore stay in ascending slot order (7, 12,
    // 20).
    std::sort(got.begin(), got.end(), [](const tFrame& a, const tFrame& b) { return a.identifier < b.identifier; });
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(sent[i].identifier);
        EXPECT_EQ(got[i].identifier, sent[i].identifier);
        EXPECT_EQ(got[i].type, kTypeFlexRay);
        EXPECT_EQ(got[i].flags, sent[i].flags);
        EXPECT_EQ(got[i].payload, Padded(sent[i].payload));
        EXPECT_LT(got[i].info, 64u);
        EXPECT_NE(got[i].timestamp, 0u);
    }
    // Repetition 2, base cycle 1: an odd cycle.
    EXPECT_EQ(got[2].info % 2, 1u);
}

// Now as a frame's time stamp: 100 ns since 1601.
uint64_t NowStamp() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // The large constant is the time from 1601 to 1970 in 100 ns units. One second and 250 ns
    // after 1970 gives 116444736000000000 + 10000000 + 2. The division rounds down, so the result
    // is not later than the clock reading, and a frame stamped right at the write still passes.
    return 116444736000000000ull + uint64_t(ts.tv_sec) * 10000000ull + uint64_t(ts.tv_nsec) / 100;
}

// Most writes fall after slot 5 started in its cycle: those frames go in the
// slot's next occurrence, never stamped before they were written.
TEST_F(FlexRayFrames, AFrameWrittenAfterItsSlotStartedGoesInItsNextOccurrence) {
    ASSERT_FALSE(HasFatalFailure());
    AddFrame({"Slot5", 5, 8, kChannelA});
    struct tCase {
        const char* what;
        uint32_t mode;
        const char* list;
    };
    const tCase cases[] = {
        {"single point", qvMode_FrameOutSinglePoint, "Slot5"},
        {"queued", qvMode_FrameOutQueued, "Slot5"},
        {"stream", qvMode_FrameOutStream, ""},
    };
    // Kept outside both loops so that no seed comes twice: 3 cases of 10 rounds in steps of 8 end
    // at 240, short of the wrap at 256. A frame from an earlier round or case is thus not taken
    // for the current one.
    uint8_t seed = 0;
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        const tSessionRef input = Open(":memory:", kFlexCluster, "", "FlexRay2", qvMode_FrameInStream);
        const tSessionRef output = Open(":memory:", kFlexCluster, c.list, "FlexRay1", c.mode);
        ASSERT_NE(input, 0u);
        ASSERT_NE(output, 0u);
        ASSERT_EQ(qvStart(input, 0), 0);
        uint8_t cycle = 0;  // a stream frame's: the cycle after the last one seen
        for (int round = 0; round < 10; ++round) {
            seed = static_cast<uint8_t>(seed + 8);
            const std::vector<uint8_t> payload = Padded(Pattern(8, seed));
            // Taken before the write, so a correct stamp cannot be smaller, however long the write
            // itself takes.
            const uint64_t before = NowStamp();
            Write(output, {FlexFrame(5, kChannelA, 8, seed, cycle)});
            // Waits for this round's payload instead of a number of frames, since a single point
            // output may still be repeating the previous round's payload.
            const std::vector<tFrame> got = ReadFor(input, [&](const std::vector<tFrame>& frames) {
                return std::any_of(frames.begin(), frames.end(), [&](const tFrame& f) { return f.payload == payload; });
            });
            const auto sent =
                std::find_if(got.begin(), got.end(), [&](const tFrame& f) { return f.payload == payload; });
            ASSERT_NE(sent, got.end()) << "round " << round;
            // The subtraction is unsigned and makes sense only on failure, the one time it is
            // printed; dividing by 10 turns 100 ns units into microseconds.
            EXPECT_GE(sent->timestamp, before) << "round " << round << ": stamped "
                                               << (before - sent->timestamp) / 10 << " us before its write";
            // Wraps within the 64 cycles: after a frame seen in cycle 63 the next asks for cycle
            // 0.
            cycle = static_cast<uint8_t>((sent->info + 1) % 64);
        }
        EXPECT_EQ(Close(output), 0);
        EXPECT_EQ(Close(input), 0);
    }
}

// A frame in a slot past the last one a dynamic frame may start in never
// goes out: every output refuses to write it. Slot 2000 lies past every
// minislot; on a cluster cut to 10 minislots, where its longest dynamic
// frame fits none, every dynamic slot does.
TEST_F(FlexRayFrames, AFrameInASlotTheCycleLacksIsRefused) {
    ASSERT_FALSE(HasFatalFailure());
    const uint32_t shortCluster = AddCluster("ShortDynamic");
    // Has to happen before a session of this cluster opens, because the database refuses changes
    // to a cluster in use.
    CutDynamicSegment(shortCluster, 10);
    // With 60 static slots, 10 minislots cover slots 61 to 70, so the two short-cluster cases test
    // both ends of that range.
    const struct {
        const char* cluster;
        const char* frame;
        uint32_t slot;
    } slots[] = {
        {kFlexCluster, "Late", 2000},
        {"ShortDynamic", "FirstDynamic", 61},
        {"ShortDynamic", "LastMinislot", 70},
    };
    for (const auto& at : slots) {
        // The names are compared as std::string because comparing the char pointers would not
        // compare their text.
        AddFrame({at.frame, at.slot, 8, kChannelA}, std::string(at.cluster) == kFlexCluster ? 0 : shortCluster);
        const struct {
            const char* what;
            const char* list;
            uint32_t mode;
        } cases[] = {
            {"queued", at.frame, qvMode_FrameOutQueued},
            {"single point", at.frame, qvMode_FrameOutSinglePoint},
            {"stream", "", qvMode_FrameOutStream},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " in slot " << at.slot << " of " << at.cluster);
            const tSessionRef output = Open(":memory:", at.cluster, c.list, "FlexRay1", c.mode);
            ASSERT_NE(output, 0u);
            const std::vector<uint8_t> bytes = Pack({FlexFrame(at.slot, kChannelA, 8, 7)});
            // Calls the API directly, as Write would treat the expected refusal as a failure. The
            // session itself opened without error, so the refusal belongs to the write.
            const tApiStatus status = qvWriteFrame(output, bytes.data(), static_cast<uint32_t>(bytes.size()), 1.0);
            EXPECT_EQ(status, kelvornErrBadArgument) << StatusText(status);
            ASSERT_EQ(Close(output), 0);
        }
    }
}

// Writes once and expects 40 frames, so the output has to repeat its last value in each cycle that
// matches the frame's repetition 4 and base cycle 1.
TEST_F(FlexRayFrames, ASinglePointFrameRepeatsInItsCyclesOnly) {
    ASSERT_FALSE(HasFatalFailure());
    AddFrame({"Every4", 9, 32, kChannelA, 4, 1});
    const tSessionRef input = Open(":memory:", kFlexCluster, "Every4", "FlexRay2", qvMode_FrameInQueued);
    const tSessionRef output = Open(":memory:", kFlexCluster, "Every4", "FlexRay1", qvMode_FrameOutSinglePoint);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    ASSERT_EQ(qvStart(input, 0), 0);
    ASSERT_EQ(qvStart(output, 0), 0);
    Hold();
    // A fatal failure inside Hold leaves only Hold, so the test has to stop itself here.
    ASSERT_FALSE(HasFatalFailure());
    Write(output, {FlexFrame(9, kChannelA, 32, 7, 1)});
    // 40 frames take 40 x 4 cycles: every cycle counter value it has, twice
    // and more.
    const std::vector<tFrame> got = Receive(input, AtLeast(40));
    ASSERT_GE(got.size(), 40u);
    std::set<uint32_t> cycles;
    for (const tFrame& frame : got) {
        EXPECT_EQ(frame.identifier, 9u);
        EXPECT_EQ(frame.payload, Pattern(32, 7));
        cycles.insert(frame.info);
    }
    std::set<uint32_t> expected;
    // Gives 1, 5, 9 up to 61, 16 values. Comparing whole sets catches a missing cycle as well as a
    // stray one.
    for (uint32_t cycle = 1; cycle < 64; cycle += 4) expected.insert(cycle);
    EXPECT_EQ(cycles, expected);
    // Consecutive frames are 4 cycles (20 ms) apart.
    for (size_t i = 1; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        // The modulo covers the wrap: cycle 61 is followed by (61 + 4) % 64 = 1.
        EXPECT_EQ(got[i].info, (got[i - 1].info + 4) % 64);
        EXPECT_EQ(got[i].timestamp - got[i - 1].timestamp, 200000u);
    }
}

TEST_F(FlexRayFrames, ADynamicFrameReachesAQueuedInputOnce) {
    ASSERT_FALSE(HasFatalFailure());
    AddFrame({"Dynamic", 70, 40, kChannelA});
    const tSessionRef input = Open(":memory:", kFlexCluster, "Dynamic", "FlexRay2", qvMode_FrameInQueued);
    const tSessionRef output = Open(":memory:", kFlexCluster, "Dynamic", "FlexRay1", qvMode_FrameOutQueued);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    ASSERT_EQ(qvStart(input, 0), 0);
    ASSERT_EQ(qvStart(output, 0), 0);
    Hold();
    ASSERT_FALSE(HasFatalFailure());
    Write(output, {FlexFrame(70, kChannelA, 40, 3), FlexFrame(70, kChannelA, 40, 4)});
    const std::vector<tFrame> got = Receive(input, AtLeast(2));
    // Reading again after both frames arrived shows that neither is sent or delivered a second
    // time.
    EXPECT_TRUE(Receive(input, AtLeast(1), 70).empty());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].payload, Pattern(40, 3));
    EXPECT_EQ(got[1].payload, Pattern(40, 4));
    EXPECT_EQ(got[0].identifier, 70u);
    // Once per cycle: the second in the cycle after the first.
    EXPECT_EQ(got[1].info, (got[0].info + 1) % 64);
}

TEST_F(FlexRayFrames, StreamsCarryAnySlotAndChannelsStayApart) {
    ASSERT_FALSE(HasFatalFailure());
    AddFrame({"OnA", 7, 32, kChannelA});
    AddFrame({"OnB", 8, 32, kChannelB});
    const tSessionRef onA = Open(":memory:", kFlexCluster, "OnA", "FlexRay2", qvMode_FrameInQueued);
    const tSessionRef all = Open(":memory:", kFlexCluster, "", "FlexRay2", qvMode_FrameInStream);
    const tSessionRef output = Open(":memory:", kFlexCluster, "", "FlexRay1", qvMode_FrameOutStream);
    ASSERT_NE(onA, 0u);
    ASSERT_NE(all, 0u);
    ASSERT_NE(output, 0u);
    ASSERT_EQ(qvStart(onA, 0), 0);
    ASSERT_EQ(qvStart(all, 0), 0);
    ASSERT_EQ(qvStart(output, 0), 0);
    Hold();
    ASSERT_FALSE(HasFatalFailure());
    // Slot 7 on channel B is not the frame the queued input waits for on A.
    Write(output, {FlexFrame(7, kChannelB, 32, 20), FlexFrame(8, kChannelB, 32, 30), FlexFrame(7, kChannelA, 32, 40)});
    // Reading all three from the stream first means the channel B frame has already crossed the
    // bus when the queued input is read, so a wrong match would show there.
    const std::vector<tFrame> streamed = Receive(all, AtLeast(3));
    ASSERT_EQ(streamed.size(), 3u);
    const std::vector<tFrame> queued = ReadFor(onA, AtLeast(1));
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].payload, Pattern(32, 40));
    EXPECT_EQ(queued[0].flags, kChannelA << 4);
    // The channels are apart: slot 7 carries one frame on each in the same
    // cycle (their info byte: cycle 0, written before it), at the same time.
    const tFrame* onBSeven = nullptr;
    // Both pointers refer into `streamed`, which must not change while they are in use.
    const tFrame* onASeven = nullptr;
    for (const tFrame& frame : streamed) {
        // Both frames have slot 7, so the payload seed tells them apart: 20 was written for
        // channel B, 40 for channel A.
        if (frame.identifier == 7 && frame.payload == Pattern(32, 20)) onBSeven = &frame;
        if (frame.identifier == 7 && frame.payload == Pattern(32, 40)) onASeven = &frame;
    }
    ASSERT_NE(onBSeven, nullptr);
    ASSERT_NE(onASeven, nullptr);
    EXPECT_EQ(onBSeven->info, 0u);
    EXPECT_EQ(onASeven->info, onBSeven->info);
    EXPECT_EQ(onBSeven->timestamp, onASeven->timestamp);
}

}  // namespace
}  // namespace e2etest
