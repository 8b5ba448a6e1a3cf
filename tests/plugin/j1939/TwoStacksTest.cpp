// Two stacks on one bus move messages to each other; a node without an
// address monitors a transfer between them.
#include <gtest/gtest.h>

#include "kelvornStatus.h"
#include "plugin/j1939/DriverObjProperties.h"
#include "support/StackFixture.h"

namespace j1939test {
namespace {

using qvJ1939::kKindQueued;

constexpr uint32_t kAToB = 0x18EF3021u;  // PGN 0xEF00 from 0x21 to 0x30

class TwoStacks : public ::testing::Test {
protected:
    // Node a sends from 0x21 and node b receives as 0x30, the two addresses in kAToB. Without the
    // source address on the input, b would not be the destination of those messages.
    void SetUp() override {
        m_a = AddNode(m_bus);
        m_b = AddNode(m_bus);
        m_output = MakeDriverObj(m_a, true, kKindQueued, kAToB);
        m_input = MakeStream(m_b, false);
        m_input->SourceAddress = 0x30;
    }

    // Hands the message over without waiting; the frames move when the test calls m_bus.Run. The
    // ASSERT only returns from this helper, so the test goes on after a failed write.
    void Send(const std::vector<uint8_t>& payload, uint32_t id29 = kAToB) {
        const auto record = J1939Record(id29, payload);
        cEnsStatus status;
        qvJ1939::WriteFrames(m_a.Task, m_output, record.data(), static_cast<uint32_t>(record.size()),
                             kelvrnpi::cTimeout(0.0), status);
        ASSERT_FALSE(status.IsFatal());
    }

    // Declared first and therefore destroyed last, after the nodes and driver objects that were
    // set up on it.
    cTestBus m_bus;
    tNode m_a;
    tNode m_b;
    std::shared_ptr<qvJ1939::cDriverObj> m_output;
    std::shared_ptr<qvJ1939::cDriverObj> m_input;
};

TEST_F(TwoStacks, FullSizeMessageArrivesWhole) {
    const uint32_t window = 16;
    cEnsStatus status;
    qvJ1939::SetProperty(m_input, qvJ1939::kPropNumPacketsRecv, &window, 4, status);
    const auto message = CountingPayload(1785);
    Send(message);
    m_bus.Run(1000);
    const auto received = ReadAll(m_input);
    ASSERT_EQ(received.size(), 1u);
    const auto& record = received[0];
    // A 16-byte header plus the payload rounded up to a multiple of 8: 1785 bytes become 1792, so
    // the last 7 bytes are padding. That is why the payload comparison below cuts at 1785.
    ASSERT_EQ(record.size(), 16u + 1792u);
    EXPECT_EQ(qvJ1939::RecordId(record.data()), 0x20EF3021u) << "PGN with destination, sender, priority 0";
    EXPECT_EQ(record[12], 0xC0);
    // The payload length is split over two bytes: 0xF9 is the low part and the three low bits of
    // byte 14 are the high part, 6 * 256 + 249 = 1785.
    EXPECT_EQ(record[15], 0xF9);
    EXPECT_EQ(record[14] & 7, 6);
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 16, record.begin() + 16 + 1785), message);
    int ctsCount = 0;
    for (const auto& e : m_bus.Trace()) {
        // Clear-to-send frames run against the message, from 0x30 back to 0x21, and carry 17 in
        // their first byte.
        if ((e.Frame.Id & 0x1FFFFFFFu) == 0x1CEC2130u && e.Frame.Data[0] == 17) ++ctsCount;
    }
    EXPECT_EQ(ctsCount, 16) << "windows of 16 packets";
    EXPECT_FALSE(m_a.Task->Tp.HasPendingTransmit(m_output.get()));
    EXPECT_TRUE(m_a.Task->Tp.Connections.empty());
    EXPECT_TRUE(m_b.Task->Tp.Connections.empty());
    EXPECT_EQ(TakeCommState(m_output), 0);
    EXPECT_EQ(TakeCommState(m_input), 0);
}

TEST_F(TwoStacks, BroadcastAndLostPacket) {
    // PGN 0xFEEC has no destination byte, so the 100 bytes are announced to all nodes and sent as
    // 15 packets without any grant or acknowledgement.
    auto broadcast = MakeDriverObj(m_a, true, kKindQueued, 0x18FEEC21u);
    const auto message = CountingPayload(100);
    const auto record = J1939Record(0x18FEEC21u, message);
    cEnsStatus status;
    qvJ1939::WriteFrames(m_a.Task, broadcast, record.data(), static_cast<uint32_t>(record.size()), kelvrnpi::cTimeout(0.0),
                         status);
    m_bus.Run(1000);
    auto received = ReadAll(m_input);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(received[0].begin() + 16, received[0].begin() + 116), message);

    // A lost packet drops the broadcast; the receiver records nothing.
    m_bus.Drop(IdIs(0x1CEBFF21u, 3));
    qvJ1939::WriteFrames(m_a.Task, broadcast, record.data(), static_cast<uint32_t>(record.size()), kelvrnpi::cTimeout(0.0),
                         status);
    m_bus.Run(1500);
    EXPECT_TRUE(ReadAll(m_input).empty());
    EXPECT_TRUE(m_b.Task->Tp.Connections.empty());
}

TEST_F(TwoStacks, CorruptedSequenceIsAskedAgain) {
    // Packet 3 of 10 arrives numbered 4. In a connection the receiver can request the missing
    // packet, so the message still arrives whole, while the sequence error stays readable in the
    // communication state.
    m_bus.Corrupt(IdIs(0x1CEB3021u, 3), [](tBusFrame& f) { f.Data[0] = 4; });
    const auto message = CountingPayload(70);
    Send(message);
    m_bus.Run(1000);
    const auto received = ReadAll(m_input);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(received[0].begin() + 16, received[0].begin() + 86), message);
    EXPECT_EQ(TakeCommState(m_input), kelvornErrJ1939PacketSequence);
}

TEST_F(TwoStacks, NodeWithoutAddressMonitors) {
    tNode monitor = AddNode(m_bus);
    auto listening = MakeStream(monitor, false);
    // 254 is the J1939 null address, which a node has while it holds none.
    ASSERT_EQ(listening->EffectiveAddress(), 254);
    const auto message = CountingPayload(50);
    Send(message);
    m_bus.Run(500);
    const auto seen = ReadAll(listening);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(seen[0].begin() + 16, seen[0].begin() + 66), message);
    // Listening takes nothing away from the real receiver, which still gets its one copy.
    EXPECT_EQ(ReadAll(m_input).size(), 1u);
    for (const auto& e : m_bus.Trace()) {
        // The low byte of an identifier is the sender's address, so a frame from the monitor would
        // show up as neither 0x21 nor 0x30.
        const uint32_t source = e.Frame.Id & 0xFF;
        EXPECT_TRUE(source == 0x21 || source == 0x30) << FormatTraceLine(e) << ": the monitor sent nothing";
    }
    EXPECT_TRUE(monitor.Task->Tp.Connections.empty());
}

TEST_F(TwoStacks, StalledMonitoredTransferEnds) {
    tNode monitor = AddNode(m_bus);
    auto listening = MakeStream(monitor, false);
    // Lets through only packet 1 of the 8 that 50 bytes need. The monitor thus has an open
    // transfer that gets no further data, and the high limit covers repeated packets as well.
    m_bus.Drop([](const tBusFrame& f) { return (f.Id & 0x1FFFFFFFu) == 0x1CEB3021u && f.Data[0] >= 2; }, 1000);
    Send(CountingPayload(50));
    m_bus.Run(5000);
    EXPECT_TRUE(monitor.Task->Tp.Connections.empty()) << "T1 ends the monitored transfer";
    EXPECT_EQ(TakeCommState(listening), kelvornErrJ1939TimeoutT1);
}

}  // namespace
}  // namespace j1939test
