// A receiver that reads its port later than the frames came: a broadcast
// whose packets were on the bus in time is received whole however long the
// queue in front of them took to read, or the engine waited for a free
// transmit buffer before reading on.
#include <gtest/gtest.h>

#include <mutex>

#include "kelvornStatus.h"
#include "support/PeerFrames.h"
#include "plugin/j1939/cTP.h"
#include "support/StackFixture.h"

namespace j1939test {
namespace {

constexpr uint32_t kBamId = 0x1CECFF42u;
constexpr uint32_t kBamDtId = 0x1CEBFF42u;
constexpr uint32_t kBamPgn = 0xFEEC;

tBusFrame Announce(const std::vector<uint8_t>& message, uint8_t packets) {
    const auto size = static_cast<uint16_t>(message.size());
    return Frame29(kBamId, Cm(32, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), packets, 0xFF, kBamPgn));
}

// A record the stack passes over (flag 0x80), standing for other traffic
// queued in front of the broadcast's packets.
std::vector<uint8_t> PassedOver() {
    std::vector<uint8_t> record = J1939Record(0x18FEF100u, {0, 0, 0, 0, 0, 0, 0, 0});
    record[kelvrnpi::kRawOffFlags] = 0x80;
    return record;
}

struct tBacklogCase {
    const char* what;
    uint32_t behindMs;     // the reader's ticks spent on records queued before the first packet
    uint64_t packetGapMs;  // bus time between packets
    bool lastPacketSent;
    int32_t commState;
    size_t messages;
    uint64_t allBusyMs = 0;  // every transmit buffer busy this long after the announce
};

// Holds every transmit buffer of the node's engine busy (no reading meanwhile),
// or frees them again.
void HoldTransmitBuffers(const tNode& node, bool busy) {
    auto& buffers = node.Task->Tp.TxBuffers;
    std::lock_guard lock(buffers.Mutex());
    for (auto& buffer : buffers.Buffers()) {
        buffer->Reset();
        buffer->InUse = busy;
    }
}

// A read takes a whole input queue a tick; so many records queued behind the
// announce hold the reader up 800 ms behind the bus, beyond T1 (750 ms),
// though the packets came 50 ms apart.
TEST(J1939Backlog, BroadcastPacketsQueuedBehindOtherFramesAreOnTime) {
    constexpr uint32_t kRecordsPerRead = qvJ1939::kReadBufferBytes / kelvrnpi::kRawEntrySize;
    const tBacklogCase cases[] = {
        {"no backlog", 0, 50, true, 0, 1},
        {"reader 800 ms behind", 800, 50, true, 0, 1},
        {"last packet never sent, reader behind", 800, 50, false, kelvornErrJ1939TimeoutT1, 0},
        {"packet 800 ms late on the bus", 0, 800, true, kelvornErrJ1939TimeoutT1, 0},
        {"every transmit buffer busy 800 ms", 0, 50, true, 0, 1, 800},
        {"last packet never sent, every transmit buffer busy", 0, 50, false, kelvornErrJ1939TimeoutT1, 0, 800},
    };
    const std::vector<uint8_t> message = CountingPayload(20);
    for (const tBacklogCase& c : cases) {
        SCOPED_TRACE(c.what);
        cTestBus bus;
        const tNode node = AddNode(bus);
        const auto input = MakeStream(node, false);
        bus.SendAfter(0, Announce(message, 3));
        bus.Run(1);
        const std::vector<uint8_t> other = PassedOver();
        for (uint32_t i = 0; i < c.behindMs * kRecordsPerRead; ++i) node.Port->Receive(other);
        for (uint8_t sequence = 1; sequence <= 3; ++sequence) {
            if (sequence == 3 && !c.lastPacketSent) break;
            bus.SendAfter(c.packetGapMs * sequence, PeerPacket(message, sequence, kBamDtId));
        }
        if (c.allBusyMs != 0) {
            HoldTransmitBuffers(node, true);
            bus.Run(c.allBusyMs);
            HoldTransmitBuffers(node, false);
        }
        bus.Run(c.behindMs + 4 * c.packetGapMs + 1000);
        size_t whole = 0;
        for (const auto& record : ReadAll(input)) {
            const uint32_t length = kelvrnpi::GetRawPayloadLength(record.data());
            ASSERT_EQ(length, message.size());
            EXPECT_TRUE(std::equal(message.begin(), message.end(), record.begin() + kelvrnpi::kRawFrameHeaderSize));
            ++whole;
        }
        EXPECT_EQ(whole, c.messages);
        EXPECT_EQ(TakeCommState(input), c.commState);
    }
}

// Other traffic that never stops, a frame of it coming in while each read
// is handled: a broadcast whose last packet never comes still ends by T1.
TEST(J1939Backlog, TrafficThatNeverStopsLeavesNoTimeOutUnjudged) {
    cTestBus bus;
    const tNode node = AddNode(bus);
    const auto input = MakeStream(node, false);
    const std::vector<uint8_t> message = CountingPayload(20);
    bus.SendAfter(0, Announce(message, 3));
    for (uint8_t sequence = 1; sequence <= 2; ++sequence)
        bus.SendAfter(50 * sequence, PeerPacket(message, sequence, kBamDtId));
    const std::vector<uint8_t> other = PassedOver();
    node.Port->AfterRead = [&] { node.Port->Receive(other); };
    bus.Run(3000);
    node.Port->AfterRead = nullptr;
    EXPECT_EQ(TakeCommState(input), kelvornErrJ1939TimeoutT1);
}

// A reader held up finds the port's input queue full: one turn reads it
// all, so it is not left behind the bus by the size of its reads.
TEST(J1939Backlog, OneTurnReadsAWholeInputQueue) {
    cTestBus bus;
    const tNode node = AddNode(bus);
    const std::vector<uint8_t> other = PassedOver();
    for (uint32_t i = 0; i < kelvrnpi::kRawInputEntries; ++i) node.Port->Receive(other);
    bus.Run(1);
    uint32_t left = 0;
    ASSERT_EQ(node.Port->GetPendingFrameCount(&left), 0);
    EXPECT_EQ(left, 0u);
}

// A read that tells of frames the port's full queue lost still carries the
// records it read: they reach the input, and the loss is told once.
TEST(J1939Backlog, RecordsOfAReadTellingOfAnOverflowAreKept) {
    cTestBus bus;
    const tNode node = AddNode(bus);
    const auto input = MakeStream(node, false);
    node.Port->ReadStatusWithRecords = kelvornErrQueueOverflow;
    const std::vector<uint8_t> message = CountingPayload(8);
    bus.SendAfter(0, Frame29(0x18FEF142u, {0, 1, 2, 3, 4, 5, 6, 7}));
    bus.Run(5);
    std::vector<uint8_t> buffer(4096);
    std::vector<int32_t> answers;
    size_t whole = 0;
    for (int read = 0; read < 3; ++read) {
        uint32_t bytes = 0;
        uint32_t frames = 0;
        cEnsStatus status;
        qvJ1939::ReadFrames(input, buffer.data(), static_cast<uint32_t>(buffer.size()), &bytes, 1, &frames, status);
        answers.push_back(status.GetCode());
        if (frames == 1 && kelvrnpi::GetRawPayloadLength(buffer.data()) == message.size() &&
            std::equal(message.begin(), message.end(), buffer.begin() + kelvrnpi::kRawFrameHeaderSize)) {
            ++whole;
        }
    }
    EXPECT_EQ(whole, 1u);
    EXPECT_EQ(answers, (std::vector<int32_t>{kelvornErrQueueOverflow, 0, 0}));
}

}  // namespace
}  // namespace j1939test
