// Entry functions of the stack: status handling, the write rules of each
// kind, reads, start and stop, ECU binding and the transmit wait.
#include <gtest/gtest.h>

#include "kelvornStatus.h"
#include "plugin/j1939/DriverObjProperties.h"
#include "plugin/j1939/cECU.h"
#include "support/PeerFrames.h"
#include "support/StackFixture.h"

namespace j1939test {
namespace {

using namespace qvJ1939;

// A CAN or J1939 record with a raw length byte.
std::vector<uint8_t> RawRecord(uint32_t id, uint8_t type, uint8_t length) {
    // The buffer is sized from the length byte even where that length is not valid for the type,
    // so a refusal comes from the length and not from a cut record.
    std::vector<uint8_t> record(kelvrnpi::RawFrameSize(length), 0);
    SetRecordId(record.data(), id);
    record[12] = type;
    record[15] = length;
    return record;
}

class J1939Entry : public ::testing::Test {
protected:
    void SetUp() override { m_node = AddNode(m_bus); }

    // A size below the buffer's own passes only its first bytes, as a cut buffer would. The zero
    // time-out means a write does not wait for room, and the fresh status keeps one result from
    // leaking into the next call.
    int32_t Write(const std::shared_ptr<cDriverObj>& d, const std::vector<uint8_t>& bytes, size_t size = SIZE_MAX) {
        cEnsStatus status;
        WriteFrames(m_node.Task, d, bytes.data(), static_cast<uint32_t>(std::min(size, bytes.size())), kelvrnpi::cTimeout(0.0),
                    status);
        return status.GetCode();
    }

    cTestBus m_bus;
    tNode m_node;
};

TEST_F(J1939Entry, AnErrorStatusStopsEveryFunction) {
    cEnsStatus failed;
    // The calls below get a status that already holds an error. They must do nothing and leave it
    // as it was, which the comparison with the copy proves.
    failed.SetError(9, 1, 1, kelvornErrTimeout);
    const cEnsStatus before = failed;
    EXPECT_EQ(CreateStack(m_node.Port, failed), nullptr);
    auto output = MakeDriverObj(m_node, true, kKindQueued, 0x18FEEC21u);
    EXPECT_EQ(CreateDriverObj(m_node.Task, true, 0, 0, 8, 1, nullptr, 0, failed), nullptr);
    const auto record = J1939Record(0x18FEEC21u, {1, 2});
    WriteFrames(m_node.Task, output, record.data(), static_cast<uint32_t>(record.size()), kelvrnpi::cTimeout(0.0), failed);
    const double t1 = 9.0;
    SetProperty(output, kPropTimeoutT1, &t1, 8, failed);
    // T1 keeps its 0.75 s; the 9.0 was not stored.
    EXPECT_EQ(output->TimeoutT1.load(), 0.75);
    Start(output, failed);
    EXPECT_EQ(failed, before);
    EXPECT_TRUE(m_bus.Trace().empty());
    std::shared_ptr<cTask> none;
    // These two take no status from the caller, so a null task is reported through what they
    // return.
    EXPECT_EQ(DestroyStack(none), kelvornErrNullPointer);
    EXPECT_EQ(DetachDriverObj(none, output).GetCode(), kelvornErrNullPointer);
}

TEST_F(J1939Entry, QueuedAndSinglePointWrites) {
    auto queued = MakeDriverObj(m_node, true, kKindQueued, 0x18FEEC21u, 1785);
    const auto shortRecord = J1939Record(0x18FEEC21u, {1, 2, 3, 4, 5, 6, 7, 8});
    const auto longRecord = J1939Record(0x18FEEC21u, CountingPayload(9));
    // The 8-byte record takes 24 bytes, 16 of header and 8 of payload. One byte less is answered
    // with 0, and nothing is sent.
    EXPECT_EQ(Write(queued, shortRecord, 23), 0);
    EXPECT_TRUE(m_bus.Trace().empty()) << "23 bytes hold no record";
    EXPECT_EQ(Write(queued, shortRecord), 0);
    ASSERT_EQ(m_bus.Trace().size(), 1u) << "8 bytes go out at once";
    EXPECT_EQ(Write(queued, longRecord), 0);
    EXPECT_EQ(queued->Queue.GetFrameCount(), 1u) << "9 bytes wait for the transport";

    // The object's largest payload is 4 bytes here, so a 5-byte record is refused although it
    // would fit a single frame.
    auto limited = MakeDriverObj(m_node, true, kKindQueued, 0x18FEEC21u, 4);
    EXPECT_EQ(Write(limited, J1939Record(0x18FEEC21u, {1, 2, 3, 4, 5})), kelvornErrPayloadLength);

    cEnsStatus status;
    const uint32_t words[2] = {0x38FEEC21u, 0};
    auto single = CreateDriverObj(m_node.Task, true, kKindSinglePoint, 0, 9, 1, words, sizeof words, status);
    std::vector<uint8_t> three;
    // Nine bytes are too many for one frame, so the record goes to the queue, where the test can
    // read back which one was kept. Each payload is filled with its own mark to tell them apart.
    for (uint8_t mark : {1, 2, 3}) {
        auto r = J1939Record(0x18FEEC21u, std::vector<uint8_t>(9, mark));
        three.insert(three.end(), r.begin(), r.end());
    }
    EXPECT_EQ(Write(single, three), 0);
    // A 9-byte payload makes a record of 32 bytes: 16 of header, then 9 padded to 16. The payload
    // starts at offset 16.
    uint8_t value[32];
    uint32_t bytes = 0, frames = 0;
    ASSERT_EQ(single->Queue.Read(value, sizeof value, &bytes, 1, &frames), 0);
    EXPECT_EQ(value[16], 1) << "only the first record is taken";
}

TEST_F(J1939Entry, StreamWritesAndSourceAddress) {
    auto stream = MakeStream(m_node, true);
    // Type 0 marks a plain CAN record, which holds at most 8 bytes; a stream takes longer payloads
    // only in J1939 records.
    EXPECT_EQ(Write(stream, RawRecord(0x123, 0, 9)), kelvornErrJ1939StreamPayloadLength);
    // Source 0xFF in the record names no sender, and the stream has no address of its own yet, so
    // the write fails. Once SourceAddress is 0x33, a record with the same identifier goes out from
    // 0x33.
    EXPECT_EQ(Write(stream, J1939Record(0x18FEECFFu, {1, 2, 3})), kelvornErrJ1939NoSourceAddress);
    EXPECT_TRUE(m_bus.Trace().empty());
    EXPECT_EQ(Write(stream, J1939Record(0x18FEEC21u, {1, 2, 3})), 0);
    ASSERT_EQ(m_bus.Trace().size(), 1u);
    EXPECT_EQ(m_bus.Trace()[0].Frame.Id, 0x38FEEC21u);
    stream->SourceAddress = 0x33;
    EXPECT_EQ(Write(stream, J1939Record(0x18FEECFFu, {1})), 0);
    EXPECT_EQ(m_bus.Trace().back().Frame.Id, 0x38FEEC33u) << "the driver object's address replaces the record's";
    // 100 bytes need the transport, so the record stays in the queue until the bus runs.
    EXPECT_EQ(Write(stream, J1939Record(0x18FEEC21u, CountingPayload(100))), 0);
    EXPECT_EQ(stream->Queue.GetFrameCount(), 1u);
}

TEST_F(J1939Entry, DamagedRecordBuffersAreRefusedWhole) {
    auto stream = MakeStream(m_node, true);
    // A valid record leads each buffer. If records were sent while the buffer was still being
    // checked, this one would show up in the trace.
    auto good = J1939Record(0x18FEEC21u, {1});
    struct tCase {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"a record cut at the end", [&] {
             auto b = good;
             auto tail = J1939Record(0x18FEEC21u, CountingPayload(40));
             // The 40-byte payload needs a record of 56 bytes, and only 30 of them are appended.
             b.insert(b.end(), tail.begin(), tail.begin() + 30);
             return b;
         }()},
        {"a J1939 length above 1785", [&] {
             auto b = good;
             auto big = J1939Record(0x18FEEC21u, CountingPayload(1785));
             // 1785 is the most J1939 transport carries: 255 packets of 7 bytes. The buffer also
             // grows to the full size for 2000, so the length itself is the only thing wrong.
             kelvrnpi::SetRawPayloadLength(big.data(), 2000);
             big.resize(kelvrnpi::RawFrameSize(2000), 0);
             b.insert(b.end(), big.begin(), big.end());
             return b;
         }()},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Write(stream, c.bytes), kelvornErrFrameBufferDamaged);
        EXPECT_TRUE(m_bus.Trace().empty()) << "nothing of the buffer is sent";
    }
}

TEST_F(J1939Entry, ReadFramesAndPendingStatus) {
    auto input = MakeStream(m_node, false);
    m_bus.SendAfter(0, Frame29(0x18FEEC42u, {1, 2, 3, 4, 5, 6, 7, 8}));
    m_bus.Run(1);
    uint8_t small[20];
    uint32_t bytes = 0, frames = 0;
    cEnsStatus status;
    // The 24-byte record does not fit in 20 bytes. The read fails but leaves the record in the
    // queue, and the larger buffer below gets it.
    ReadFrames(input, small, sizeof small, &bytes, 1, &frames, status);
    EXPECT_EQ(status.GetCode(), kelvornErrFrameDoesNotFit);
    // The port fails for just one run of the bus. The stack keeps that failure for the next read,
    // which then returns both the frame and the error.
    m_node.Port->ReadStatus = kelvornErrTimeout;
    m_bus.Run(1);
    m_node.Port->ReadStatus = 0;
    uint8_t buffer[64];
    status.Clear();
    ReadFrames(input, buffer, sizeof buffer, &bytes, 1, &frames, status);
    EXPECT_EQ(status.GetCode(), kelvornErrTimeout) << "the read failure of the port is reported after the data";
    EXPECT_EQ(frames, 1u);
    EXPECT_EQ(buffer[12], 0xC0);
    status.Clear();
    // The kept error is reported once: this read finds neither a frame nor an error.
    ReadFrames(input, buffer, sizeof buffer, &bytes, 1, &frames, status);
    EXPECT_FALSE(status.IsFatal());
    EXPECT_EQ(frames, 0u);
}

TEST_F(J1939Entry, StartOfAStoppedCyclicSinglePointSendsAtOnce) {
    cEnsStatus status;
    const uint32_t words[2] = {0x38FEEC21u, 0};
    auto single = CreateDriverObj(m_node.Task, true, kKindSinglePoint, 0, 8, 1, words, sizeof words, status);
    // The period is in seconds, so 0.1 gives a frame every 100 ms.
    const double period = 0.1;
    SetProperty(single, kPropCanTxTime, &period, 8, status);
    m_bus.Run(50);
    EXPECT_TRUE(m_bus.Trace().empty()) << "stopped";
    Start(single, status);
    // Start comes at 50 ms and sends at once, then again at 150 and 250. The run ends at 300,
    // before a fourth frame would be due at 350.
    m_bus.Run(250);
    std::vector<uint64_t> times;
    for (const auto& e : m_bus.Trace()) times.push_back(e.Time);
    EXPECT_EQ(times, (std::vector<uint64_t>{50, 150, 250}));
    EXPECT_EQ(m_bus.Trace()[0].Frame.Data[0], 0xFF) << "the default value";
}

TEST_F(J1939Entry, StopReleasesTransfersAndConnectionsOfTheLastUser) {
    auto output = MakeDriverObj(m_node, true, kKindQueued, kToPeerId);
    // This input listens for PGN 0xEF00 sent to our address, which makes it a second user of that
    // address beside the output.
    auto input = MakeDriverObj(m_node, false, kKindQueued, 0x18EF0000u | kUs << 8);
    input->SourceAddress = kUs;
    Write(output, J1939Record(kToPeerId, CountingPayload(64)));
    // A request to send from 0x30 to 0x21: control byte 16, 20 bytes in 3 packets. It opens a
    // receiving connection next to the one our own 64-byte transfer opened.
    m_bus.SendAfter(0, Frame29(0x1CEC2130u, Cm(16, 20, 0, 3, 0xFF)));  // 0x30 sends to us too
    m_bus.Run(2);
    EXPECT_TRUE(m_node.Task->Tp.HasPendingTransmit(output.get()));
    EXPECT_EQ(m_node.Task->Tp.Connections.size(), 2u);
    EXPECT_FALSE(Stop(m_node.Task, output).IsFatal());
    EXPECT_FALSE(m_node.Task->Tp.HasPendingTransmit(output.get()));
    ASSERT_EQ(m_node.Task->Tp.Connections.size(), 1u) << "our transfer's connection ends with it";
    // The key holds our address in the high byte and the peer's in the low byte, so 0x2130 is the
    // transfer that 0x30 began.
    EXPECT_EQ(m_node.Task->Tp.Connections.begin()->first, 0x2130) << "the input still uses the address";
    // With the input stopped, nobody uses the address any more and the receiving connection goes
    // too.
    Stop(m_node.Task, input);
    EXPECT_TRUE(m_node.Task->Tp.Connections.empty());
}

TEST_F(J1939Entry, AttachEcuTakesItsAddressAndCancelsTransfersOfTheOld) {
    auto output = MakeDriverObj(m_node, true, kKindQueued, kToPeerId);
    Write(output, J1939Record(kToPeerId, CountingPayload(64)));
    m_bus.Run(1);
    ASSERT_TRUE(m_node.Task->Tp.HasPendingTransmit(output.get()));
    auto ecu = std::make_shared<cECU>("node", m_node.Task);
    // Claiming without the wait makes 0x55 current at once, so the output can take it over on
    // attaching.
    ecu->StartClaim(0x55, false);
    cEnsStatus status;
    AttachEcu(m_node.Task, output, ecu, status);
    EXPECT_FALSE(status.IsFatal());
    // The running transfer was begun under the old address, so attaching ends it instead of
    // letting it go on under another source.
    EXPECT_FALSE(m_node.Task->Tp.HasPendingTransmit(output.get()));
    EXPECT_EQ(output->EffectiveAddress(), 0x55);
    m_bus.ClearTrace();
    // The record carries the same identifier as the first write, so the 0x55 in the sent frame can
    // only come from the ECU.
    Write(output, J1939Record(kToPeerId, {1}));
    EXPECT_EQ(m_bus.Trace().back().Frame.Id & 0xFF, 0x55u);
    // Attaching a null ECU is reported as an error of the internal kind.
    AttachEcu(m_node.Task, output, nullptr, status);
    EXPECT_EQ(status.GetKind(), cEnsStatus::kKindInternal);
}

TEST_F(J1939Entry, WaitForTransmitComplete) {
    auto output = MakeDriverObj(m_node, true, kKindQueued, kToPeerId);
    auto input = MakeStream(m_node, false);
    cEnsStatus status;
    // The wait is for outputs only, so an input is refused with its own code before any question
    // of time.
    WaitForTransmitComplete(m_node.Task, input, kelvrnpi::cTimeout(0.0), status);
    EXPECT_EQ(status.GetCode(), kelvornErrWaitNotOutputQueue);
    status.Clear();
    WaitForTransmitComplete(m_node.Task, output, kelvrnpi::cTimeout(0.0), status);
    EXPECT_FALSE(status.IsFatal()) << "nothing pending";
    // 64 bytes need a transfer, and after 1 ms it is still unfinished. With a zero time-out the
    // wait then answers with a time-out, where the idle output above gave success.
    Write(output, J1939Record(kToPeerId, CountingPayload(64)));
    m_bus.Run(1);
    WaitForTransmitComplete(m_node.Task, output, kelvrnpi::cTimeout(0.0), status);
    EXPECT_EQ(status.GetCode(), kelvornErrTimeout);
}

}  // namespace
}  // namespace j1939test
