// Failures that come before the application looks: each is handed out, the
// oldest first, by the calls that report them; a newer one replaces none.
#include <gtest/gtest.h>

#include <vector>

#include "kelvornStatus.h"
#include "support/PeerFrames.h"
#include "support/StackFixture.h"

namespace j1939test {
namespace {

using namespace qvJ1939;

constexpr uint32_t kBroadcastId = 0x18FEEC00u | kUs;
constexpr uint32_t kBamFromPeer = 0x1CECFF00u | kPeer;

// Two broadcasts of one write whose announces the port refuses, each with
// another failure: the writes after them answer both, then send again;
// whether the output has an address of its own or the records carry it.
TEST(J1939HeldStatus, TransferFailuresReachTheNextWritesInTurn) {
    for (const uint8_t address : {uint8_t{254}, kUs}) {
        SCOPED_TRACE(address);
        cTestBus bus;
        const tNode node = AddNode(bus);
        const auto output = MakeStream(node, true);
        output->SourceAddress = address;
        std::vector<uint8_t> two = J1939Record(kBroadcastId, CountingPayload(20));
        const std::vector<uint8_t> second = J1939Record(kBroadcastId, CountingPayload(30));
        two.insert(two.end(), second.begin(), second.end());
        auto write = [&](const std::vector<uint8_t>& records) {
            cEnsStatus status;
            WriteFrames(node.Task, output, records.data(), static_cast<uint32_t>(records.size()),
                        kelvrnpi::cTimeout(0.0), status);
            return status.GetCode();
        };
        ASSERT_EQ(write(two), 0);
        cBusPort& port = *node.Port;
        port.BeforeWrite = [&port] {
            port.WriteStatus = kelvornErrHwDeviceNotOpen;
            port.BeforeWrite = [&port] { port.WriteStatus = kelvornErrTimeout; };
        };
        bus.Run(5);
        port.WriteStatus = 0;
        EXPECT_TRUE(bus.Trace().empty());
        const std::vector<uint8_t> shortOne = J1939Record(kBroadcastId, {1, 2, 3});
        std::vector<int32_t> answers;
        for (int i = 0; i < 3; ++i) answers.push_back(write(shortOne));
        EXPECT_EQ(answers, (std::vector<int32_t>{kelvornErrHwDeviceNotOpen, kelvornErrTimeout, 0}));
        EXPECT_EQ(bus.Trace().size(), 1u) << "only the write answered 0 is on the bus";
    }
}

// Broken announces from a peer, one after the other before the input's
// communication state is read: every one is read, in the order they came.
TEST(J1939HeldStatus, EachTransferFailureIsReadFromTheCommunicationState) {
    cTestBus bus;
    const tNode node = AddNode(bus);
    const auto input = MakeStream(node, false);
    tBusFrame shortAnnounce = Frame29(kBamFromPeer, Cm(32, 20, 0, 3, 0xFF, 0xFEEC));
    shortAnnounce.Length = 7;
    const tBusFrame reservedSet = Frame29(kBamFromPeer, Cm(32, 20, 0, 3, 0x00, 0xFEED));
    const tBusFrame tooBig = Frame29(kBamFromPeer, Cm(32, 20, 0, 2, 0xFF, 0xFEEE));
    bus.SendAfter(0, shortAnnounce);
    bus.SendAfter(10, reservedSet);
    bus.SendAfter(20, tooBig);
    bus.Run(50);
    std::vector<int32_t> codes;
    std::vector<uint32_t> pgns;
    for (int i = 0; i < 4; ++i) {
        tCommStateRecord detail;
        codes.push_back(TakeCommState(input, &detail));
        pgns.push_back(detail.Pgn);
    }
    EXPECT_EQ(codes, (std::vector<int32_t>{kelvornErrJ1939BamLength, kelvornErrJ1939ReservedBytes,
                                           kelvornErrJ1939MessageSize, 0}));
    EXPECT_EQ(pgns, (std::vector<uint32_t>{0xFEEC, 0xFEED, 0xFEEE, 0}));
}

// A port that keeps failing is told once while nothing else is held, not
// once for every look at it.
TEST(J1939HeldStatus, APortFailingOnEveryReadIsToldOnce) {
    cTestBus bus;
    const tNode node = AddNode(bus);
    const auto input = MakeStream(node, false);
    node.Port->ReadStatus = kelvornErrHwDeviceNotOpen;
    bus.Run(20);
    node.Port->ReadStatus = 0;
    std::vector<uint8_t> buffer(256);
    std::vector<int32_t> answers;
    for (int i = 0; i < 2; ++i) {
        uint32_t bytes = 0, frames = 0;
        cEnsStatus status;
        ReadFrames(input, buffer.data(), static_cast<uint32_t>(buffer.size()), &bytes, 1, &frames, status);
        answers.push_back(status.GetCode());
    }
    EXPECT_EQ(answers, (std::vector<int32_t>{kelvornErrHwDeviceNotOpen, 0}));
}

// More failures than are kept before the application looks: the oldest are
// handed out in turn, and the last kept tells that later ones were dropped
// instead of the drop passing unsaid.
TEST(J1939HeldStatus, FailuresBeyondThoseKeptAreToldAsLost) {
    constexpr int kFailures = static_cast<int>(kHeldStatuses) + 6;
    cTestBus bus;
    const tNode node = AddNode(bus);
    const auto input = MakeStream(node, false);
    const tBusFrame reservedSet = Frame29(kBamFromPeer, Cm(32, 20, 0, 3, 0x00, 0xFEEC));
    for (int i = 0; i < kFailures; ++i) bus.SendAfter(static_cast<uint64_t>(i), reservedSet);
    bus.Run(kFailures + 20);
    const auto output = MakeStream(node, true);
    for (int i = 0; i < kFailures; ++i) output->SetPendingStatus(kelvornErrTimeout);
    std::vector<int32_t> expected(kHeldStatuses - 1, kelvornErrJ1939ReservedBytes);
    expected.push_back(kelvornErrQueueOverflow);
    expected.push_back(0);
    std::vector<int32_t> states;
    std::vector<int32_t> pending;
    for (size_t i = 0; i < expected.size(); ++i) {
        states.push_back(TakeCommState(input));
        pending.push_back(output->TakePendingStatus());
    }
    EXPECT_EQ(states, expected);
    for (int32_t& code : expected) code = code == kelvornErrJ1939ReservedBytes ? kelvornErrTimeout : code;
    EXPECT_EQ(pending, expected);
}

}  // namespace
}  // namespace j1939test
