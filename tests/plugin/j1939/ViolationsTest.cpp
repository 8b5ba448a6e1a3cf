// Protocol violations of a scripted peer and the communication-state codes
// they leave; one row per deviation.
#include <gtest/gtest.h>

#include "kelvornStatus.h"
#include "support/PeerFrames.h"
#include "support/StackFixture.h"

namespace j1939test {
namespace {

// Brings the node into the state in which the frame of a row is a violation. The same frame can
// mean something else, or nothing, in another state.
enum class tBefore {
    Nothing,        // no transfer open
    WeSend,         // our request to send for 64 bytes (10 packets) is out
    PeerSends,      // the peer's request to send for 20 bytes was granted
};
// Picks the driver object whose communication state has to hold the code: the output for faults in
// our own transfer, the input for faults in what the peer sends.
enum class tWho { Output, Input };

// Changes only the length and leaves the data bytes alone, so the length is the single thing wrong
// with the frame. The parameter is a copy, and the caller's frame stays as it was.
tBusFrame Shortened(tBusFrame frame) {
    frame.Length = 7;
    return frame;
}
tBusFrame WithByte(tBusFrame frame, size_t index, uint8_t value) {
    frame.Data[index] = value;
    return frame;
}
// A broadcast announcement from 0x42 to all nodes for PGN 0xFEEC. The size goes low byte first, so
// 20 bytes become 0x14, 0x00.
tBusFrame Bam(uint16_t size, uint8_t packets) {
    return Frame29(0x1CECFF42u, Cm(32, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), packets, 0xFF, 0xFEEC));
}

// One deviation with the state it needs and the code it must leave; a code of 0 means that nothing
// is recorded.
struct tViolation {
    const char* what;
    tBefore before;
    tBusFrame frame;
    tWho who;
    int32_t code;
};

TEST(J1939Violations, EachDeviationLeavesItsCode) {
    // The numbers follow from 7 bytes per packet. The 64 bytes we send make 10 packets, so a grant
    // of 11, a window of 5 from packet 9 (up to 13) and a next packet 11 all go past the end. The
    // peer's 20 bytes make 3 packets, so announcing 10 or 2 contradicts the size. 1785 is 255 * 7,
    // the most a transfer can hold, and 5 bytes need no transfer at all.
    const tViolation rows[] = {
        {"RTS not 8 bytes", tBefore::Nothing, Shortened(PeerRts(20, 3)), tWho::Input, kelvornErrJ1939RtsLength},
        {"RTS for one packet", tBefore::Nothing, PeerRts(5, 1), tWho::Input, kelvornErrJ1939MessageSize},
        {"RTS above 1785 bytes", tBefore::Nothing, PeerRts(1800, 255), tWho::Input, kelvornErrJ1939MessageSize},
        {"RTS size not of its packet count", tBefore::Nothing, PeerRts(20, 10), tWho::Input, kelvornErrJ1939MessageSize},
        {"CTS not 8 bytes", tBefore::WeSend, Shortened(PeerCts(2, 1)), tWho::Output, kelvornErrJ1939CtsLength},
        {"CTS for more packets than the message", tBefore::WeSend, PeerCts(11, 1), tWho::Output,
         kelvornErrJ1939CtsTooManyPackets},
        {"CTS window past the last packet", tBefore::WeSend, PeerCts(5, 9), tWho::Output, kelvornErrJ1939CtsTooManyPackets},
        {"CTS next packet 0", tBefore::WeSend, PeerCts(2, 0), tWho::Output, kelvornErrJ1939CtsNextPacketZero},
        {"CTS next packet beyond the message", tBefore::WeSend, PeerCts(1, 11), tWho::Output, kelvornErrJ1939CtsBeyondMessage},
        {"CTS reserved bytes", tBefore::WeSend, WithByte(PeerCts(2, 1), 3, 0), tWho::Output, kelvornErrJ1939ReservedBytes},
        {"CTS for another PGN", tBefore::WeSend, PeerCts(2, 1, 0xE000), tWho::Output, kelvornErrJ1939CtsPgnMismatch},
        {"EOMA not 8 bytes", tBefore::WeSend, Shortened(PeerEoma(64, 10)), tWho::Output, kelvornErrJ1939EomaLength},
        {"EOMA reserved byte", tBefore::WeSend, WithByte(PeerEoma(64, 10), 4, 0), tWho::Output, kelvornErrJ1939ReservedBytes},
        {"abort not 8 bytes", tBefore::WeSend, Shortened(PeerAbort(3)), tWho::Output, kelvornErrJ1939AbortLength},
        {"abort for another PGN", tBefore::WeSend, PeerAbort(3, 0xE000), tWho::Output, kelvornErrJ1939AbortPgnMismatch},
        {"abort reserved bytes", tBefore::WeSend, WithByte(PeerAbort(3), 3, 0), tWho::Output, kelvornErrJ1939ReservedBytes},
        {"abort reason 1", tBefore::WeSend, PeerAbort(1), tWho::Output, kelvornErrJ1939AbortedInSession},
        {"abort reason 2", tBefore::WeSend, PeerAbort(2), tWho::Output, kelvornErrJ1939AbortedNoResources},
        {"abort reason 4", tBefore::WeSend, PeerAbort(4), tWho::Output, kelvornErrJ1939AbortedCtsInTransfer},
        {"abort reason 5", tBefore::WeSend, PeerAbort(5), tWho::Output, kelvornErrJ1939AbortedRetransmits},
        {"abort reason 6 records nothing", tBefore::WeSend, PeerAbort(6), tWho::Output, 0},
        {"BAM not 8 bytes", tBefore::Nothing, Shortened(Bam(20, 3)), tWho::Input, kelvornErrJ1939BamLength},
        {"BAM reserved byte", tBefore::Nothing, WithByte(Bam(20, 3), 4, 0), tWho::Input, kelvornErrJ1939ReservedBytes},
        {"BAM size not of its packet count", tBefore::Nothing, Bam(20, 2), tWho::Input, kelvornErrJ1939MessageSize},
        {"data packet not 8 bytes", tBefore::PeerSends, Shortened(PeerPacket(CountingPayload(20), 1)), tWho::Input,
         kelvornErrJ1939DataLength},
        {"data packet out of sequence", tBefore::PeerSends, PeerPacket(CountingPayload(20), 2), tWho::Input,
         kelvornErrJ1939PacketSequence},
    };
    for (const tViolation& row : rows) {
        SCOPED_TRACE(row.what);
        // A new bus and node per row, so that neither an open transfer nor a recorded code carries
        // over from the row before.
        cTestBus bus;
        tNode node = AddNode(bus);
        auto output = MakeDriverObj(node, true, qvJ1939::kKindQueued, kToPeerId);
        // The shift binds before the bitwise or, which puts our address into the destination byte
        // of the identifier and leaves the sender byte 0.
        auto input = MakeDriverObj(node, false, qvJ1939::kKindQueued, 0x18EF0000u | kUs << 8);
        input->SourceAddress = kUs;
        if (row.before == tBefore::WeSend) {
            const auto record = J1939Record(kToPeerId, CountingPayload(64));
            cEnsStatus status;
            qvJ1939::WriteFrames(node.Task, output, record.data(), static_cast<uint32_t>(record.size()),
                                 kelvrnpi::cTimeout(0.0), status);
        } else if (row.before == tBefore::PeerSends) {
            bus.SendAfter(0, PeerRts(20, 3));
        }
        // Time for our request to send to go out, or for the peer's to be granted, before the
        // deviating frame arrives.
        bus.Run(5);
        const size_t openBefore = node.Task->Tp.Connections.size();
        bus.SendAfter(0, row.frame);
        // One more millisecond is enough to handle the frame and far too short for a protocol
        // timeout, whose code could otherwise be read instead.
        bus.Run(1);
        EXPECT_EQ(TakeCommState(row.who == tWho::Output ? output : input), row.code);
        // Only these rows start without a transfer, so only here does an unchanged count show that
        // the bad request or announcement was turned down.
        if (row.before == tBefore::Nothing) {
            EXPECT_EQ(node.Task->Tp.Connections.size(), openBefore) << "nothing opened";
        }
    }
}

TEST(J1939Violations, AbortReleasesOurTransferAndAnswersNothing) {
    cTestBus bus;
    tNode node = AddNode(bus);
    auto output = MakeDriverObj(node, true, qvJ1939::kKindQueued, kToPeerId);
    const auto record = J1939Record(kToPeerId, CountingPayload(64));
    cEnsStatus status;
    qvJ1939::WriteFrames(node.Task, output, record.data(), static_cast<uint32_t>(record.size()), kelvrnpi::cTimeout(0.0),
                         status);
    // The peer grants all 10 packets at once, so after this our node needs no further permission
    // to send the whole message.
    bus.Then(IdIs(kCmToPeer, 16), 2, {PeerCts(10, 1)});
    // The abort follows the fourth data packet, when six granted packets are still to be sent.
    // Those six must not appear on the bus.
    bus.Then(IdIs(kDtToPeer, 4), 0, {PeerAbort(3)});
    bus.Run(100);
    EXPECT_FALSE(node.Task->Tp.HasPendingTransmit(output.get()));
    EXPECT_TRUE(node.Task->Tp.Connections.empty());
    const auto& trace = bus.Trace();
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](const tTraceEntry& e) { return (e.Frame.Id & 0x1FFFFFFFu) == kDtToPeer; }),
              4)
        << "no packet after the abort";
    // The last frame on the bus is the peer's abort, which shows that our node did not reply to
    // it.
    EXPECT_TRUE(trace.back().FromPeer);
    // This covers abort reason 3, which the table above uses only in malformed or mismatched
    // frames.
    EXPECT_EQ(TakeCommState(output), kelvornErrJ1939AbortedTimeout);
}

}  // namespace
}  // namespace j1939test
