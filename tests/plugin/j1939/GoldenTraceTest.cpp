// Bus traces of the transport protocol on the fake clock against fixtures
// written from the J1939-21 rules.
#include <gtest/gtest.h>

#include "kelvornStatus.h"
#include "support/PeerFrames.h"
#include "support/StackFixture.h"

namespace j1939test {
namespace {

using qvJ1939::kKindQueued;
using qvJ1939::kKindStream;

// Plays one node against a scripted peer on a fake-clock bus and compares the complete bus trace
// with a stored fixture. Tests first queue a message with Send or script a peer request, then
// register replies tied to frames that will appear, and after that let Run move the clock. Replies
// must be registered before the Run that shows their trigger. When the clock stops, the tests ask
// the same node for what the trace cannot show: pending transmits, open connections, received
// records and the communication state.
class GoldenTrace : public ::testing::Test {
protected:
    // Our node 0x21 with a queued output for PGN 0xEF00 to the peer.
    // Time-out and hold rules ask the first driver object of the address:
    // here the output, registered first.
    void SetUp() override {
        m_node = AddNode(m_bus);
        m_output = MakeDriverObj(m_node, true, kKindQueued, kToPeerId);
        // The shift binds before the or, so with kUs 0x21 the identifier is 0x18EF2100: our
        // address stands in the destination byte and the source byte stays 0.
        m_input = MakeDriverObj(m_node, false, kKindQueued, 0x18EF0000u | kUs << 8);
        m_input->SourceAddress = kUs;
    }

    // A null output stands for m_output, so a test names an output just when it sends through
    // another one, as the broadcast does. The write gets a zero time-out, and the frames go out
    // later, while the bus runs.
    void Send(const std::vector<uint8_t>& payload, uint32_t id29 = kToPeerId,
              std::shared_ptr<qvJ1939::cDriverObj> output = nullptr) {
        const auto record = J1939Record(id29, payload);
        cEnsStatus status;
        qvJ1939::WriteFrames(m_node.Task, output ? output : m_output, record.data(), static_cast<uint32_t>(record.size()),
                             kelvrnpi::cTimeout(0.0), status);
        ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
    }

    // The lines are compared as a whole, so an extra, missing or reordered frame fails as surely
    // as a wrong byte. A mismatch is not fatal, which lets the state checks after it still run.
    void ExpectTrace(const char* golden) { EXPECT_EQ(m_bus.TraceLines(), ReadGoldenTrace(golden)); }

    // The peer sends `message` in packets 1..n, one per ms, `delay` ms after `trigger`.
    void PeerSendsPackets(tMatch trigger, uint64_t delay, const std::vector<uint8_t>& message, uint8_t first,
                          uint8_t last) {
        std::vector<tBusFrame> packets;
        // Packet n is shifted by n - first ms: with first 1, last 3 and delay 10 the packets come
        // 10, 11 and 12 ms after the trigger. Keep last below 255, because n is a uint8_t and
        // would wrap to 0 instead of passing it.
        for (uint8_t n = first; n <= last; ++n) packets.push_back(Later(PeerPacket(message, n), n - first));
        m_bus.Then(std::move(trigger), delay, packets);
    }

    bool Pending() { return m_node.Task->Tp.HasPendingTransmit(m_output.get()); }

    cTestBus m_bus;
    tNode m_node;
    std::shared_ptr<qvJ1939::cDriverObj> m_output;
    std::shared_ptr<qvJ1939::cDriverObj> m_input;
};

TEST_F(GoldenTrace, BroadcastOfNineBytes) {
    // PGN 0xFEEC has no destination address, so the message is a broadcast and gets an output of
    // its own. Nine bytes exceed a single frame and take two packets, 7 + 2 bytes; no peer reply
    // is scripted, since a broadcast waits for none.
    const auto broadcast = MakeDriverObj(m_node, true, kKindQueued, 0x18FEEC00u | kUs);
    Send(CountingPayload(9), 0x18FEEC00u | kUs, broadcast);
    m_bus.Run(200);
    ExpectTrace("bam_9_bytes.txt");
    EXPECT_FALSE(m_node.Task->Tp.HasPendingTransmit(broadcast.get()));
}

// 1785 bytes are the largest message of the protocol, 255 packets of 7. Bus and node are made anew
// for each window, so the second trace starts empty and no reply scripted for the first window can
// answer in it.
TEST_F(GoldenTrace, FullMessageInOneWindowAndInWindowsOf16) {
    for (const int window : {255, 16}) {
        SCOPED_TRACE(window);
        cTestBus bus;
        tNode node = AddNode(bus);
        auto output = MakeDriverObj(node, true, kKindQueued, kToPeerId);
        const auto record = J1939Record(kToPeerId, CountingPayload(1785));
        cEnsStatus status;
        qvJ1939::WriteFrames(node.Task, output, record.data(), static_cast<uint32_t>(record.size()),
                             kelvrnpi::cTimeout(0.0), status);
        ASSERT_FALSE(status.IsFatal());
        bus.Then(IdIs(kCmToPeer, 16), 10, {PeerCts(static_cast<uint8_t>(window), 1)});
        // With window 255 the loop body does not run, and the first clear to send covers
        // everything. With 16 it runs for last = 16, 32 up to 240; the final grant is min(16, 255
        // - 240) = 15 packets from 241, as asking for 16 would go beyond the message.
        for (int last = window; last < 255; last += window) {
            const uint8_t allowed = static_cast<uint8_t>(std::min(window, 255 - last));
            bus.Then(IdIs(kDtToPeer, last), 10, {PeerCts(allowed, static_cast<uint8_t>(last + 1))});
        }
        bus.Then(IdIs(kDtToPeer, 255), 10, {PeerEoma(1785, 255)});
        bus.Run(500);
        EXPECT_EQ(bus.TraceLines(), ReadGoldenTrace(window == 255 ? "rts_cts_1785_window255.txt"
                                                                  : "rts_cts_1785_window16.txt"));
        EXPECT_FALSE(node.Task->Tp.HasPendingTransmit(output.get()));
        EXPECT_TRUE(node.Task->Tp.Connections.empty());
        EXPECT_EQ(TakeCommState(output), 0);
    }
}

// Our clear to send that grants packets (not a hold).
tMatch OurGrant() {
    // The mask drops the flag bits above the 29-bit identifier before the compare. Byte 0 is 17
    // for a clear to send and byte 1 the number of packets granted, which is 0 in a hold; packets
    // scripted on this match therefore wait through holds.
    return [](const tBusFrame& f) {
        return (f.Id & 0x1FFFFFFFu) == kCmToPeer && f.Data[0] == 17 && f.Data[1] != 0;
    };
}

TEST_F(GoldenTrace, HoldWhileBusyThenResume) {
    // Busy is set on the output although the message comes in, because the hold rule looks at the
    // first driver object of the address. While it is set no grant matches OurGrant, so the peer's
    // packets start after it is cleared at 700 ms.
    m_output->EcuBusy = true;
    const auto message = CountingPayload(20);
    m_bus.SendAfter(0, PeerRts(20, 3));
    PeerSendsPackets(OurGrant(), 10, message, 1, 3);
    m_bus.Run(700);
    m_output->EcuBusy = false;
    m_bus.Run(400);
    ExpectTrace("hold_then_resume.txt");
    const auto received = ReadAll(m_input);
    ASSERT_EQ(received.size(), 1u);
    // The payload follows a 16-byte record header, so the 20 bytes sent are bytes 16 to 35.
    EXPECT_EQ(std::vector<uint8_t>(received[0].begin() + 16, received[0].begin() + 36), message);
    EXPECT_EQ(TakeCommState(m_input), 0);
}

TEST_F(GoldenTrace, ClearToSendAsksAgainForPackets3And4) {
    // 64 bytes need 10 packets, nine full ones and one with a single byte. The peer grants 6 from
    // packet 1, then 2 from packet 3, then 6 from packet 5, which ends exactly at 10.
    Send(CountingPayload(64));
    m_bus.Then(IdIs(kCmToPeer, 16), 10, {PeerCts(6, 1)});
    m_bus.Then(IdIs(kDtToPeer, 6), 10, {PeerCts(2, 3)});
    m_bus.Then(IdIs(kDtToPeer, 4), 10, {PeerCts(6, 5)});
    m_bus.Then(IdIs(kDtToPeer, 10), 10, {PeerEoma(64, 10)});
    m_bus.Run(100);
    ExpectTrace("cts_again_3_4.txt");
    EXPECT_FALSE(Pending());
    EXPECT_EQ(TakeCommState(m_output), 0);
}

TEST_F(GoldenTrace, AbortReason1ForASecondPgnKeepsTheOpenTransfer) {
    const auto message = CountingPayload(20);
    m_bus.SendAfter(0, PeerRts(20, 3));
    // The second request comes 5 ms after the grant, before the first data packet at 10 ms, so the
    // open transfer has received nothing yet when the other PGN is refused. One record must still
    // arrive.
    m_bus.Then(OurGrant(), 5, {PeerRts(20, 3, 0xC000)});
    PeerSendsPackets(OurGrant(), 10, message, 1, 3);
    m_bus.Run(100);
    ExpectTrace("abort1_sent.txt");
    EXPECT_EQ(ReadAll(m_input).size(), 1u);
}

// The peer asks to send and then stays silent after our grant. The check at 1251 ms guards against
// giving up too early, the one at 1751 ms against not giving up. The failure is read from
// m_output, the first driver object, although the transfer was incoming.
TEST_F(GoldenTrace, AbortReason3AfterT2) {
    m_bus.SendAfter(0, PeerRts(20, 3));
    m_bus.Run(1251);
    EXPECT_EQ(TakeCommState(m_output), 0);
    m_bus.Run(500);
    ExpectTrace("abort3_sent.txt");
    qvJ1939::tCommStateRecord detail;
    EXPECT_EQ(TakeCommState(m_output, &detail), kelvornErrJ1939TimeoutT2);
    EXPECT_EQ(detail.Pgn, kPgn);
    EXPECT_EQ(detail.SourceAddress, kPeer);
    EXPECT_EQ(detail.DestinationAddress, kUs);
    EXPECT_TRUE(m_node.Task->Tp.Connections.empty());
}

TEST_F(GoldenTrace, SenderStopsAfterThreeOfTenPackets) {
    const auto message = CountingPayload(64);
    m_bus.SendAfter(0, PeerRts(64, 10));
    // Three of the ten packets arrive, so the wait that runs out is the one between packets. The
    // incomplete message must not reach the input.
    PeerSendsPackets(OurGrant(), 10, message, 1, 3);
    m_bus.Run(2000);
    ExpectTrace("abort5_sender_stops.txt");
    EXPECT_EQ(TakeCommState(m_output), kelvornErrJ1939TimeoutT1);
    EXPECT_TRUE(ReadAll(m_input).empty());
}

TEST_F(GoldenTrace, NoClearToSendEndsAfterT3WithoutAbort) {
    Send(CountingPayload(20));
    m_bus.Run(1251);
    EXPECT_TRUE(Pending());
    EXPECT_EQ(TakeCommState(m_output), 0);
    m_bus.Run(1000);
    ExpectTrace("no_cts_t3.txt");
    EXPECT_FALSE(Pending());
    qvJ1939::tCommStateRecord detail;
    EXPECT_EQ(TakeCommState(m_output, &detail), kelvornErrJ1939TimeoutT3);
    // The peer is named as source here too, although our node is the sender: the addresses match
    // those of the receive time-out in AbortReason3AfterT2.
    EXPECT_EQ(detail.SourceAddress, kPeer);
    EXPECT_EQ(detail.DestinationAddress, kUs);
}

TEST_F(GoldenTrace, HoldThenSilenceEndsAfterT4WithoutAbort) {
    Send(CountingPayload(20));
    // A grant of 0 packets is a hold. It answers the request, so the failure expected at the end
    // is T4 and not the T3 of a request left unanswered.
    m_bus.Then(IdIs(kCmToPeer, 16), 10, {PeerCts(0, 255)});
    m_bus.Run(1000);
    EXPECT_TRUE(Pending());
    EXPECT_EQ(TakeCommState(m_output), 0);
    m_bus.Run(1000);
    ExpectTrace("hold_then_silence_t4.txt");
    EXPECT_FALSE(Pending());
    qvJ1939::tCommStateRecord detail;
    EXPECT_EQ(TakeCommState(m_output, &detail), kelvornErrJ1939TimeoutT4);
    EXPECT_EQ(detail.SourceAddress, kPeer);
    EXPECT_EQ(detail.DestinationAddress, kUs);
}

TEST_F(GoldenTrace, AbortReceivedEndsTheTransfer) {
    Send(CountingPayload(20));
    m_bus.Then(IdIs(kCmToPeer, 16), 10, {PeerAbort(3)});
    // The run goes on long after the abort, so a retry or an abort of our own would show up in the
    // trace.
    m_bus.Run(2000);
    ExpectTrace("abort_received.txt");
    EXPECT_FALSE(Pending());
    EXPECT_EQ(TakeCommState(m_output), kelvornErrJ1939AbortedTimeout);
}

TEST_F(GoldenTrace, ThreeSecondHoldSurvives) {
    Send(CountingPayload(20));
    std::vector<tBusFrame> replies;
    // Holds come 10, 510 and so on up to 2510 ms after the request, the grant at 3010 ms. With
    // gaps of 500 ms every hold renews the wait before it runs out, whereas a single hold followed
    // by silence ends the transfer within the 2 s of the test above.
    for (uint64_t hold = 0; hold < 6; ++hold) replies.push_back(Later(PeerCts(0, 255), 500 * hold));
    replies.push_back(Later(PeerCts(3, 1), 3000));
    m_bus.Then(IdIs(kCmToPeer, 16), 10, replies);
    m_bus.Then(IdIs(kDtToPeer, 3), 10, {PeerEoma(20, 3)});
    m_bus.Run(4000);
    ExpectTrace("hold_3s_survives.txt");
    EXPECT_FALSE(Pending());
    EXPECT_EQ(TakeCommState(m_output), 0);
}

}  // namespace
}  // namespace j1939test
