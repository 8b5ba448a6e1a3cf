// The simulated FlexRay board: the records and tables it refuses, and a
// port whose interface runs playing cycles onto the bus.
#include "SimTestSupport.h"

#include "kelvornStatus.h"
#include "simulation/kerneldriver/flexray/SimFlexRayRecord.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using kelsim::tFlexRayGeometry;

constexpr uint32_t kInterfaceRecord = 0x0AE50004;
constexpr uint32_t kFrameTableEntry = 0x0801FFFC;
constexpr uint32_t kPduLength = 0x00080003;
constexpr uint32_t kPduMapping = 0x0808FFFF;

// A 212-byte interface record: 5 ms cycle of 5000 macroticks, 60 static
// slots of 50 macroticks with 32-byte payloads, 289 minislots of 6
// macroticks from macrotick 3001, 254-byte dynamic payloads, channels A+B.
std::vector<uint8_t> GoodRecord() {
  std::vector<uint8_t> record(212, 0);
  auto put = [&](uint32_t offset, uint32_t value) { std::memcpy(record.data() + offset, &value, 4); };
  put(4, 0);       // 10 Mbit/s
  put(12, 3);      // channels
  put(20, 8);      // cold-start attempts
  put(24, 5000);   // cycle, µs
  put(28, 3001);   // dynamic segment start
  put(40, 5000);   // macroticks per cycle
  put(56, 6);      // minislot
  put(72, 289);    // minislots
  put(76, 60);     // static slots
  put(84, 254);    // dynamic payload
  put(92, 32);     // static payload
  put(96, 50);     // static slot
  return record;
}

std::vector<uint8_t> With(std::vector<uint8_t> record, uint32_t offset, uint32_t value) {
  std::memcpy(record.data() + offset, &value, 4);
  return record;
}

std::vector<uint8_t> Words(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> bytes(words.size() * 4);
  if (!words.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

// Slot 7, repetition 4, base cycle 1, channel A, carrying PDUs.
constexpr uint32_t kFrameWord = 0x80000000u | (7u << 16) | (1u << 8) | 5u;

TEST(FlexRayRecords, TheGeometryOfARecordAndTheRecordsRefused) {
  tFlexRayGeometry g{};
  const std::vector<uint8_t> good = GoodRecord();
  ASSERT_TRUE(kelsim::ParseFlexRayRecord(good.data(), uint32_t(good.size()), g));
  EXPECT_EQ(g.PayloadOf(60), 32u);
  EXPECT_EQ(g.PayloadOf(61), 254u);
  EXPECT_EQ(g.SlotOffsetNs(1), 0u);
  EXPECT_EQ(g.SlotOffsetNs(3), 100000u);   // 2 slots of 50 µs
  EXPECT_EQ(g.SlotOffsetNs(62), 3007000u); // dynamic start + one minislot

  struct tCase {
    const char* what;
    std::vector<uint8_t> record;
  };
  const std::vector<uint8_t> shorter(good.begin(), good.end() - 1);
  const tCase refused[] = {
      {"short", shorter},
      {"baud code 3", With(good, 4, 3)},
      {"no channel", With(good, 12, 0)},
      {"channel 4", With(good, 12, 4)},
      {"cycle 0", With(good, 24, 0)},
      {"macroticks 0", With(good, 40, 0)},
      {"one static slot", With(good, 76, 1)},
      {"static segment beyond the cycle", With(good, 96, 90)},
      {"static payload 255", With(good, 92, 255)},
      {"dynamic payload 300", With(good, 84, 300)},
      {"dynamic segment beyond the cycle", With(good, 72, 400)},
      {"dynamic segment inside the static one", With(good, 28, 2000)},
  };
  for (const tCase& c : refused) {
    EXPECT_FALSE(kelsim::ParseFlexRayRecord(c.record.data(), uint32_t(c.record.size()), g)) << c.what;
  }
}

TEST(FlexRayRecords, FrameTableEntriesAndPduMappings) {
  auto entry = [](uint32_t slot, uint32_t length, uint32_t channels) {
    return Words({slot, length, channels, 0});
  };
  EXPECT_TRUE(kelsim::IsSoundFlexRayTableEntry(entry(7, 32, 1).data(), 16));
  EXPECT_FALSE(kelsim::IsSoundFlexRayTableEntry(entry(0, 32, 1).data(), 16));
  EXPECT_FALSE(kelsim::IsSoundFlexRayTableEntry(entry(2048, 32, 1).data(), 16));
  EXPECT_FALSE(kelsim::IsSoundFlexRayTableEntry(entry(7, 255, 1).data(), 16));
  EXPECT_FALSE(kelsim::IsSoundFlexRayTableEntry(entry(7, 32, 0).data(), 16));
  EXPECT_FALSE(kelsim::IsSoundFlexRayTableEntry(entry(7, 32, 1).data(), 12));

  tFlexRayGeometry g{};
  const std::vector<uint8_t> record = GoodRecord();
  ASSERT_TRUE(kelsim::ParseFlexRayRecord(record.data(), uint32_t(record.size()), g));
  struct tCase {
    std::vector<uint32_t> words;
    uint32_t pduLength;
    bool sound;
  };
  const uint32_t none = kelsim::kFlexRayNoUpdateBit;
  const tCase cases[] = {
      {{kFrameWord, 0, none}, 32, true},       // the whole static payload
      {{kFrameWord, 8, 255}, 31, true},
      {{kFrameWord, 12, 0}, 30, true},         // any start bit inside the frame
      {{kFrameWord, 12, 0}, 31, false},
      {{kFrameWord, 8, none}, 32, false},      // one byte past the frame
      {{kFrameWord, 0, 256}, 4, false},        // update bit past the frame
      {{kFrameWord & ~0x0FFF0000u, 0, none}, 4, false},  // no slot
      {{kFrameWord, 0, none, kFrameWord}, 4, false},     // a cut entry
      {{}, 4, false},
      // A dynamic slot takes the dynamic payload length.
      {{(100u << 16) | (1u << 8) | 1u, 2000, none}, 4, true},
      {{(100u << 16) | (1u << 8) | 1u, 2000, none}, 8, false},
  };
  for (const tCase& c : cases) {
    const std::vector<uint8_t> bytes = Words(c.words);
    EXPECT_EQ(kelsim::IsSoundFlexRayPduMapping(bytes.data(), uint32_t(bytes.size()), c.pduLength, g), c.sound)
        << c.words.size() << " words, start " << (c.words.size() > 1 ? c.words[1] : 0);
  }
}

TEST(FlexRayRecords, AddressWords) {
  kelsim::tFlexRayAddress a{};
  ASSERT_TRUE(kelsim::DecodeFlexRayAddress(kFrameWord, a));
  EXPECT_EQ(a.slot, 7u);
  EXPECT_EQ(a.repetition, 4u);
  EXPECT_EQ(a.baseCycle, 1u);
  EXPECT_EQ(a.channels, 1u);
  EXPECT_TRUE(a.carriesPdus);
  EXPECT_TRUE(a.DueIn(61));
  EXPECT_FALSE(a.DueIn(62));
  // Repetition 64, base cycle 63: coded cycle 127.
  ASSERT_TRUE(kelsim::DecodeFlexRayAddress((9u << 16) | 127u, a));
  EXPECT_EQ(a.repetition, 64u);
  EXPECT_EQ(a.baseCycle, 63u);
  EXPECT_FALSE(kelsim::DecodeFlexRayAddress(9u << 16, a));  // no coded cycle
}

// Boards "f" and "g" (FlexRay) with port 0 on bus "fr".
class FlexRayBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    m_fd = m_sim.Open(m_sim.Create("f", "flexray", 2));
    m_peer = m_sim.Open(m_sim.Create("g", "flexray", 2));
    m_sim.Connect("f", 0, "fr");
    m_sim.Connect("g", 0, "fr");
    ASSERT_EQ(m_sim.OpenApplication(m_fd, 0), 0);
    ASSERT_EQ(m_sim.CreateObject(m_fd, 0, 1, 0, {}, m_interface), 0);
  }
  int32_t SetBytes(int fd, int32_t handle, uint32_t id, const std::vector<uint8_t>& value) {
    simtest::tRecord in(32), out(8);
    in.Set<int32_t>(0, 0).Set<int32_t>(4, handle).Set<uint8_t>(8, 3).Set<uint32_t>(12, id);
    in.SetAddress(16, value.data()).Set<uint32_t>(24, uint32_t(value.size()));
    EXPECT_EQ(0, simtest::Issue(m_sim.Backend(), fd, 7, in, out));
    return out.StatusCode();
  }

  simtest::cSimFixture m_sim;
  int m_fd = -1, m_peer = -1;
  int32_t m_interface = 0;
};

TEST_F(FlexRayBoard, RefusesBadRecordsTablesAndMappings) {
  EXPECT_EQ(SetBytes(m_fd, m_interface, kInterfaceRecord, With(GoodRecord(), 76, 1)), kelvornErrBadArgument);
  EXPECT_EQ(SetBytes(m_fd, m_interface, kInterfaceRecord, GoodRecord()), 0);
  int32_t output = 0;
  ASSERT_EQ(m_sim.CreateObject(m_fd, 0, 3, 1, {}, output), 0);
  EXPECT_EQ(SetBytes(m_fd, output, kFrameTableEntry, Words({7, 32, 1, 0})), 0);
  EXPECT_EQ(SetBytes(m_fd, output, kFrameTableEntry, Words({7, 300, 1, 0})), kelvornErrBadArgument);
  int32_t pdu = 0;
  ASSERT_EQ(m_sim.CreateObject(m_fd, 0, 3, 2, {kFrameWord, 0}, pdu), 0);
  EXPECT_EQ(m_sim.SetU32(m_fd, 0, pdu, kPduLength, 255), kelvornErrBadArgument);
  ASSERT_EQ(m_sim.SetU32(m_fd, 0, pdu, kPduLength, 4), 0);
  EXPECT_EQ(SetBytes(m_fd, pdu, kPduMapping, Words({kFrameWord, 8, 0})), 0);
  EXPECT_EQ(SetBytes(m_fd, pdu, kPduMapping, Words({kFrameWord, 232, 0})), kelvornErrBadArgument);
}

// A stream record: slot, flags (channels in bits 4-5), cycle, payload.
std::vector<uint8_t> StreamFrame(uint32_t slot, uint8_t flags, uint8_t cycle, uint32_t length) {
  std::vector<uint8_t> frame = simtest::Frame(slot, 0x20, std::vector<uint8_t>(length, 0x5A));
  frame[13] = flags;
  frame[14] = cycle;
  return frame;
}

TEST_F(FlexRayBoard, AStreamOutputRefusesFramesNoCycleCanCarry) {
  ASSERT_EQ(SetBytes(m_fd, m_interface, kInterfaceRecord, GoodRecord()), 0);
  int32_t output = 0;
  ASSERT_EQ(m_sim.CreateObject(m_fd, 0, 3, 1, {}, output), 0);
  ASSERT_EQ(m_sim.Simple(m_fd, 3, 0, output), 0);
  struct tCase {
    const char* what;
    std::vector<uint8_t> frame;
    int32_t status;
  };
  const tCase cases[] = {
      {"static slot", StreamFrame(7, 0x10, 0, 32), 0},
      {"last dynamic slot", StreamFrame(349, 0x30, 63, 254), 0},
      {"slot 0", StreamFrame(0, 0x10, 0, 32), kelvornErrBadArgument},
      {"slot 2048", StreamFrame(2048, 0x10, 0, 32), kelvornErrBadArgument},
      {"beyond 60 static slots and 289 minislots", StreamFrame(350, 0x10, 0, 32), kelvornErrBadArgument},
      {"no channel", StreamFrame(7, 0x03, 0, 32), kelvornErrBadArgument},
      {"cycle 64", StreamFrame(7, 0x10, 64, 32), kelvornErrBadArgument},
      {"longer than the static payload", StreamFrame(7, 0x10, 0, 34), kelvornErrBadArgument},
      {"odd length", StreamFrame(70, 0x10, 0, 9), kelvornErrBadArgument},
  };
  for (const tCase& c : cases) EXPECT_EQ(m_sim.Write(m_fd, 0, output, c.frame), c.status) << c.what;
}

// Whether the port's controller reaches a communicating cycle after its
// interface starts (with a record and, optionally, the coldstart nodes the
// configuring session counted).
class FlexRayStartUp : public FlexRayBoard {
 protected:
  bool Communicates(const std::vector<uint8_t>& record, const std::vector<uint8_t>& coldstartNodes) {
    EXPECT_EQ(SetBytes(m_fd, m_interface, kInterfaceRecord, record), 0);
    if (!coldstartNodes.empty()) {
      EXPECT_EQ(SetBytes(m_fd, m_interface, kColdstartNodes, coldstartNodes), 0);
    }
    uint16_t communicating = 0;
    EXPECT_EQ(m_sim.CreateEvent(m_fd, 0, m_interface, 0x8002, communicating), 0);
    EXPECT_EQ(m_sim.Simple(m_fd, 3, 0, m_interface), 0);
    EXPECT_EQ(m_sim.Simple(m_fd, 5, 0, m_interface), 0);
    return m_sim.WaitEvent(m_fd, 0, communicating, 200) == 0;
  }
  static constexpr uint32_t kColdstartNodes = 0x0001FFF3;
};

TEST_F(FlexRayStartUp, AClusterWithAColdstartNodeCommunicates) {
  EXPECT_TRUE(Communicates(GoodRecord(), {}));
}

TEST_F(FlexRayStartUp, OneColdstartNodeIsEnough) { EXPECT_TRUE(Communicates(GoodRecord(), Words({1}))); }

TEST_F(FlexRayStartUp, NoColdstartNodeNeverCommunicates) { EXPECT_FALSE(Communicates(GoodRecord(), Words({0}))); }

TEST_F(FlexRayStartUp, NoColdStartAttemptNeverCommunicates) {
  EXPECT_FALSE(Communicates(With(GoodRecord(), 20, 0), {}));
}

TEST_F(FlexRayBoard, PlaysCyclesWhileTheInterfaceRuns) {
  ASSERT_EQ(SetBytes(m_fd, m_interface, kInterfaceRecord, GoodRecord()), 0);
  // The peer listens to slot 7 in cycles 1, 5, ..., 61.
  int32_t peerInterface = 0, input = 0, output = 0;
  ASSERT_EQ(m_sim.OpenApplication(m_peer, 0), 0);
  ASSERT_EQ(m_sim.CreateObject(m_peer, 0, 1, 0, {}, peerInterface), 0);
  ASSERT_EQ(SetBytes(m_peer, peerInterface, kInterfaceRecord, GoodRecord()), 0);
  ASSERT_EQ(m_sim.Simple(m_peer, 3, 0, peerInterface), 0);
  ASSERT_EQ(m_sim.Simple(m_peer, 5, 0, peerInterface), 0);
  const uint32_t word = kFrameWord & 0x7FFFFFFFu;
  ASSERT_EQ(m_sim.StartQueue(m_peer, 0, 2, {word, 8}, 24, 64, input), 0);
  // A single-point output of that frame on the started port.
  ASSERT_EQ(m_sim.CreateObject(m_fd, 0, 3, 2, {word, 8}, output), 0);
  ASSERT_EQ(m_sim.Simple(m_fd, 3, 0, m_interface), 0);
  ASSERT_EQ(m_sim.Simple(m_fd, 5, 0, m_interface), 0);
  ASSERT_EQ(m_sim.Simple(m_fd, 3, 0, output), 0);
  ASSERT_EQ(m_sim.Simple(m_fd, 5, 0, output), 0);
  ASSERT_EQ(m_sim.Write(m_fd, 0, output, simtest::Frame(7, 0x20, {1, 2, 3, 4, 5, 6, 7, 8})), 0);

  std::vector<uint8_t> buffer(4096);
  std::vector<uint8_t> cycles;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (cycles.size() < 4 && std::chrono::steady_clock::now() < end) {
    uint32_t bytes = 0, frames = 0;
    ASSERT_EQ(m_sim.Read(m_peer, 0, input, buffer, 100, bytes, frames), 0);
    for (uint32_t at = 0; at + 16 <= bytes; at += simtest::FrameSizeOf(buffer.data() + at)) {
      EXPECT_EQ(buffer[at + 8], 7);
      EXPECT_EQ(buffer[at + 12], 0x20);
      EXPECT_EQ(buffer[at + 13], 0x10);  // channel A
      EXPECT_EQ(buffer[at + 16], 1);
      cycles.push_back(buffer[at + 14]);
    }
    if (frames == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(cycles.size(), 4u);
  for (size_t i = 0; i < cycles.size(); ++i) {
    EXPECT_EQ(cycles[i] % 4, 1) << int(cycles[i]);
    if (i > 0) {
      EXPECT_EQ(cycles[i], (cycles[i - 1] + 4) % 64);
    }
  }
}

}  // namespace
