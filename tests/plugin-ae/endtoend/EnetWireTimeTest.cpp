// Receive time stamps through the public API: frames ENET1 sends reach
// ENET2 stamped when their last bit arrived at the link speed, so two
// stamps are never closer than the later frame's time on the wire.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kelvorn.h"
#include "simulation/kerneldriver/SimSystem.h"
#include "simulation/kerneldriver/ae/AeSystem.h"
#include "tests/plugin-ae/endtoend/EnetRecords.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace {

constexpr uint32_t kRecordOverhead = keltest::kEnetRecordOverhead;

using tPacket = keltest::tEnetPacket;

struct tReceived {
  uint32_t length;  // on the wire: padded to 60 bytes
  uint64_t timestamp1, timestamp2;
};

// Time on the wire of a frame of `length` bytes (preamble, FCS and gap added).
uint64_t WireNs(uint32_t length, uint64_t speedBps) { return uint64_t(length + 24) * 8 * 1000000000u / speedBps; }

class EnetWireTimeTest : public e2etest::SimulatedBusFixture {
 protected:
  void SetUp() override {
    SimulatedBusFixture::SetUp();
    UseEthernetBoard();
  }
  static void SetSpeed(uint32_t mbps) {
    kelsim::cSimSystem system(Root());
    std::string error;
    ASSERT_TRUE(kelsim::ae::SetAeSpeed(system, e2etest::kEthernetBoard, -1, mbps, error)) << error;
  }
  // Records read from `rx` until `count` frames came.
  static std::vector<tReceived> ReadAll(tSessionRef rx, size_t count) {
    std::vector<tReceived> received;
    std::vector<uint8_t> buffer(256 * 1024);
    while (received.size() < count) {
      uint32_t bytes = 0;
      const tApiStatus status = qvhdnReadFrame(rx, buffer.data(), uint32_t(buffer.size()),
                                               uint32_t(count - received.size()), 10.0, &bytes);
      EXPECT_EQ(status, 0) << e2etest::StatusText(status);
      if (status != 0 || bytes == 0) break;
      for (size_t at = 0; at + kRecordOverhead <= bytes;) {
        const uint32_t length = uint32_t(buffer[at]) | uint32_t(buffer[at + 1]) << 8;
        if (length < kRecordOverhead || at + length > bytes) {
          ADD_FAILURE() << "bad record at " << at;
          return received;
        }
        tReceived r{length - kRecordOverhead, 0, 0};
        std::memcpy(&r.timestamp1, &buffer[at + 4], 8);
        std::memcpy(&r.timestamp2, &buffer[at + 12], 8);
        received.push_back(r);
        at += length;
      }
    }
    return received;
  }
};

TEST_F(EnetWireTimeTest, ReceiveStampsAreAtLeastTheLaterFramesWireTimeApart) {
  // Mixed lengths as a stream of small and full frames carries them; frames
  // shorter than 60 bytes are padded on the wire.
  const uint32_t lengths[] = {171, 208, 60, 1514, 42, 590, 64, 1200};
  struct Case {
    uint32_t mbps;
    size_t frames;
  } cases[] = {{100, 800}, {1000, 800}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mbps);
    SetSpeed(c.mbps);
    const tSessionRef rx = Open("", "", "", "ENET2", qvMode_FrameInStream);
    const tSessionRef tx = Open("", "", "", "ENET1", qvMode_FrameOutStream);
    ASSERT_EQ(qvStart(rx, 0), 0);
    std::vector<std::vector<uint8_t>> frames;
    for (size_t i = 0; i < c.frames; ++i) {
      std::vector<uint8_t> f(lengths[i % std::size(lengths)], uint8_t(i));
      std::memset(f.data(), 0xFF, 6);
      f[6] = 0x02;
      f[12] = 0x88;
      f[13] = 0xB5;
      frames.push_back(std::move(f));
    }
    // Written in batches of 100: each batch leaves back to back behind the one before.
    for (size_t first = 0; first < frames.size(); first += 100) {
      std::vector<tPacket> packets;
      for (size_t i = first; i < std::min(frames.size(), first + 100); ++i) {
        tPacket p;
        p.address = reinterpret_cast<uintptr_t>(frames[i].data());
        p.length = uint32_t(frames[i].size());
        packets.push_back(p);
      }
      ASSERT_EQ(qvhdnWriteFrameEthernet2(tx, packets.data(), uint32_t(packets.size()), 5.0), 0);
    }
    const std::vector<tReceived> received = ReadAll(rx, frames.size());
    ASSERT_EQ(received.size(), frames.size());
    const uint64_t speedBps = uint64_t(c.mbps) * 1000000u;
    int closer1 = 0, closer2 = 0;
    for (size_t i = 1; i < received.size(); ++i) {
      const uint64_t wire = WireNs(received[i].length, speedBps);
      EXPECT_EQ(received[i].length, std::max<uint32_t>(60, frames[i].size()));
      closer1 += received[i].timestamp1 < received[i - 1].timestamp1 + wire;
      closer2 += received[i].timestamp2 < received[i - 1].timestamp2 + wire;
    }
    EXPECT_EQ(closer1, 0) << "of " << received.size() - 1 << " gaps";
    EXPECT_EQ(closer2, 0) << "of " << received.size() - 1 << " gaps";
    EXPECT_EQ(Close(tx), 0);
    EXPECT_EQ(Close(rx), 0);
  }
}

}  // namespace
