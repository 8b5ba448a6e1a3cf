// Two ports of one FlexRay cluster through the public API: frames they send
// (or two outputs of one port send) in one slot, cycle and channel collide,
// and an input stream receives what both send in the order it was on the
// bus.
#include <algorithm>

#include "tests/plugin/flexray/endtoend/FlexRayClusterFixture.h"

namespace e2etest {
namespace {

class FlexRayBusSharing : public FlexRayClusterFixture {
protected:
    static constexpr uint32_t kPocState = 0x00130020, kCycleState = 0x08130021;

    static tFrame Frame(uint32_t slot, uint32_t channels, uint32_t length, uint8_t seed, uint32_t cycle) {
        tFrame frame;
        frame.identifier = slot;
        frame.type = kTypeFlexRay;
        frame.flags = static_cast<uint8_t>(channels << 4);
        frame.info = static_cast<uint8_t>(cycle % 64);
        frame.payload = Pattern(length, seed);
        return frame;
    }
    void SetUp() override {
        FlexRayClusterFixture::SetUp();
        if (HasFatalFailure()) return;
        m_input = Open(":memory:", kFlexCluster, "", "FlexRay2", qvMode_FrameInStream);
        m_first = Open(":memory:", kFlexCluster, "", "FlexRay1", qvMode_FrameOutStream);
        m_second = Open(":memory:", kFlexCluster, "", "FlexRay2", qvMode_FrameOutStream);
        m_firstAgain = Open(":memory:", kFlexCluster, "", "FlexRay1", qvMode_FrameOutStream);
        for (const tSessionRef session : {m_input, m_first, m_second, m_firstAgain}) {
            ASSERT_NE(session, 0u);
            ASSERT_EQ(qvStart(session, 0), 0);
        }
    }
    static void Write(tSessionRef session, const std::vector<tFrame>& frames) {
        const std::vector<uint8_t> bytes = Pack(frames);
        const tApiStatus status = qvWriteFrame(session, bytes.data(), static_cast<uint32_t>(bytes.size()), 1.0);
        ASSERT_EQ(status, 0) << StatusText(status);
    }
    // A cycle far enough ahead of the one the input's port last played for
    // frames written now to make it.
    uint32_t CycleAhead() {
        uint32_t detail[6] = {};
        int32_t fault = 0;
        EXPECT_EQ(qvReadState(m_input, kCycleState, sizeof detail, detail, &fault), 0);
        return detail[0] + 16;
    }
    // The fault the input's port reports (each one once).
    int32_t Fault() {
        uint32_t poc = 0;
        int32_t fault = 0;
        EXPECT_EQ(qvReadState(m_input, kPocState, sizeof poc, &poc, &fault), 0);
        return fault;
    }

    tSessionRef m_input = 0, m_first = 0, m_second = 0;
    tSessionRef m_firstAgain = 0;  // a second output of FlexRay1
};

// One frame from each port (or from two outputs of FlexRay1) in one slot:
// where both take a channel in one cycle the bus carries neither there, and
// the input's port reports the collision, sender or not.
TEST_F(FlexRayBusSharing, TwoSendersInOneSlotCollide) {
    ASSERT_FALSE(HasFatalFailure());
    Hold();
    ASSERT_FALSE(HasFatalFailure());
    struct tCase {
        const char* what;
        uint32_t slot;
        uint32_t first, second;  // channels
        uint32_t secondCycleLater;
        uint32_t firstArrives, secondArrives;  // channels, 0: lost
    };
    const tCase cases[] = {
        {"static, A and A", 9, kChannelA, kChannelA, 0, 0, 0},
        {"static, A and B", 9, kChannelA, kChannelB, 0, kChannelA, kChannelB},
        {"static, A and B then both", 9, kChannelAB, kChannelB, 0, kChannelA, 0},
        {"static, A and A in the next cycle", 9, kChannelA, kChannelA, 1, kChannelA, kChannelA},
        {"dynamic, A and A", 70, kChannelA, kChannelA, 0, 0, 0},
        {"dynamic, B and B in the next cycle", 70, kChannelB, kChannelB, 1, kChannelB, kChannelB},
    };
    constexpr uint32_t kEnd = 3;  // the slot of the frame that ends a case
    uint8_t seed = 0;
    for (const tSessionRef secondSender : {m_second, m_firstAgain}) {
        for (const tCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) +
                         (secondSender == m_second ? ", two ports" : ", two outputs of one port"));
            Fault();  // what an earlier case left
            const uint32_t cycle = CycleAhead();
            const uint32_t length = c.slot <= 60 ? 32 : 16;
            const uint8_t firstSeed = ++seed, secondSeed = ++seed;
            const std::vector<uint8_t> first = Pattern(length, firstSeed);
            Write(m_first, {Frame(c.slot, c.first, length, firstSeed, cycle)});
            Write(secondSender, {Frame(c.slot, c.second, length, secondSeed, cycle + c.secondCycleLater)});
            Write(m_first, {Frame(kEnd, kChannelA, 2, 0, cycle + 3)});
            const std::vector<tFrame> got = Receive(m_input, [](const std::vector<tFrame>& frames) {
                return std::any_of(frames.begin(), frames.end(),
                                   [](const tFrame& f) { return f.identifier == kEnd; });
            });
            ASSERT_FALSE(got.empty());
            ASSERT_EQ(got.back().identifier, kEnd);
            uint32_t firstArrived = 0, secondArrived = 0;
            for (const tFrame& frame : got) {
                if (frame.identifier != c.slot) continue;
                uint32_t& arrived = frame.payload == first ? firstArrived : secondArrived;
                EXPECT_EQ(arrived, 0u) << "the frame arrives once";
                arrived = frame.flags >> 4;
            }
            EXPECT_EQ(firstArrived, c.firstArrives);
            EXPECT_EQ(secondArrived, c.secondArrives);
            const bool collided = c.secondCycleLater == 0 && (c.first & c.second) != 0;
            EXPECT_EQ(Fault(), collided ? kelvornWarnFlexRaySlotCollision : 0);
        }
    }
}

// Six 254-byte dynamic frames for one cycle on channel A, FlexRay1 in slots
// 101, 103 and 105, FlexRay2 in 102, 104 and 106: they share the cluster's
// dynamic segment, so none starts before the one before it ended (263.2 us
// at 10 Mbit/s), a cycle holds five of them at most, and each cycle's go
// in slot order. (Which cycle each goes in depends on how late the ports'
// programs run.)
TEST_F(FlexRayBusSharing, BothPortsShareTheDynamicSegment) {
    ASSERT_FALSE(HasFatalFailure());
    const uint32_t cycle = CycleAhead();
    for (const uint32_t slot : {101u, 103u, 105u}) Write(m_first, {Frame(slot, kChannelA, 254, uint8_t(slot), cycle)});
    for (const uint32_t slot : {102u, 104u, 106u}) Write(m_second, {Frame(slot, kChannelA, 254, uint8_t(slot), cycle)});
    const std::vector<tFrame> got = ReadFor(m_input, [](const std::vector<tFrame>& frames) { return frames.size() >= 6; });
    ASSERT_EQ(got.size(), 6u);
    uint32_t inCycle = 1;  // frames of the cycle of got[i]
    for (size_t i = 1; i < got.size(); ++i) {
        SCOPED_TRACE(got[i].identifier);
        EXPECT_GE(got[i].timestamp, got[i - 1].timestamp + 2632) << "after the frame before (100 ns units)";
        // One cycle: its counter, and less than its 5 ms after the frame before.
        const bool sameCycle = got[i].info == got[i - 1].info && got[i].timestamp < got[i - 1].timestamp + 50000;
        inCycle = sameCycle ? inCycle + 1 : 1;
        EXPECT_LE(inCycle, 5u) << "cycle " << int(got[i].info);
        if (sameCycle) {
            EXPECT_GT(got[i].identifier, got[i - 1].identifier);
        }
    }
    for (const tFrame& frame : got) EXPECT_EQ(frame.payload, Pattern(254, uint8_t(frame.identifier)));
}

// Each port sends in each of 32 cycles, FlexRay2 early in the cycle and
// FlexRay1 late: the input receives them alternating, in time-stamp order.
TEST_F(FlexRayBusSharing, AnInputStreamReceivesBothPortsInTimeOrder) {
    ASSERT_FALSE(HasFatalFailure());
    Hold();
    ASSERT_FALSE(HasFatalFailure());
    constexpr uint32_t kCycles = 32;
    const uint32_t cycle = CycleAhead();
    std::vector<tFrame> late, early;
    for (uint32_t k = 0; k < kCycles; ++k) {
        late.push_back(Frame(50, kChannelA, 32, uint8_t(k), cycle + k));
        early.push_back(Frame(2, kChannelA, 32, uint8_t(k), cycle + k));
    }
    Write(m_first, late);
    Write(m_second, early);
    const std::vector<tFrame> got =
        Receive(m_input, [](const std::vector<tFrame>& frames) { return frames.size() >= 2 * kCycles; });
    ASSERT_EQ(got.size(), 2 * kCycles);
    size_t outOfOrder = 0;
    for (size_t i = 1; i < got.size(); ++i) outOfOrder += got[i].timestamp < got[i - 1].timestamp ? 1 : 0;
    EXPECT_EQ(outOfOrder, 0u);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].identifier, i % 2 == 0 ? 2u : 50u) << i;
}

}  // namespace
}  // namespace e2etest
