// Queued and single-point frame sessions on a J1939 database with a frame
// of 20 bytes: its messages cross the bus by broadcast through the stacks of
// CAN1 and CAN2.
#include <thread>

#include "J1939SessionFixture.h"
#include "kelvornProperties.h"
#include "support/Wait.h"

namespace j1939e2e {
namespace {

constexpr uint32_t kLongId = 0x18FEF121u;

class J1939FrameSessions : public J1939SessionFixture {
protected:

    // The newest value of a single-point input once it differs from `old`.
    tRecord ReadNewValue(uint32_t session, const std::vector<uint8_t>& old) {
        tRecord value;
        EXPECT_TRUE(keltest::waitFor([&] {
            const auto records = ReadRecords(session, 1, std::chrono::milliseconds(10));
            if (records.empty() || records[0].timestamp == 0 || records[0].payload == old) return false;
            value = records[0];
            return true;
        }));
        return value;
    }
};

TEST_F(J1939FrameSessions, FramesAboveEightBytesCrossTheBusQueuedAndSinglePoint) {
    const uint32_t queuedIn = OpenFrames("Long", "CAN2", qvMode_FrameInQueued);
    const uint32_t singleIn = OpenFrames("Long", "CAN2", qvMode_FrameInSinglePoint);
    const uint32_t queuedOut = OpenFrames("Long", "CAN1", qvMode_FrameOutQueued);
    const uint32_t singleOut = OpenFrames("Long", "CAN1", qvMode_FrameOutSinglePoint);
    ASSERT_NE(queuedIn, 0u);
    ASSERT_NE(singleIn, 0u);
    ASSERT_NE(queuedOut, 0u);
    ASSERT_NE(singleOut, 0u);

    const auto first = e2etest::Pattern(20, 1);
    const auto second = e2etest::Pattern(20, 2);
    Write(queuedOut, {J1939Message(kLongId, first), J1939Message(kLongId, second)});
    const auto queued = ReadRecords(queuedIn, 2);
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].payload, first);
    EXPECT_EQ(queued[1].payload, second);
    for (const tRecord& r : queued) {
        EXPECT_EQ(r.type, kTypeJ1939);
        EXPECT_EQ(r.identifier & 0x1FFFFFFFu, kLongId & 0xFFFFFFu) << "PGN and source";
    }
    EXPECT_EQ(ReadNewValue(singleIn, {}).payload, second);

    const auto third = e2etest::Pattern(20, 3);
    Write(singleOut, {J1939Message(kLongId, third)});
    EXPECT_EQ(ReadNewValue(singleIn, second).payload, third);
    const auto more = ReadRecords(queuedIn, 1);
    ASSERT_EQ(more.size(), 1u);
    EXPECT_EQ(more[0].payload, third);
}

}  // namespace
}  // namespace j1939e2e
