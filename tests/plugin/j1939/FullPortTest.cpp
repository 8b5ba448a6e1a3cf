// A port whose transmit queue is full for a while: the stack's transport
// frames wait for room and the message still goes out whole and once; what
// the application writes is refused whole or sent whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kelvornStatus.h"
#include "plugin/j1939/J1939Clock.h"
#include "support/StackFixture.h"

namespace j1939test {
namespace {

using qvJ1939::kKindQueued;
using qvJ1939::kKindStream;

constexpr uint32_t kBroadcast = 0x18FEEC21u;  // PGN 0xFEEC from 0x21
constexpr uint32_t kAToB = 0x18EF3021u;       // PGN 0xEF00 from 0x21 to 0x30

class J1939FullPort : public ::testing::Test {
protected:
    void SetUp() override {
        m_a = AddNode(m_bus);
        m_b = AddNode(m_bus);
        m_input = MakeStream(m_b, false);
        m_input->SourceAddress = 0x30;
    }

    int32_t Write(const std::shared_ptr<qvJ1939::cDriverObj>& output, const std::vector<uint8_t>& records) {
        cEnsStatus status;
        qvJ1939::WriteFrames(m_a.Task, output, records.data(), static_cast<uint32_t>(records.size()),
                             kelvrnpi::cTimeout(0.0), status);
        return status.GetCode();
    }

    // Payloads of the messages the input received.
    std::vector<std::vector<uint8_t>> Received() {
        std::vector<std::vector<uint8_t>> payloads;
        for (const auto& record : ReadAll(m_input)) {
            payloads.emplace_back(record.begin() + kelvrnpi::kRawFrameHeaderSize,
                                  record.begin() + kelvrnpi::kRawFrameHeaderSize +
                                      kelvrnpi::GetRawPayloadLength(record.data()));
        }
        return payloads;
    }

    cTestBus m_bus;
    tNode m_a;
    tNode m_b;
    std::shared_ptr<qvJ1939::cDriverObj> m_input;
};

// Each transport frame of a broadcast (announce, data packets) and of a
// connection-mode transfer (request to send, window packets) in turn finds
// the port full, once or for many tries.
TEST_F(J1939FullPort, TransportFramesWaitForRoomAndTheMessageGoesOutOnce) {
    struct tCase {
        const char* what;
        uint32_t id29;
        uint32_t fullFrom;
        uint32_t fullTo;
    } cases[] = {
        {"broadcast announce", kBroadcast, 1, 1},
        {"broadcast announce, 40 tries", kBroadcast, 1, 40},
        {"first broadcast packet", kBroadcast, 2, 2},
        {"last broadcast packet, 40 tries", kBroadcast, 4, 43},
        {"request to send", kAToB, 1, 1},
        {"request to send, 40 tries", kAToB, 1, 40},
        {"first window packet", kAToB, 2, 2},
        {"last window packet, 40 tries", kAToB, 4, 43},
    };
    const auto message = CountingPayload(20);
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto output = MakeDriverObj(m_a, true, kKindQueued, c.id29);
        m_a.Port->Writes = 0;
        m_a.Port->FullFrom = c.fullFrom;
        m_a.Port->FullTo = c.fullTo;
        ASSERT_EQ(Write(output, J1939Record(c.id29, message)), 0);
        m_bus.Run(1500);
        EXPECT_EQ(Received(), std::vector<std::vector<uint8_t>>{message}) << "the message arrives once, whole";
        EXPECT_FALSE(m_a.Task->Tp.HasPendingTransmit(output.get()));
        EXPECT_EQ(TakeCommState(output), 0);

        // Nothing of the full port is left over to refuse the next write.
        m_bus.ClearTrace();
        EXPECT_EQ(Write(output, J1939Record(c.id29, {1, 2, 3})), 0);
        m_bus.Run(5);
        EXPECT_EQ(m_bus.Trace().size(), 1u) << "the short message goes out";
        EXPECT_EQ(Received().size(), 1u);
        m_a.Port->FullFrom = m_a.Port->FullTo = 0;
        qvJ1939::DetachDriverObj(m_a.Task, output);
    }
}

// A write the port refuses (full) sends nothing of it, long records
// included; a write answered 0 sends all.
TEST_F(J1939FullPort, AWriteIsSentWholeOrRefusedWhole) {
    auto stream = MakeStream(m_a, true);
    stream->SourceAddress = 0x21;
    const auto longMessage = CountingPayload(30);
    std::vector<uint8_t> mixed = J1939Record(kAToB, longMessage);
    const auto shortRecord = J1939Record(kBroadcast, {9, 8, 7});
    mixed.insert(mixed.end(), shortRecord.begin(), shortRecord.end());

    m_a.Port->FullFrom = 1;
    m_a.Port->FullTo = 1;
    EXPECT_EQ(Write(stream, mixed), kelvornErrQueueNoRoom);
    m_bus.Run(1500);
    EXPECT_TRUE(m_bus.Trace().empty()) << "neither the short record nor the long one left";
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(stream->Queue.GetFrameCount(), 0u);

    EXPECT_EQ(Write(stream, mixed), 0) << "the retry";
    m_bus.Run(1500);
    const auto received = Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_EQ(received[1], longMessage);
}

// Another write on the same output takes the queue's room while a mixed
// write sends its short records: each write is still sent whole or refused
// whole, and the bus carries what the statuses say.
TEST_F(J1939FullPort, AWriteBetweenTheRoomCheckAndTheQueueNeverSplitsAnother) {
    const auto longMessage = CountingPayload(30);
    const auto longRecord = J1939Record(kAToB, longMessage);
    const auto shortRecord = J1939Record(kBroadcast, {9, 8, 7});
    std::vector<uint8_t> mixed = longRecord;
    mixed.insert(mixed.end(), shortRecord.begin(), shortRecord.end());
    const std::vector<uint8_t> otherMessage(30, 0x5A);
    const auto otherRecord = J1939Record(kAToB, otherMessage);

    struct tCase {
        const char* what;
        uint32_t kind;
    } cases[] = {{"stream", kKindStream}, {"queued", kKindQueued}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto output = c.kind == kKindQueued ? MakeDriverObj(m_a, true, kKindQueued, kAToB) : MakeStream(m_a, true);
        output->SourceAddress = 0x21;
        // Room for one long record only.
        output->Queue.Resize(static_cast<uint32_t>(longRecord.size() + 4));
        int32_t other = 1;
        m_a.Port->BeforeWrite = [&] { other = Write(output, otherRecord); };
        const int32_t first = Write(output, mixed);
        m_a.Port->BeforeWrite = nullptr;
        EXPECT_EQ(first, 0) << "the write that found room keeps it";
        EXPECT_EQ(other, kelvornErrQueueNoRoom);
        for (int step = 0; step < 40 && output->Queue.GetFrameCount() + m_a.Task->Tp.HasPendingTransmit(output.get());
             ++step) {
            m_bus.Run(100);
        }
        m_bus.Run(100);
        const auto received = Received();
        const auto count = [&](const std::vector<uint8_t>& payload) {
            return std::count(received.begin(), received.end(), payload);
        };
        EXPECT_EQ(count(longMessage), first == 0 ? 1 : 0) << "first write answered " << first;
        EXPECT_EQ(count({9, 8, 7}), first == 0 ? 1 : 0) << "first write answered " << first;
        EXPECT_EQ(count(otherMessage), other == 0 ? 1 : 0) << "other write answered " << other;
        qvJ1939::DetachDriverObj(m_a.Task, output);
    }
}

// The driver object's queue: a write larger than the whole queue and a
// zero-time-out write into a full queue are refused at once and queue
// nothing; a write with a time-out waits for room while the stack sends.
TEST_F(J1939FullPort, AFullTransportQueueRefusesOrWaitsForRoom) {
    auto stream = MakeStream(m_a, true);
    stream->SourceAddress = 0x21;
    const auto record = J1939Record(kAToB, CountingPayload(100));
    std::vector<uint8_t> huge;
    while (huge.size() <= stream->Queue.GetCapacity()) huge.insert(huge.end(), record.begin(), record.end());
    EXPECT_EQ(Write(stream, huge), kelvornErrQueueNoRoom);
    EXPECT_EQ(stream->Queue.GetFrameCount(), 0u) << "no record of the refused write is queued";

    uint32_t accepted = 0;
    while (Write(stream, record) == 0) ++accepted;
    ASSERT_GT(accepted, 0u);
    EXPECT_EQ(stream->Queue.GetFrameCount(), accepted);

    // The pause between looks for room lets the bus run: the stack takes
    // records off the queue and the write goes in.
    uint32_t pauses = 0;
    cEnsStatus status;
    qvJ1939::WriteFrames(m_a.Task, stream, record.data(), static_cast<uint32_t>(record.size()), kelvrnpi::cTimeout(2.0),
                         status, [&](uint32_t milliseconds) {
                             ++pauses;
                             m_bus.Run(milliseconds);
                             return true;
                         });
    EXPECT_EQ(status.GetCode(), 0);
    EXPECT_GT(pauses, 0u);
    size_t received = 0;
    // Read as they come: the input's queue holds fewer than were written.
    for (int step = 0; step < 600 && received < accepted + 1u; ++step) {
        m_bus.Run(100);
        received += Received().size();
    }
    EXPECT_EQ(received, accepted + 1u) << "every accepted write arrives";
}

// A transmit-complete wait with a zero time-out answers at once: it never
// pauses, whether a transfer is still under way or not.
TEST_F(J1939FullPort, AZeroTimeoutTransmitWaitNeverPauses) {
    auto stream = MakeStream(m_a, true);
    stream->SourceAddress = 0x21;
    uint32_t pauses = 0;
    const auto counting = [&](uint32_t) {
        ++pauses;
        return true;
    };
    cEnsStatus status;
    qvJ1939::WaitForTransmitComplete(m_a.Task, stream, kelvrnpi::cTimeout(0.0), status, counting);
    EXPECT_EQ(status.GetCode(), 0) << "nothing to send";
    ASSERT_EQ(Write(stream, J1939Record(kAToB, CountingPayload(100))), 0);
    status.Clear();
    qvJ1939::WaitForTransmitComplete(m_a.Task, stream, kelvrnpi::cTimeout(0.0), status, counting);
    EXPECT_EQ(status.GetCode(), kelvornErrTimeout) << "the record waits in the queue";
    m_bus.Run(5);
    ASSERT_TRUE(m_a.Task->Tp.HasPendingTransmit(stream.get()));
    status.Clear();
    qvJ1939::WaitForTransmitComplete(m_a.Task, stream, kelvrnpi::cTimeout(0.0), status, counting);
    EXPECT_EQ(status.GetCode(), kelvornErrTimeout) << "the transfer is under way";
    EXPECT_EQ(pauses, 0u);
    m_bus.Run(2000);
    status.Clear();
    qvJ1939::WaitForTransmitComplete(m_a.Task, stream, kelvrnpi::cTimeout(0.0), status, counting);
    EXPECT_EQ(status.GetCode(), 0);
    EXPECT_EQ(Received().size(), 1u);
}

// A transmit-complete wait with a time-out shorter than the stack's poll
// pauses no longer than the time it has left, so it ends at its time-out.
TEST_F(J1939FullPort, ATransmitWaitPausesNoLongerThanItsTimeoutLeaves) {
    auto stream = MakeStream(m_a, true);
    stream->SourceAddress = 0x21;
    ASSERT_EQ(Write(stream, J1939Record(kAToB, CountingPayload(100))), 0);
    for (const double seconds : {0.001, 0.01, 0.03}) {
        SCOPED_TRACE(seconds);
        const kelvrnpi::cTimeout timeout(seconds);
        std::vector<uint32_t> longer;
        const auto pause = [&](uint32_t milliseconds) {
            if (milliseconds > uint32_t(seconds * 1000)) longer.push_back(milliseconds);
            qvJ1939::SleepMilliseconds(milliseconds);
            return true;
        };
        cEnsStatus status;
        qvJ1939::WaitForTransmitComplete(m_a.Task, stream, timeout, status, pause);
        EXPECT_EQ(status.GetCode(), kelvornErrTimeout) << "the record waits in the queue";
        EXPECT_TRUE(longer.empty()) << longer.size() << " pauses beyond the time-out";
    }
}

}  // namespace
}  // namespace j1939test
