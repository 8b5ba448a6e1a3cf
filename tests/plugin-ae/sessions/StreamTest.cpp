// Receive and transmit stream sessions on two ports of one board wired port
// to port: ENET1 is port 0, ENET2 port 1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hwmanager/ae/formats/EnetFrameRecord.h"
#include "hwmanager/ae/proxy/tAeRequestRecords.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin-ae/sessions/AeSessionFixture.h"
#include "simulation/kerneldriver/ae/AeSystem.h"

namespace {

using keltest::AeSessionFixture;
using keltest::AeTestFrame;
using keltest::CountRecords;

// Sends frames from transmit sessions (mode 9) to receive sessions (mode 6) over the wire that
// SetUp lays between the two ports. Frames pass the facade in two shapes: packed records in one
// byte buffer, which WriteRecords builds and Payload takes apart, and descriptors that point to
// the caller's own payload buffers. A receive session has to be running before the other side
// writes, through Start or a first read, because its queue doesn't exist earlier. A transmit
// session starts itself on the first write unless AutoStart is off.
class AeStreamTest : public AeSessionFixture {
 protected:
  void SetUp() override {
    AeSessionFixture::SetUp();
    std::string error;
    ASSERT_TRUE(System().Connect(m_board->name, 0, "wire", error)) << error;
    ASSERT_TRUE(System().Connect(m_board->name, 1, "wire", error)) << error;
  }
  uint8_t GetByte(uint32_t handle, uint32_t id, cEnsStatus& status) {
    // 0xEE is neither 0 nor 1, so a getter that writes nothing fails the comparison.
    uint8_t value = 0xEE;
    Facade().GetProperty(handle, id, 1, &value, &status);
    return value;
  }
  void SetU32(uint32_t handle, uint32_t id, uint32_t value, cEnsStatus& status) {
    Facade().SetProperty(handle, id, sizeof value, &value, &status);
  }
};

// Frame records of `frames` for qvWriteFrame (lengths big-endian).
std::vector<uint8_t> WriteRecords(const std::vector<std::vector<uint8_t>>& frames) {
  std::vector<uint8_t> out;
  for (const auto& f : frames) {
    // The length field counts the whole record, overhead included, and is 16 bits wide, so a
    // record may not exceed 65535 bytes. A record of 300 bytes starts with 1, 44. Header bytes
    // after the length stay zero.
    const uint32_t length = uint32_t(f.size()) + kelvrnhm_ae_1_0::kEnetRecordOverhead;
    std::vector<uint8_t> record(length, 0);
    record[0] = uint8_t(length >> 8);
    record[1] = uint8_t(length);
    std::memcpy(record.data() + kelvrnhm_ae_1_0::kEnetRecordHeaderSize, f.data(), f.size());
    out.insert(out.end(), record.begin(), record.end());
  }
  return out;
}

// Payload of the n-th record of a read buffer.
std::vector<uint8_t> Payload(const std::vector<uint8_t>& records, uint32_t n) {
  // Skips n records by their lengths, which are little-endian here, unlike in WriteRecords: 44, 1
  // means 300. The buffer must hold more than n records, so callers check CountRecords first.
  size_t offset = 0;
  for (uint32_t i = 0; i < n; ++i) offset += uint32_t(records[offset]) | uint32_t(records[offset + 1]) << 8;
  const uint32_t length = uint32_t(records[offset]) | uint32_t(records[offset + 1]) << 8;
  const auto* p = records.data() + offset + kelvrnhm_ae_1_0::kEnetRecordHeaderSize;
  return std::vector<uint8_t>(p, p + length - kelvrnhm_ae_1_0::kEnetRecordOverhead);
}

TEST_F(AeStreamTest, PacketsAndRecordsWrittenOnOnePortAreReadOnTheOther) {
  const uint32_t rx = MustCreate(2, 6);
  const uint32_t tx = MustCreate(1, 9);
  // The receive queue exists once the session started: the first read.
  EXPECT_EQ(CountRecords(ReadRecords(rx, 1, 0.0)), 0u);
  const std::vector<std::vector<uint8_t>> packets = {AeTestFrame(60, 1), AeTestFrame(1514, 2)};
  WriteFrames(tx, packets);
  const std::vector<std::vector<uint8_t>> viaRecords = {AeTestFrame(100, 3)};
  const std::vector<uint8_t> records = WriteRecords(viaRecords);
  cEnsStatus write;
  Facade().WriteFrame(tx, records.data(), uint32_t(records.size()), &write, 5.0);
  ASSERT_TRUE(write.IsEmpty()) << std::hex << write.GetCode();

  const std::vector<uint8_t> read = ReadRecords(rx, 3, 10.0);
  ASSERT_EQ(CountRecords(read), 3u);
  // The order of the calls must hold across both ways of writing, packets first and then the
  // record.
  EXPECT_EQ(Payload(read, 0), packets[0]);
  EXPECT_EQ(Payload(read, 1), packets[1]);
  EXPECT_EQ(Payload(read, 2), viaRecords[0]);
}

TEST_F(AeStreamTest, FrameLimitAndHeaderReads) {
  const uint32_t rx = MustCreate(2, 6);
  const uint32_t tx = MustCreate(1, 9);
  cEnsStatus start;
  Facade().Start(rx, 0, &start);
  ASSERT_TRUE(start.IsEmpty());
  WriteFrames(tx, {AeTestFrame(64, 1), AeTestFrame(64, 2), AeTestFrame(64, 3)});
  // One frame by the limit of the hidden read.
  std::vector<uint8_t> buffer(8192);
  uint32_t bytes = 0;
  cEnsStatus limited;
  Facade().hdnReadFrame(rx, buffer.data(), uint32_t(buffer.size()), 1, &bytes, &limited, 5.0);
  ASSERT_TRUE(limited.IsEmpty()) << std::hex << limited.GetCode();
  // Cuts off the unused zero bytes, so that only returned records are counted.
  buffer.resize(bytes);
  EXPECT_EQ(CountRecords(buffer), 1u);
  // The rest as headers filled into the caller's payload buffers.
  std::vector<std::vector<uint8_t>> payloads(2, std::vector<uint8_t>(2048));
  kelvrnhm_ae_1_0::tEnetRxDescriptor headers[2];
  uint32_t got = 0;
  // A call may return fewer frames than asked for. The loop goes on from got for up to 50 waits of
  // 0.1 s, about five seconds, and a round without a frame must still leave the status empty.
  for (int attempt = 0; attempt < 50 && got < 2; ++attempt) {
    uint32_t frames = 0;
    for (uint32_t i = got; i < 2; ++i) {
      headers[i].payloadAddress = reinterpret_cast<uintptr_t>(payloads[i].data());
      // The length goes in as buffer capacity, 2048, and comes back as the frame's size, 64 below.
      // It is set again for each descriptor not yet filled.
      headers[i].payloadLength = 2048;
    }
    cEnsStatus status;
    Facade().hdnReadFrameEthernet(rx, headers + got, 2 - got, &frames, &status, 0.1);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    got += frames;
  }
  ASSERT_EQ(got, 2u);
  EXPECT_EQ(headers[1].payloadLength, 64u);
  EXPECT_EQ(std::vector<uint8_t>(payloads[1].begin(), payloads[1].begin() + 64), AeTestFrame(64, 3));
}

TEST_F(AeStreamTest, EachDirectionRefusesTheOther) {
  const uint32_t rx = MustCreate(2, 6);
  const uint32_t tx = MustCreate(1, 9);
  uint8_t buffer[256];
  uint32_t bytes = 0;
  uint32_t frames = 0;
  kelvrnhm_ae_1_0::tEnetRxDescriptor header;
  kelvrnhm_ae_1_0::tEnetTxDescriptor packet;
  std::vector<cEnsStatus> statuses(6);
  Facade().ReadFrame(tx, buffer, sizeof buffer, &bytes, &statuses[0], 0);
  Facade().hdnReadFrame(tx, buffer, sizeof buffer, 1, &bytes, &statuses[1], 0);
  Facade().hdnReadFrameEthernet(tx, &header, 1, &frames, &statuses[2], 0);
  Facade().WriteFrame(rx, buffer, sizeof buffer, &statuses[3], 0);
  Facade().hdnWriteFrameEthernet2(rx, &packet, 1, &statuses[4], 0);
  Facade().WriteFrameSpare(rx, buffer, sizeof buffer, &statuses[5], 0);
  // The first five share one code, whether a transmit session is asked to read or a receive
  // session to write. The sixth, WriteFrameSpare, is checked apart because it answers not
  // supported.
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(statuses[i].GetCode(), kelvornErrWaitNotOutputQueue) << i;
  EXPECT_EQ(statuses[5].GetCode(), kelvornErrNotSupported);
}

TEST_F(AeStreamTest, MonitorSessionSeesThePortsOwnTransmissions) {
  const uint32_t monitor = MustCreate(1, 6, true);
  const uint32_t plain = MustCreate(1, 6, false);
  const uint32_t tx = MustCreate(1, 9);
  for (uint32_t h : {monitor, plain}) {
    cEnsStatus start;
    Facade().Start(h, 0, &start);
    ASSERT_TRUE(start.IsEmpty());
  }
  WriteFrames(tx, {AeTestFrame(80, 7)});
  // Reading the monitor first shows that the frame has gone through. Only then does an empty read
  // on the plain session, with no waiting time, mean that it was left out.
  const std::vector<uint8_t> seen = ReadRecords(monitor, 1, 10.0);
  ASSERT_EQ(CountRecords(seen), 1u);
  EXPECT_EQ(Payload(seen, 0), AeTestFrame(80, 7));
  std::vector<uint8_t> none(4096);
  uint32_t bytes = 0;
  cEnsStatus status;
  Facade().ReadFrame(plain, none.data(), uint32_t(none.size()), &bytes, &status, 0);
  EXPECT_TRUE(status.IsEmpty());
  EXPECT_EQ(bytes, 0u);
}

TEST_F(AeStreamTest, AutoStartOffCommitsOnTheFirstWriteAndStartSendsTheQueue) {
  const uint32_t rx = MustCreate(2, 6);
  const uint32_t tx = MustCreate(1, 9);
  cEnsStatus status;
  EXPECT_EQ(GetByte(tx, qvPropSession_AutoStart, status), 1);
  const uint8_t off = 0;
  Facade().SetProperty(tx, qvPropSession_AutoStart, 1, &off, &status);
  EXPECT_EQ(GetByte(tx, qvPropSession_AutoStart, status), 0);
  ASSERT_TRUE(status.IsEmpty());
  Facade().Start(rx, 0, &status);
  // An empty write neither starts nor commits.
  Facade().WriteFrame(tx, nullptr, 0, &status, 0);
  ASSERT_TRUE(status.IsEmpty());
  // The first write commits the queue without starting it; this board's
  // queue refuses frames until it runs.
  const std::vector<uint8_t> frame = AeTestFrame(64, 9);
  kelvrnhm_ae_1_0::tEnetTxDescriptor packet;
  // The descriptor holds the address of the caller's bytes, so frame has to outlive the write.
  packet.payloadAddress = reinterpret_cast<uintptr_t>(frame.data());
  packet.payloadLength = uint32_t(frame.size());
  cEnsStatus early;
  Facade().hdnWriteFrameEthernet2(tx, &packet, 1, &early, 0);
  EXPECT_EQ(early.GetCode(), kelvornErrInvalidMode);
  Facade().Start(tx, 0, &status);
  ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  WriteFrames(tx, {frame});
  EXPECT_EQ(CountRecords(ReadRecords(rx, 1, 10.0)), 1u);
  // Size 0 and null values.
  cEnsStatus small, null;
  uint8_t byte = 0;
  Facade().GetProperty(tx, qvPropSession_AutoStart, 0, &byte, &small);
  EXPECT_EQ(small.GetCode(), kelvornErrBufferTooSmall);
  Facade().SetProperty(tx, qvPropSession_AutoStart, 1, nullptr, &null);
  EXPECT_EQ(null.GetCode(), kelvornErrNullPointer);
  // A receive session always starts itself.
  cEnsStatus refused;
  Facade().SetProperty(rx, qvPropSession_AutoStart, 1, &off, &refused);
  EXPECT_EQ(refused.GetCode(), kelvornErrAutoStartInput);
}

TEST_F(AeStreamTest, AStartThatFailsAfterAnEarlierCommitCanBeRetried) {
  const uint32_t tx = MustCreate(1, 9);
  const uint8_t off = 0;
  cEnsStatus status;
  Facade().SetProperty(tx, qvPropSession_AutoStart, 1, &off, &status);
  const std::vector<uint8_t> frame = AeTestFrame(64, 1);
  kelvrnhm_ae_1_0::tEnetTxDescriptor packet;
  packet.payloadAddress = reinterpret_cast<uintptr_t>(frame.data());
  packet.payloadLength = uint32_t(frame.size());
  cEnsStatus commit;
  // The board refuses this frame, as in the test above, so commit isn't checked. What counts is
  // that the queue is committed before the fault is armed.
  Facade().hdnWriteFrameEthernet2(tx, &packet, 1, &commit, 0);  // commits only
  kelsim::ae::tAeFaultSetup fault;
  fault.errorCode = kelvornErrBadArgument;
  // One failure only, aimed at the start request, so that the first Start fails and the second
  // goes through.
  fault.errorCount = 1;
  fault.errorRequest = kelvrnhm_ae_1_0::requests::kStartObject;
  std::string error;
  ASSERT_TRUE(kelsim::ae::SetAeFaults(System(), m_board->name, fault, error)) << error;
  cEnsStatus failed;
  Facade().Start(tx, 0, &failed);
  EXPECT_EQ(failed.GetCode(), kelvornErrBadArgument);
  cEnsStatus retried;
  Facade().Start(tx, 0, &retried);
  EXPECT_TRUE(retried.IsEmpty()) << std::hex << retried.GetCode();
  cEnsStatus write;
  // An accepted write shows that the retried Start really set the queue running, as this board
  // refuses frames until then.
  Facade().hdnWriteFrameEthernet2(tx, &packet, 1, &write, 0);
  EXPECT_TRUE(write.IsEmpty()) << std::hex << write.GetCode();
}

TEST_F(AeStreamTest, ConcurrentReadsPropertyGetsAndStop) {
  const uint32_t rx = MustCreate(2, 6);
  const uint32_t tx = MustCreate(1, 9);
  cEnsStatus start;
  Facade().Start(rx, 0, &start);
  ASSERT_TRUE(start.IsEmpty());
  std::atomic<uint32_t> frames{0};
  std::atomic<bool> failed{false};
  // The deadline lets the readers end if a frame is lost, so that join can't block for good.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      std::vector<uint8_t> buffer(16384);
      while (frames.load() < 30 && std::chrono::steady_clock::now() < deadline) {
        uint32_t bytes = 0;
        cEnsStatus status;
        // One frame per call lets the three threads share the 30 frames. The short timeout brings
        // each thread back to the loop condition, so running into it is no failure.
        Facade().hdnReadFrame(rx, buffer.data(), uint32_t(buffer.size()), 1, &bytes, &status, 0.05);
        if (status.IsFatal() && status.GetCode() != kelvornErrTimeout) failed = true;
        // Only the returned bytes are counted; the rest of the buffer may still hold records from
        // an earlier call.
        frames += CountRecords(std::vector<uint8_t>(buffer.begin(), buffer.begin() + bytes));
        char name[16] = {};
        cEnsStatus get;
        Facade().GetProperty(rx, qvPropSession_IntfName, sizeof name, name, &get);
        if (get.IsFatal() || std::string(name) != "ENET2") failed = true;
      }
    });
  }
  for (int i = 0; i < 30; ++i) WriteFrames(tx, {AeTestFrame(64, uint8_t(i))});
  for (auto& t : threads) t.join();
  EXPECT_FALSE(failed.load());
  // Exactly 30: no frame lost, none given to two readers.
  EXPECT_EQ(frames.load(), 30u);
  std::thread stopper([&] {
    cEnsStatus stop;
    Facade().Stop(rx, 0, &stop);
    EXPECT_TRUE(stop.IsEmpty());
  });
  std::vector<uint8_t> buffer(4096);
  uint32_t bytes = 0;
  cEnsStatus read;
  // Read and Stop may run in either order, so the test only demands a status that isn't fatal, and
  // not a certain number of bytes.
  Facade().ReadFrame(rx, buffer.data(), uint32_t(buffer.size()), &bytes, &read, 0);
  stopper.join();
  EXPECT_TRUE(read.IsNonFatal());
}

}  // namespace
