// Transmit buffers, their counts and the sequence order, and the record pool.
#include <gtest/gtest.h>

#include "plugin/j1939/TransferBuffers.h"
#include "plugin/j1939/cTP.h"
#include "support/StackFixture.h"

namespace j1939test {
namespace {

using qvJ1939::cTxBuffer;

// Checks how Setup turns one raw record into a buffer ready to send. The identifier decides
// between a broadcast, which starts with an announcement, and a message to one node, which starts
// with a request to send.
TEST(J1939Buffers, SetupOfBroadcastAndDestinationMessages) {
    struct tCase {
        uint32_t id29;
        uint32_t size;
        uint8_t packets;
        uint8_t destination;
        uint32_t state;
    };
    // Packets carry 7 bytes, rounded up: 9 bytes take 2, 20 take 3, and 1785 take 255, the most a
    // one-byte packet number can count.
    const tCase cases[] = {
        {0x18FEEC21u, 9, 2, 255, qvJ1939::kTxAnnouncePending},
        {0x18EF2021u, 1785, 255, 0x20, qvJ1939::kTxRtsPending},
        {0x18EFFF21u, 20, 3, 255, qvJ1939::kTxAnnouncePending},  // PS 255 under a PDU1 format
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.id29);
        cTxBuffer buffer;
        const auto record = J1939Record(c.id29, CountingPayload(c.size));
        ASSERT_EQ(buffer.Setup(record.data(), 7, nullptr), 0);
        EXPECT_EQ(buffer.LastPacket, c.packets);
        EXPECT_EQ(buffer.Size, c.size);
        EXPECT_EQ(buffer.Destination, c.destination);
        EXPECT_EQ(buffer.State, c.state);
        EXPECT_EQ(buffer.Source, 0x21);
        // The PDU specific byte stays in Pgn even when it is an address: 0x18EF2021 gives 0xEF20,
        // with destination 0x20.
        EXPECT_EQ(buffer.Pgn, (c.id29 >> 8) & 0x3FFFFu);
        EXPECT_EQ(buffer.Sequence, 7u);
        ASSERT_GE(buffer.Data.size(), c.packets * 7u);
        EXPECT_TRUE(std::equal(record.begin() + 16, record.begin() + 16 + c.size, buffer.Data.begin()));
        // The last packet is filled up with 0xFF: 9 bytes in 2 packets leave 5 filler bytes.
        EXPECT_TRUE(std::all_of(buffer.Data.begin() + c.size, buffer.Data.end(), [](uint8_t b) { return b == 0xFF; }));
        buffer.Reset();
        EXPECT_FALSE(buffer.InUse);
        EXPECT_EQ(buffer.State, qvJ1939::kTxIdle);
    }
}

TEST(J1939Buffers, CountsKeepFiveInReserve) {
    qvJ1939::cTxVector vector;
    EXPECT_TRUE(vector.AllBusy()) << "an empty list";
    EXPECT_TRUE(vector.AllIdle());
    ASSERT_EQ(vector.AddBuffers(32), 0);
    const struct {
        int busy;
        uint8_t beyond;
        bool moreThanFive;
    } cases[] = {{0, 27, true}, {8, 19, true}, {26, 1, true}, {27, 0, false}, {28, 0, false}, {32, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.busy);
        for (int i = 0; i < 32; ++i) vector.Buffers()[i]->InUse = i < c.busy;
        EXPECT_EQ(vector.FreeBeyondReserve(), c.beyond);
        EXPECT_EQ(vector.MoreThanFiveFree(), c.moreThanFive);
        EXPECT_EQ(vector.AllBusy(), c.busy == 32);
        EXPECT_EQ(vector.AllIdle(), c.busy == 0);
    }
}

TEST(J1939Buffers, PoolGrowsByFive) {
    qvJ1939::cRxPool pool;
    EXPECT_EQ(pool.Count(), 5u);
    std::vector<qvJ1939::cRxBuffer*> taken;
    // The sixth Acquire finds the first five records taken and makes the pool grow to ten.
    for (int i = 0; i < 6; ++i) taken.push_back(pool.Acquire());
    EXPECT_EQ(pool.Count(), 10u);
    EXPECT_TRUE(taken[5]->InUse);
    pool.Release(taken[2]);
    // Four unused records remain at this point, yet the released one is handed out first.
    EXPECT_EQ(pool.Acquire(), taken[2]) << "a released record is reused";
    EXPECT_EQ(pool.Count(), 10u);
}

// The bus is never run here, so no buffer is sent and freed between the calls.
TEST(J1939Buffers, QueueMultiPacketNumbersAndRenumbersAtTheLimit) {
    cTestBus bus;
    tNode node = AddNode(bus);
    auto& tp = node.Task->Tp;
    const auto record = J1939Record(0x18FEEC21u, CountingPayload(20));
    ASSERT_EQ(tp.QueueMultiPacket(record.data(), nullptr), 0);
    EXPECT_EQ(tp.TxSequence, 2u);
    // At the limit the message still waiting is renumbered to 1, the new one gets 2 and the
    // counter goes on at 3, so the sending order survives.
    tp.TxSequence = UINT64_MAX;
    ASSERT_EQ(tp.QueueMultiPacket(record.data(), nullptr), 0);
    std::vector<uint64_t> busy;
    for (auto& buffer : tp.TxBuffers.Buffers()) {
        if (buffer->InUse) busy.push_back(buffer->Sequence);
    }
    EXPECT_EQ(busy, (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(tp.TxSequence, 3u);
    // Two buffers are in use, so 30 more calls fill all 32 and the next one is refused with -1.
    for (int i = 2; i < 32; ++i) ASSERT_EQ(tp.QueueMultiPacket(record.data(), nullptr), 0);
    EXPECT_EQ(tp.QueueMultiPacket(record.data(), nullptr), -1);
}

}  // namespace
}  // namespace j1939test
