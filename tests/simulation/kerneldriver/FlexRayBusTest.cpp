// The simulated FlexRay board: the records and tables it refuses, and a
// port whose interface runs playing cycles onto the bus.
#include "SimTestSupport.h"

#include "kelvornStatus.h"
#include "simulation/kerneldriver/flexray/SimFlexRayRecord.h"
#include "support/FlexRayHandPlayers.h"
#include "support/HolderRecords.h"
#include "support/NoFreeDescriptors.h"
#include "support/Wait.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

namespace {

using keltest::cHandBus;
using keltest::cHandPlayer;
using kelsim::tFlexRayGeometry;

constexpr uint32_t kInterfaceRecord = 0x0AE50004;
constexpr uint32_t kFrameTableEntry = 0x0801FFFC;
constexpr uint32_t kPduLength = 0x00080003;
constexpr uint32_t kPduMapping = 0x0808FFFF;

// A 212-byte interface record: 5 ms cycle of 5000 macroticks, 60 static
// slots of 50 macroticks with 32-byte payloads, 289 minislots of 6
// macroticks from macrotick 3001 (a dynamic frame may start up to the
// 244th), 254-byte dynamic payloads, channels A+B, 10 Mbit/s.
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
  put(32, 1);      // idle phase after a dynamic frame, minislots
  put(112, 9);     // transmission start sequence, bits
  put(140 + 32, 244);  // latest transmission start, minislot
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

// Where the frames of one cycle go: a 254-byte frame at 10 Mbit/s is 2632
// bits (263.2 us), 44 minislots of 6 us and one of idle phase.
TEST(FlexRayRecords, DynamicFramesTakeMinislotsByTheirLength) {
  tFlexRayGeometry g{};
  const std::vector<uint8_t> record = GoodRecord();
  ASSERT_TRUE(kelsim::ParseFlexRayRecord(record.data(), uint32_t(record.size()), g));
  EXPECT_EQ(g.MinislotsOf(254), 45u);
  EXPECT_EQ(g.MinislotsOf(0), 3u);  // 92 bits
  EXPECT_EQ(g.LastSlot(), 304u);
  ASSERT_TRUE(kelsim::ParseFlexRayRecord(With(GoodRecord(), 140 + 32, 0).data(), 212, g));
  EXPECT_EQ(g.LastSlot(), 349u);  // no latest start given: every minislot
  ASSERT_TRUE(kelsim::ParseFlexRayRecord(With(GoodRecord(), 4, 2).data(), 212, g));
  EXPECT_EQ(g.MinislotsOf(254), 177u);  // 2.5 Mbit/s: 1052.8 us
  ASSERT_TRUE(kelsim::ParseFlexRayRecord(record.data(), uint32_t(record.size()), g));

  constexpr uint32_t kA = 1, kB = 2, kAB = 3;
  const uint64_t us = 1000, dynamicStart = 3001 * us, minislot = 6 * us;
  struct tCase {
    const char* what;
    std::vector<kelsim::tFlexRaySlotUse> frames;
    std::vector<uint64_t> offsets;  // 0: does not fit
  };
  auto use = [](uint32_t slot, uint32_t channels, uint32_t length) {
    return kelsim::tFlexRaySlotUse{slot, channels, length, false, 0};
  };
  const tCase cases[] = {
      {"a static frame at its slot", {use(7, kA, 32)}, {6 * 50 * us}},
      {"two long frames one after the other",
       {use(101, kA, 254), use(102, kA, 254)},
       {dynamicStart + 40 * minislot, dynamicStart + (41 + 44) * minislot}},
      {"empty slots take one minislot each",
       {use(101, kA, 254), use(110, kA, 2)},
       {dynamicStart + 40 * minislot, dynamicStart + (49 + 44) * minislot}},
      {"the channels count apart",
       {use(101, kA, 254), use(102, kB, 254), use(103, kAB, 2)},
       {dynamicStart + 40 * minislot, dynamicStart + 41 * minislot, dynamicStart + (42 + 44) * minislot}},
      {"what starts after the latest minislot waits",
       {use(101, kA, 254), use(102, kA, 254), use(103, kA, 254), use(104, kA, 254), use(105, kA, 254),
        use(106, kA, 254), use(107, kA, 2)},
       {dynamicStart + 40 * minislot, dynamicStart + 85 * minislot, dynamicStart + 130 * minislot,
        dynamicStart + 175 * minislot, dynamicStart + 220 * minislot, 0, 0}},
      {"a frame on the other channel still goes",
       {use(101, kA, 254), use(102, kA, 254), use(103, kA, 254), use(104, kA, 254), use(105, kA, 254),
        use(106, kA, 254), use(107, kB, 2)},
       {dynamicStart + 40 * minislot, dynamicStart + 85 * minislot, dynamicStart + 130 * minislot,
        dynamicStart + 175 * minislot, dynamicStart + 220 * minislot, 0, dynamicStart + 46 * minislot}},
      {"the last slot a frame may start in", {use(304, kA, 2)}, {dynamicStart + 243 * minislot}},
      {"frames of one slot start together",
       {use(101, kA, 2), use(101, kA, 254), use(102, kA, 2)},
       {dynamicStart + 40 * minislot, dynamicStart + 40 * minislot, dynamicStart + (41 + 44) * minislot}},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<kelsim::tFlexRaySlotUse> frames = c.frames;
    kelsim::LayOutFlexRayCycle(g, frames.data(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].fits, c.offsets[i] != 0) << "frame " << i;
      EXPECT_EQ(frames[i].offsetNs, c.offsets[i]) << "frame " << i;
    }
  }
}

// Six ports' 128 offers: each port's stream starts with a frame past the
// last slot and holds back 127 frames of slots it reaches. Laid out every
// cycle, they leave together, not in a round per held slot (with a layout
// of every frame each).
TEST(FlexRayRecords, FramesHeldBehindOneThatCannotGoLeaveTogether) {
  tFlexRayGeometry g{};
  const std::vector<uint8_t> record = GoodRecord();
  ASSERT_TRUE(kelsim::ParseFlexRayRecord(record.data(), uint32_t(record.size()), g));
  std::vector<kelsim::tFlexRaySlotUse> offers;
  for (uint32_t port = 0; port < 6; ++port) {
    const auto first = uint32_t(offers.size());
    offers.push_back({2000, 1, 2, false, 0, 0, 0});
    for (uint32_t k = 0; k < 127; ++k)
      offers.push_back({61 + (port * 127 + k) % 244, 2, 2, false, 0, first + k + 1, 0});
  }
  std::vector<kelsim::tFlexRaySlotUse> frames = offers;
  size_t rounds = 0;
  kelsim::LayOutFlexRayStreams(g, frames.data(), frames.size(), &rounds);
  for (const kelsim::tFlexRaySlotUse& f : frames) EXPECT_FALSE(f.fits) << "slot " << f.slot;
  // A round per held slot took 245 layouts of every frame here.
  EXPECT_LE(rounds, 16u);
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
std::vector<uint8_t> StreamFrame(uint32_t slot, uint8_t flags, uint8_t cycle, uint32_t length, uint8_t fill = 0x5A) {
  std::vector<uint8_t> frame = simtest::Frame(slot, 0x20, std::vector<uint8_t>(length, fill));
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
      {"last dynamic slot a frame may start in", StreamFrame(304, 0x30, 63, 254), 0},
      {"slot 0", StreamFrame(0, 0x10, 0, 32), kelvornErrBadArgument},
      {"slot 2048", StreamFrame(2048, 0x10, 0, 32), kelvornErrBadArgument},
      {"after the 244th minislot", StreamFrame(305, 0x10, 0, 32), kelvornErrBadArgument},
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

  // The peer's input collects the frame of four cycles the player plays.
  std::vector<uint8_t> buffer(4096);
  std::vector<uint8_t> cycles;
  std::vector<uint64_t> stamps;
  int32_t readStatus = 0;
  const bool fourCycles = keltest::waitFor([&] {
    uint32_t bytes = 0, frames = 0;
    readStatus = m_sim.Read(m_peer, 0, input, buffer, 100, bytes, frames);
    for (uint32_t at = 0; at + 16 <= bytes; at += simtest::FrameSizeOf(buffer.data() + at)) {
      EXPECT_EQ(buffer[at + 8], 7);
      EXPECT_EQ(buffer[at + 12], 0x20);
      EXPECT_EQ(buffer[at + 13], 0x10);  // channel A
      EXPECT_EQ(buffer[at + 16], 1);
      cycles.push_back(buffer[at + 14]);
      uint64_t stamp = 0;
      std::memcpy(&stamp, buffer.data() + at, sizeof stamp);
      stamps.push_back(stamp);
    }
    return readStatus != 0 || cycles.size() >= 4;
  });
  ASSERT_EQ(readStatus, 0);
  ASSERT_TRUE(fourCycles) << cycles.size() << " cycles came";
  // Each frame's cycle counter follows from its time stamp (cycles of 5 ms);
  // a player held up on a busy machine sends in no cycle that passed.
  constexpr uint64_t kCycleTicks = 50000;
  for (size_t i = 0; i < cycles.size(); ++i) {
    EXPECT_EQ(cycles[i] % 4, 1) << int(cycles[i]);
    if (i > 0) {
      const uint64_t passed = (stamps[i] - stamps[i - 1]) / kCycleTicks;
      EXPECT_EQ((stamps[i] - stamps[i - 1]) % kCycleTicks, 0u) << "a whole number of cycles apart";
      EXPECT_EQ(passed % 4, 0u) << passed << " cycles";
      EXPECT_EQ(cycles[i], (cycles[i - 1] + passed) % 64) << passed << " cycles";
    }
  }
}

// Ports of one cluster on boards "f" and "g", each started by the test
// with its own interface object: what they send arrives at f's port 0.
class FlexRayCluster : public FlexRayBoard {
 protected:
  struct tGot {
    uint64_t stamp;
    uint32_t slot;
    uint8_t channels, cycle;
    std::vector<uint8_t> payload;
  };
  void SetUp() override {
    FlexRayBoard::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(m_sim.OpenApplication(m_peer, 0), 0);
    ASSERT_EQ(m_sim.CreateObject(m_peer, 0, 1, 0, {}, m_peerInterface), 0);
    ASSERT_EQ(m_sim.StartQueue(m_fd, 0, 2, {}, 272, 64, m_input), 0);
  }
  // Configures and starts the interface; a coldstart count of 0 makes the
  // port no coldstart node.
  void Start(int fd, int32_t interface, bool coldstart = true) {
    ASSERT_EQ(SetBytes(fd, interface, kInterfaceRecord, GoodRecord()), 0);
    if (!coldstart) {
      ASSERT_EQ(SetBytes(fd, interface, 0x0001FFF3, Words({0})), 0);
    }
    ASSERT_EQ(m_sim.Simple(fd, 3, 0, interface), 0);
    ASSERT_EQ(m_sim.Simple(fd, 5, 0, interface), 0);
  }
  // Starts f's and g's ports and waits until g plays in f's cycle.
  void StartBoth() {
    Start(m_fd, m_interface);
    Start(m_peer, m_peerInterface);
    ASSERT_TRUE(keltest::waitFor([&] {
      const kelsim::tFlexRayPort peer = PortState("g");
      return peer.cyclesPlayed >= 2 && peer.startNs == PortState("f").startNs;
    }));
  }
  int32_t Output(int fd) {
    int32_t output = 0;
    EXPECT_EQ(m_sim.StartQueue(fd, 0, 3, {}, 272, 64, output), 0);
    return output;
  }
  // The state board `name` keeps of its port 0.
  kelsim::tFlexRayPort PortState(const char* name) {
    auto state = std::make_unique<kelsim::tBoardState>();
    std::string error;
    EXPECT_TRUE(m_sim.System().ReadState(name, *state, error)) << error;
    return state->flexray[0];
  }
  // Bits 16-31 of the status word of port 0 of board `name`: its last fault.
  uint32_t FaultBits(const char* name = "f") {
    auto state = std::make_unique<kelsim::tBoardState>();
    std::string error;
    EXPECT_TRUE(m_sim.System().ReadState(name, *state, error)) << error;
    return state->ports[0].faultBits;
  }
  // A cycle some cycles ahead of board f's.
  uint8_t CycleAhead(uint32_t cycles) { return uint8_t((PortState("f").cyclesPlayed + cycles) % 64); }
  // Claims the players of f's port 0 and, with `peer`, of g's: from then on
  // a cycle passes only when Play steps it, however late the test runs. The
  // steps keep a minute ahead of the clock, so every frame the test writes
  // was queued before any cycle still to play (none waits for a later one).
  void Hold(bool peer) {
    m_f = Node("f");
    m_g = Node("g");
    ASSERT_TRUE(m_f && m_g);
    m_router = std::make_unique<cHandBus>(std::vector<cHandBus::tEnd>{{m_f.get(), 0}, {m_g.get(), 0}});
    m_players.push_back(std::make_unique<cHandPlayer>(*m_f, 0, *m_router));
    if (peer) m_players.push_back(std::make_unique<cHandPlayer>(*m_g, 0, *m_router));
    for (const auto& player : m_players) ASSERT_TRUE(player->Claim());
    ASSERT_TRUE(keltest::waitFor([&] { return m_sim.Backend().LinPlayersRunning() == 0; }));
    m_nowNs = kelsim::MonotonicNs() + 60000000000ull;
    for (const auto& player : m_players) EXPECT_TRUE(player->Step(m_nowNs));
    for (const auto& player : m_players) player->Deliver();
  }
  // Steps the held players `cycles` cycles of 5 ms on.
  void Play(uint32_t cycles) {
    for (uint32_t k = 0; k < cycles; ++k) {
      m_nowNs += 5000000;
      for (const auto& player : m_players) EXPECT_TRUE(player->Step(m_nowNs));
      for (const auto& player : m_players) player->Deliver();
    }
  }
  // The frames f's port 0 received, once `done` holds for them (or 3 s
  // passed); held players play a cycle before each look.
  std::vector<tGot> ReceiveWhile(const std::function<bool(const std::vector<tGot>&)>& done) {
    std::vector<tGot> got;
    std::vector<uint8_t> buffer(16384);
    keltest::waitFor(
        [&] {
          if (!m_players.empty()) Play(1);
          uint32_t bytes = 0, frames = 0;
          EXPECT_EQ(m_sim.Read(m_fd, 0, m_input, buffer, 100, bytes, frames), 0);
          for (uint32_t at = 0; at + 16 <= bytes; at += simtest::FrameSizeOf(buffer.data() + at)) {
            tGot frame{};
            std::memcpy(&frame.stamp, buffer.data() + at, 8);
            frame.slot = buffer[at + 8] | buffer[at + 9] << 8;
            frame.channels = buffer[at + 13] >> 4;
            frame.cycle = buffer[at + 14];
            frame.payload.assign(buffer.begin() + at + 16, buffer.begin() + at + 16 + buffer[at + 15]);
            got.push_back(frame);
          }
          return done(got);
        },
        std::chrono::seconds(3));
    return got;
  }
  std::vector<tGot> Receive(size_t count) {
    return ReceiveWhile([count](const std::vector<tGot>& got) { return got.size() >= count; });
  }
  // What f's port 0 received up to a frame in `slot` (that frame included).
  std::vector<tGot> ReceiveUntil(uint32_t slot) {
    return ReceiveWhile([slot](const std::vector<tGot>& got) {
      return std::any_of(got.begin(), got.end(), [slot](const tGot& frame) { return frame.slot == slot; });
    });
  }

  uint64_t FramesDropped() {
    auto state = std::make_unique<kelsim::tBoardState>();
    std::string error;
    EXPECT_TRUE(m_sim.System().ReadState("f", *state, error)) << error;
    return state->ports[0].framesDropped;
  }
  // The fault f's port 0 reports (0: none since `before`, its fault bits).
  int32_t FaultSince(uint32_t before) {
    const uint32_t fault = FaultBits();
    if (fault == before) return 0;
    return int32_t(kelvornStatusFamily | (fault >> 21 & 0x3FF) | (fault & 0x80000000u));
  }
  // The id of a player whose program ended (a child that ended at once).
  uint64_t EndedPlayer() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    EXPECT_GT(child, 0);
    EXPECT_EQ(::waitpid(child, nullptr, 0), child);
    return uint64_t(uint32_t(child)) << 32 | 1;
  }
  std::shared_ptr<kelsim::cMappedNode> Node(const char* name) {
    kelsim::tBoardInfo info;
    std::string error;
    EXPECT_TRUE(m_sim.System().FindBoard(name, info, error)) << error;
    return kelsim::cMappedNode::Open(info.nodePath);
  }
  // Everything an input of f's port 0 holds, read until it is empty.
  std::vector<tGot> Drain(int32_t input) {
    std::vector<tGot> got;
    std::vector<uint8_t> buffer(16384);
    for (;;) {
      uint32_t bytes = 0, frames = 0;
      EXPECT_EQ(m_sim.Read(m_fd, 0, input, buffer, 100, bytes, frames), 0);
      if (frames == 0) return got;
      for (uint32_t at = 0; at + 16 <= bytes; at += simtest::FrameSizeOf(buffer.data() + at)) {
        tGot frame{};
        std::memcpy(&frame.stamp, buffer.data() + at, 8);
        frame.slot = buffer[at + 8] | buffer[at + 9] << 8;
        frame.cycle = buffer[at + 14];
        frame.payload.assign(buffer.begin() + at + 16, buffer.begin() + at + 16 + buffer[at + 15]);
        got.push_back(frame);
      }
    }
  }

  int32_t m_peerInterface = 0, m_input = 0;
  std::shared_ptr<kelsim::cMappedNode> m_f, m_g;
  std::unique_ptr<cHandBus> m_router;
  std::vector<std::unique_ptr<cHandPlayer>> m_players;
  uint64_t m_nowNs = 0;
};

// Both ports send a frame in every cycle (f in slot 9, g in slot 5) while the
// test steps their players: a player held up for longer than the cluster
// waits for it sends nothing in the cycles it missed, and what it still
// sends before a point its receiver handed on is lost and reported, never
// received out of time order.
TEST_F(FlexRayCluster, AHeldUpPlayerNeverBringsFramesOutOfTimeOrder) {
  struct tAct {
    char board;    // 'f' or 'g'
    bool deliver;  // false: step at `atMs`; true: the last step's frames go on the bus
    uint64_t atMs;
  };
  struct tCase {
    const char* what;
    std::vector<tAct> acts;
    int32_t fault;  // f's new fault (0: none)
  };
  const tCase cases[] = {
      {"held up 300 ms: the missed cycles are skipped",
       {{'f', false, 300}, {'f', true, 0}, {'f', false, 301}, {'f', true, 0}, {'g', false, 302}, {'g', true, 0},
        {'f', false, 310}, {'f', true, 0}},
       0},
      {"held up between playing and sending: what the receiver went past is lost",
       {{'g', false, 350}, {'f', false, 500}, {'f', true, 0}, {'f', false, 501}, {'f', true, 0}, {'g', true, 0},
        {'f', false, 600}, {'f', true, 0}},
       kelvornWarnFlexRayFrameLate},
  };
  Start(m_fd, m_interface);
  Start(m_peer, m_peerInterface);
  int32_t input = 0;
  ASSERT_EQ(m_sim.StartQueue(m_fd, 0, 2, {}, 48, 1024, input), 0);
  for (const auto& [fd, slot] : {std::pair{m_fd, 9u}, std::pair{m_peer, 5u}}) {
    int32_t output = 0;
    ASSERT_EQ(m_sim.CreateObject(fd, 0, 3, 2, {slot << 16 | 1u << 8 | 1u, 0}, output), 0);
    ASSERT_EQ(m_sim.Simple(fd, 3, 0, output), 0);
    ASSERT_EQ(m_sim.Simple(fd, 5, 0, output), 0);
    ASSERT_EQ(m_sim.Write(fd, 0, output, simtest::Frame(slot, 0x20, std::vector<uint8_t>(32, uint8_t(slot)))), 0);
  }
  const std::shared_ptr<kelsim::cMappedNode> f = Node("f"), g = Node("g");
  ASSERT_TRUE(f && g);
  cHandBus router({{f.get(), 0}, {g.get(), 0}});
  cHandPlayer fPlayer(*f, 0, router), gPlayer(*g, 0, router);
  ASSERT_TRUE(fPlayer.Claim());
  ASSERT_TRUE(gPlayer.Claim());
  ASSERT_TRUE(keltest::waitFor([&] { return m_sim.Backend().LinPlayersRunning() == 0; }));
  uint64_t base = kelsim::MonotonicNs();
  for (cHandPlayer* player : {&fPlayer, &gPlayer}) EXPECT_TRUE(player->Step(base));
  for (cHandPlayer* player : {&fPlayer, &gPlayer}) player->Deliver();
  Drain(input);
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.what);
    base += 1000000000;
    const uint32_t before = FaultBits();
    for (const tAct& act : c.acts) {
      cHandPlayer& player = act.board == 'f' ? fPlayer : gPlayer;
      if (act.deliver)
        player.Deliver();
      else
        EXPECT_TRUE(player.Step(base + act.atMs * 1000000));
    }
    const std::vector<tGot> got = Drain(input);
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const tGot& frame) { return frame.slot == 5; }));
    for (size_t i = 1; i < got.size(); ++i)
      EXPECT_GE(got[i].stamp, got[i - 1].stamp) << "frame " << i << " of slot " << got[i].slot;
    EXPECT_EQ(FaultSince(before), c.fault);
  }
}

// g's port runs for this program while the program of its player ended
// (as when the program that started it is killed): its clock holds back
// nothing f's port receives, and a request of this program on g's board
// plays it on.
TEST_F(FlexRayCluster, APortWhosePlayersProgramEndedHoldsNobodyBackAndIsPlayedOn) {
  StartBoth();
  ASSERT_FALSE(HasFatalFailure());
  const int32_t output = Output(m_fd);
  const uint64_t endedPlayer = EndedPlayer();
  ASSERT_FALSE(HasFailure());
  const std::shared_ptr<kelsim::cMappedNode> f = Node("f"), g = Node("g");
  ASSERT_TRUE(f && g);
  cHandBus router({{f.get(), 0}, {g.get(), 0}});
  cHandPlayer fPlayer(*f, 0, router);
  ASSERT_TRUE(fPlayer.Claim());
  ASSERT_TRUE(keltest::waitFor([&] { return m_sim.Backend().LinPlayersRunning() == 1; }));
  ASSERT_TRUE(kelsim::cSimBoard(*g).FlexRayClaim(0, endedPlayer));
  ASSERT_TRUE(keltest::waitFor([&] { return m_sim.Backend().LinPlayersRunning() == 0; }));

  // A minute ahead of the clock, as Hold steps: the frame is queued before
  // any cycle still to play, however late the test runs.
  uint64_t nowNs = kelsim::MonotonicNs() + 60000000000ull;
  EXPECT_TRUE(fPlayer.Step(nowNs));
  fPlayer.Deliver();
  Drain(m_input);
  const uint8_t cycle = CycleAhead(16);
  ASSERT_EQ(m_sim.Write(m_fd, 0, output, StreamFrame(7, 0x10, cycle, 32)), 0);
  // 150 ms of cycles: less than a port that does not go on holds the
  // cluster back.
  std::vector<tGot> got;
  for (uint32_t k = 0; k < 30 && got.empty(); ++k) {
    nowNs += 5000000;
    EXPECT_TRUE(fPlayer.Step(nowNs));
    fPlayer.Deliver();
    got = Drain(m_input);
  }
  ASSERT_EQ(got.size(), 1u) << "f received its own frame";
  EXPECT_EQ(got[0].slot, 7u);
  EXPECT_EQ(got[0].cycle, cycle);

  Output(m_peer);
  const uint64_t played = PortState("g").cyclesPlayed;
  EXPECT_TRUE(keltest::waitFor([&] { return PortState("g").cyclesPlayed >= played + 3; })) << "g is played on";
  EXPECT_NE(PortState("g").player, endedPlayer);
}

// The bus of f's and g's port 0 as the driver's router serves a set of
// players: a peer whose player's program ended is played by the set. The
// play runs on a thread of its own that the asker waits for, so a player
// asking while it holds the lock of its set shows as a play that never
// returned instead of a hung test.
class cPlayingBus final : public kelsim::iFrameRouter {
 public:
  cPlayingBus(std::shared_ptr<kelsim::cMappedNode> f, std::shared_ptr<kelsim::cMappedNode> g)
      : m_ends{{std::move(f), 0}, {std::move(g), 0}}, m_players(std::make_unique<kelsim::cLinPlayers>(*this)) {}
  ~cPlayingBus() override {
    m_players->Stop();
    m_plays.clear();  // each waits for its play
  }
  kelsim::cLinPlayers& Players() { return *m_players; }
  // Runs `hook` once, after the next ask of f's player.
  void AfterNextAskOfF(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_afterAsk = std::move(hook);
  }
  bool PlayBlocked() const { return m_blocked; }

  void Transmit(const kelsim::cMappedNode& source, uint32_t, const uint8_t* frames, uint32_t size) override {
    for (const auto& [node, port] : m_ends)
      if (node.get() != &source) kelsim::cSimBoard(*node).Receive(port, frames, size);
  }
  std::vector<kelsim::tFlexRayClock> FlexRayClocks(const kelsim::cMappedNode& source, uint32_t) override {
    std::vector<kelsim::tFlexRayClock> clocks;
    for (const auto& [node, port] : m_ends) {
      if (node.get() == &source) continue;
      kelsim::tFlexRayClock clock;
      bool unplayed = false;
      if (kelsim::cSimBoard(*node).FlexRayClockOf(port, clock, &unplayed)) clocks.push_back(clock);
      if (unplayed) PlayOn(node, port);
    }
    std::function<void()> hook;
    {
      std::lock_guard lock(m_mutex);
      if (&source == m_ends[0].first.get()) hook = std::exchange(m_afterAsk, nullptr);
    }
    if (hook) hook();
    return clocks;
  }

 private:
  void PlayOn(const std::shared_ptr<kelsim::cMappedNode>& node, uint32_t port) {
    std::future<void> played = std::async(std::launch::async, [this, node, port] { m_players->Play(node, port); });
    if (played.wait_for(keltest::kWaitTimeout) != std::future_status::ready) m_blocked = true;
    std::lock_guard lock(m_mutex);
    m_plays.push_back(std::move(played));
  }

  const std::vector<std::pair<std::shared_ptr<kelsim::cMappedNode>, uint32_t>> m_ends;
  std::unique_ptr<kelsim::cLinPlayers> m_players;
  std::mutex m_mutex;
  std::function<void()> m_afterAsk;
  std::vector<std::future<void>> m_plays;
  std::atomic<bool> m_blocked{false};
};

// f's port is taken from this program's player by another program, and the
// program of g's player ends, both just after that player asked the bus:
// the player leaves f without blocking the set (its last look at the bus
// finds g to be played on), and g is then played on by the set when f's
// new player asks.
TEST_F(FlexRayCluster, APlayerLeavingItsPortInTheLookThatFindsAnUnplayedPeerBlocksNoPlay) {
  StartBoth();
  ASSERT_FALSE(HasFatalFailure());
  const uint64_t endedPlayer = EndedPlayer();
  ASSERT_FALSE(HasFailure());
  const std::shared_ptr<kelsim::cMappedNode> f = Node("f"), g = Node("g");
  ASSERT_TRUE(f && g);
  cPlayingBus bus(f, g);
  bus.Players().Play(f, 0);
  // The backend's player of f left it: nothing but the set plays g on.
  ASSERT_TRUE(keltest::waitFor([&] { return m_sim.Backend().LinPlayersRunning() == 1; }));
  std::atomic<bool> taken{false};
  bus.AfterNextAskOfF([&] {
    EXPECT_TRUE(kelsim::cSimBoard(*f).FlexRayClaim(0, cHandPlayer::kId));
    EXPECT_TRUE(kelsim::cSimBoard(*g).FlexRayClaim(0, endedPlayer));
    taken = true;
  });
  ASSERT_TRUE(keltest::waitFor([&] { return taken.load(); }));
  EXPECT_TRUE(keltest::waitFor([&] { return bus.Players().Running() == 0; })) << "f's player left";
  EXPECT_FALSE(bus.PlayBlocked()) << "a play waited for the lock its asker held";

  cHandPlayer fPlayer(*f, 0, bus);
  EXPECT_TRUE(fPlayer.Step(kelsim::MonotonicNs()));
  EXPECT_TRUE(keltest::waitFor([&] { return bus.Players().Running() == 1; }));
  EXPECT_NE(PortState("g").player, endedPlayer) << "g is played on";
  EXPECT_FALSE(bus.PlayBlocked());
}

// A player is known by its process id and its process's start time: a port
// whose player's id now names a program that started at another time (an
// id handed on after the player's program ended) is played on by this
// program as one whose player's program ended; a player whose program runs
// keeps the port.
TEST_F(FlexRayCluster, APlayerIsKnownByItsProcessIdAndStartTime) {
  StartBoth();
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<keltest::HolderRecord> records = keltest::HolderRecords();
  ASSERT_FALSE(records.empty());
  const std::shared_ptr<kelsim::cMappedNode> g = Node("g");
  ASSERT_TRUE(g);
  uint32_t serial = 0xFFFF0000u;
  for (const keltest::HolderRecord& record : records) {
    SCOPED_TRACE(record.what);
    const uint64_t player = uint64_t(record.pid) << 32 | ++serial;
    {
      kelsim::cBoardLock lock(g->State());
      g->State()->flexray[0].player = player;
      g->State()->flexray[0].playerStart = record.start;
    }
    if (record.gone) {
      EXPECT_TRUE(keltest::waitFor([&] { return PortState("g").player != player; })) << "g is played on";
      continue;
    }
    kelsim::tFlexRayClock clock{};
    bool unplayed = true;
    kelsim::cSimBoard(*g).FlexRayClockOf(0, clock, &unplayed);
    EXPECT_FALSE(unplayed);
    EXPECT_EQ(PortState("g").player, player);
  }
}

// A program that claims a port while it can open no file (so cannot read
// its own start time) still runs: it keeps the port, nobody plays it on,
// neither while it can open no file (its own players look at the port
// then too) nor after; and what it holds on the board stays open.
TEST_F(FlexRayCluster, APlayerThatCouldNotReadItsStartTimeKeepsThePort) {
  StartBoth();
  ASSERT_FALSE(HasFatalFailure());
  const std::shared_ptr<kelsim::cMappedNode> g = Node("g");
  ASSERT_TRUE(g);
  const uint64_t player = uint64_t(uint32_t(::getpid())) << 32 | 0xFFFF0100u;
  auto kept = [&](const char* when) {
    SCOPED_TRACE(when);
    kelsim::tFlexRayClock clock{};
    bool unplayed = true;
    kelsim::cSimBoard(*g).ReleaseEndedProcesses();
    EXPECT_TRUE(kelsim::cSimBoard(*g).FlexRayClockOf(0, clock, &unplayed)) << "g runs";
    EXPECT_FALSE(unplayed);
  };
  bool claimed = false;
  {
    keltest::NoFreeDescriptors full;
    ASSERT_TRUE(full.ok);
    claimed = kelsim::cSimBoard(*g).FlexRayClaim(0, player);
    if (claimed) kept("no free descriptor");
  }
  ASSERT_TRUE(claimed);
  kept("descriptors free again");
  EXPECT_EQ(PortState("g").player, player);
}

// Frames from the bus that fill the area a port holds them back in: the
// oldest reach its inputs in time order, and the port reports the overflow;
// a frame that goes before what they received is then lost, and reported.
TEST_F(FlexRayCluster, AFullHoldingAreaIsReportedAndKeepsTheTimeOrder) {
  Start(m_fd, m_interface);
  int32_t input = 0;
  ASSERT_EQ(m_sim.StartQueue(m_fd, 0, 2, {}, 272, 512, input), 0);
  const std::shared_ptr<kelsim::cMappedNode> f = Node("f");
  ASSERT_TRUE(f);
  // 254-byte frames a cycle apart, stamped 10 s ahead (no cycle the port
  // plays releases them); 272 bytes each.
  const kelsim::tFlexRayPort port = PortState("f");
  const uint64_t cycleStamps = 50000;
  const uint64_t ahead = port.startStamp + (kelsim::MonotonicNs() - port.startNs) / 100 + 100000000;
  auto frame = [&](uint32_t k) {
    std::vector<uint8_t> record = StreamFrame(61 + k % 100, 0x10, uint8_t(k % 64), 254, uint8_t(k));
    const uint64_t stamp = ahead + k * cycleStamps;
    std::memcpy(record.data(), &stamp, 8);
    return record;
  };
  constexpr uint32_t kHeld = 65536 / 272, kSent = kHeld + 6;
  std::vector<uint8_t> frames;
  for (uint32_t k = 0; k < kSent; ++k) {
    const std::vector<uint8_t> record = frame(k);
    frames.insert(frames.end(), record.begin(), record.end());
  }
  uint32_t before = FaultBits();
  kelsim::cSimBoard(*f).Receive(0, frames.data(), uint32_t(frames.size()));
  EXPECT_EQ(FaultSince(before), kelvornWarnQueueOverflow);
  // The oldest are handed on.
  const std::vector<tGot> got = Drain(input);
  ASSERT_GE(got.size(), kSent - kHeld);
  ASSERT_LT(got.size(), kSent);
  for (uint32_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].stamp, ahead + k * cycleStamps) << k;
    EXPECT_EQ(got[k].payload, std::vector<uint8_t>(254, uint8_t(k))) << k;
  }

  struct tCase {
    const char* what;
    std::vector<uint8_t> frame;
    int32_t fault;
  };
  // Just before the newest frame held when the area was full.
  std::vector<uint8_t> behind = StreamFrame(5, 0x10, uint8_t((kHeld - 2) % 64), 32);
  const uint64_t behindStamp = ahead + (kHeld - 1) * cycleStamps - 1;
  std::memcpy(behind.data(), &behindStamp, 8);
  const tCase cases[] = {
      {"stamped before the last one handed on", frame(uint32_t(got.size()) - 2), kelvornWarnFlexRayFrameLate},
      // On the bus the two collided.
      {"in the slot, cycle and channel of the last one handed on", frame(uint32_t(got.size()) - 1),
       kelvornWarnFlexRayFrameLate},
      {"of a port a little behind the newest", behind, 0},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t dropped = FramesDropped();
    before = FaultBits();
    kelsim::cSimBoard(*f).Receive(0, c.frame.data(), uint32_t(c.frame.size()));
    EXPECT_EQ(FaultSince(before), c.fault);
    EXPECT_EQ(FramesDropped(), dropped + (c.fault != 0 ? 1 : 0));
  }
}

TEST_F(FlexRayCluster, APortJoiningARunningClusterTakesItsCycle) {
  Start(m_fd, m_interface);
  const int32_t output = Output(m_fd);
  ASSERT_TRUE(keltest::waitFor([&] { return PortState("f").cyclesPlayed >= 3; }));
  Start(m_peer, m_peerInterface);
  const int32_t peerOutput = Output(m_peer);
  Hold(true);
  // Slots 7 and 8 of one cycle, each port sending one.
  const uint8_t cycle = CycleAhead(8);
  ASSERT_EQ(m_sim.Write(m_fd, 0, output, StreamFrame(7, 0x10, cycle, 32)), 0);
  ASSERT_EQ(m_sim.Write(m_peer, 0, peerOutput, StreamFrame(8, 0x10, cycle, 32)), 0);
  const std::vector<tGot> got = Receive(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].cycle, cycle);
  EXPECT_EQ(got[1].cycle, cycle);
  const tGot& seven = got[0].slot == 7 ? got[0] : got[1];
  const tGot& eight = got[0].slot == 7 ? got[1] : got[0];
  EXPECT_EQ(seven.slot, 7u);
  EXPECT_EQ(eight.slot, 8u);
  EXPECT_EQ(int64_t(eight.stamp - seven.stamp), 500) << "one static slot of 50 us apart";
  EXPECT_EQ(PortState("g").startNs, PortState("f").startNs);
}

// Each board stamps by its own clock (made before or after the wall clock
// was stepped, two boards' clocks stand apart); a port that joins takes
// the cluster's stamps, and waits for the cluster by them alone.
TEST_F(FlexRayCluster, APortOfABoardWhoseClockStandsApartReceivesTheCluster) {
  const std::shared_ptr<kelsim::cMappedNode> f = Node("f"), g = Node("g");
  ASSERT_TRUE(f && g);
  f->State()->clockOffset = g->State()->clockOffset + 100000000;  // 10 s ahead
  Start(m_peer, m_peerInterface);
  ASSERT_TRUE(keltest::waitFor([&] { return PortState("g").cyclesPlayed >= 1; }));
  Start(m_fd, m_interface);
  ASSERT_TRUE(keltest::waitFor([&] { return PortState("f").startNs == PortState("g").startNs; }));
  const uint32_t before = FaultBits();
  const int32_t output = Output(m_fd), peerOutput = Output(m_peer);
  Hold(true);
  const uint8_t cycle = CycleAhead(16);
  ASSERT_EQ(m_sim.Write(m_fd, 0, output, StreamFrame(7, 0x10, cycle, 32)), 0);
  ASSERT_EQ(m_sim.Write(m_peer, 0, peerOutput, StreamFrame(8, 0x10, cycle, 32)), 0);
  const std::vector<tGot> got = Receive(2);
  ASSERT_EQ(got.size(), 2u);
  // (A write after its slot began waits for the slot's next occurrence.)
  EXPECT_EQ(got[0].slot + got[1].slot, 15u) << "slots 7 and 8";
  EXPECT_EQ(FaultBits(), before) << "nothing lost";
}

TEST_F(FlexRayCluster, ANodeWithoutColdstartJoinsWhenAColdstartNodeRuns) {
  uint16_t communicating = 0;
  ASSERT_EQ(m_sim.CreateEvent(m_peer, 0, m_peerInterface, 0x8002, communicating), 0);
  Start(m_peer, m_peerInterface, false);
  const int32_t peerOutput = Output(m_peer);
  EXPECT_NE(m_sim.WaitEvent(m_peer, 0, communicating, 50), 0) << "alone it stays in its start-up";
  EXPECT_EQ(PortState("g").cyclesPlayed, 0u);

  Start(m_fd, m_interface);
  EXPECT_EQ(m_sim.WaitEvent(m_peer, 0, communicating, 2000), 0);
  Hold(true);
  const uint8_t cycle = CycleAhead(8);
  ASSERT_EQ(m_sim.Write(m_peer, 0, peerOutput, StreamFrame(9, 0x10, cycle, 32)), 0);
  const std::vector<tGot> got = Receive(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].slot, 9u);
  EXPECT_EQ(got[0].cycle, cycle);
}

TEST_F(FlexRayCluster, TheChannelsCarryOneSlotEach) {
  Start(m_fd, m_interface);
  const int32_t output = Output(m_fd);
  Hold(false);
  const uint8_t cycle = CycleAhead(8);
  std::vector<uint8_t> both = StreamFrame(5, 0x10, cycle, 32);
  const std::vector<uint8_t> onB = StreamFrame(5, 0x20, cycle, 32);
  both.insert(both.end(), onB.begin(), onB.end());
  ASSERT_EQ(m_sim.Write(m_fd, 0, output, both), 0);
  const std::vector<tGot> got = Receive(2);
  ASSERT_EQ(got.size(), 2u);
  for (const tGot& frame : got) {
    EXPECT_EQ(frame.slot, 5u);
    EXPECT_EQ(frame.cycle, cycle);
  }
  EXPECT_EQ(got[0].channels | got[1].channels, 3);
  EXPECT_EQ(got[0].stamp, got[1].stamp);
}

// Eight 254-byte frames for one cycle in slots 101-108: five fit its
// dynamic segment (45 minislots of 6 us each), three go in the next one.
TEST_F(FlexRayCluster, DynamicFramesTakeTheirTimeAndWhatDoesNotFitWaits) {
  Start(m_fd, m_interface);
  const int32_t output = Output(m_fd);
  Hold(false);
  const uint8_t cycle = CycleAhead(8);
  std::vector<uint8_t> frames;
  for (uint32_t slot = 101; slot <= 108; ++slot) {
    const std::vector<uint8_t> frame = StreamFrame(slot, 0x10, cycle, 254);
    frames.insert(frames.end(), frame.begin(), frame.end());
  }
  ASSERT_EQ(m_sim.Write(m_fd, 0, output, frames), 0);
  const std::vector<tGot> got = Receive(8);
  ASSERT_EQ(got.size(), 8u);
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].slot, 101 + i);
    EXPECT_EQ(got[i].cycle, i < 5 ? cycle : (cycle + 1) % 64);
    if (i > 0) {
      EXPECT_GE(got[i].stamp - got[i - 1].stamp, 2632u) << "a frame's 2632 bits at 10 Mbit/s";
    }
  }
  // The first of the next cycle sits where its slot's minislot starts.
  EXPECT_EQ(got[5].stamp - got[0].stamp, 50000u + 5 * 60) << "a cycle and 5 minislots after slot 101";
}

// A stream frame that misses its cycle (the dynamic segment is full) goes in
// the next; the stream's own frames for that slot in the cycles after it
// follow one cycle late each, neither waiting a round of 64 cycles nor
// falling further behind.
TEST_F(FlexRayCluster, AFrameThatMissesItsCycleDelaysItsStreamByThatCycleOnly) {
  Start(m_fd, m_interface);
  const int32_t output = Output(m_fd);
  Hold(false);
  const uint8_t cycle = CycleAhead(8);
  std::vector<uint8_t> frames;
  for (uint32_t slot = 101; slot <= 106; ++slot) {
    const std::vector<uint8_t> frame = StreamFrame(slot, 0x10, cycle, 254, uint8_t(slot));
    frames.insert(frames.end(), frame.begin(), frame.end());
  }
  for (uint32_t later = 1; later <= 3; ++later) {
    const std::vector<uint8_t> frame = StreamFrame(106, 0x10, uint8_t((cycle + later) % 64), 254, uint8_t(later));
    frames.insert(frames.end(), frame.begin(), frame.end());
  }
  ASSERT_EQ(m_sim.Write(m_fd, 0, output, frames), 0);
  std::vector<tGot> slot106;
  for (const tGot& frame : Receive(9))
    if (frame.slot == 106) slot106.push_back(frame);
  ASSERT_EQ(slot106.size(), 4u);
  for (size_t i = 0; i < slot106.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(slot106[i].payload[0], i == 0 ? 106 : i) << "in the order written";
    EXPECT_EQ(slot106[i].cycle, (cycle + 1 + i) % 64) << "one cycle late";
    if (i > 0) {
      EXPECT_EQ(slot106[i].stamp - slot106[i - 1].stamp, 50000u) << "a cycle after the one before";
    }
  }
}

// 254-byte frames of two ports for one cycle (45 minislots of 6 us each):
// the cluster's dynamic segment is one budget per channel, which the
// frames of both take in slot order; what does not fit waits for the next
// cycle.
TEST_F(FlexRayCluster, TheDynamicSegmentIsOneBudgetOfTheCluster) {
  struct tWhere {
    uint32_t slot;
    uint32_t cyclesLater;
    uint32_t minislot;  // where it starts, from the first of the dynamic segment
  };
  struct tCase {
    const char* what;
    uint8_t fChannels, gChannels;
    std::vector<tWhere> expected;
  };
  // f sends in slots 101, 103 and 105, g in 102, 104 and 106.
  const tCase cases[] = {
      {"both on A: five fit",
       0x10,
       0x10,
       {{101, 0, 40}, {102, 0, 85}, {103, 0, 130}, {104, 0, 175}, {105, 0, 220}, {106, 1, 45}}},
      {"f on A, g on B: each channel its own budget",
       0x10,
       0x20,
       {{101, 0, 40}, {102, 0, 41}, {103, 0, 86}, {104, 0, 87}, {105, 0, 132}, {106, 0, 133}}},
  };
  Start(m_fd, m_interface);
  Start(m_peer, m_peerInterface);
  const int32_t output = Output(m_fd), peerOutput = Output(m_peer);
  Hold(true);
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t first = PortState("f").cyclesPlayed + 16;
    const auto cycle = uint8_t(first % 64);
    for (const uint32_t slot : {101u, 103u, 105u})
      ASSERT_EQ(m_sim.Write(m_fd, 0, output, StreamFrame(slot, c.fChannels, cycle, 254, uint8_t(slot))), 0);
    for (const uint32_t slot : {102u, 104u, 106u})
      ASSERT_EQ(m_sim.Write(m_peer, 0, peerOutput, StreamFrame(slot, c.gChannels, cycle, 254, uint8_t(slot))), 0);
    const std::vector<tGot> got = Receive(c.expected.size());
    ASSERT_EQ(got.size(), c.expected.size());
    const kelsim::tFlexRayPort cluster = PortState("f");
    for (const tWhere& where : c.expected) {
      SCOPED_TRACE(where.slot);
      const auto frame = std::find_if(got.begin(), got.end(), [&](const tGot& g) { return g.slot == where.slot; });
      ASSERT_NE(frame, got.end());
      EXPECT_EQ(frame->payload, std::vector<uint8_t>(254, uint8_t(where.slot)));
      EXPECT_EQ(frame->cycle, (cycle + where.cyclesLater) % 64);
      const uint64_t cycleStamp = cluster.startStamp + (first + where.cyclesLater) * 50000;
      EXPECT_EQ(frame->stamp - cycleStamp, 30010 + 60 * where.minislot) << "stamps of 100 ns";
    }
  }
}

// g's player falls behind while f's goes on: f waits 100 ms at most for
// g's offer for a cycle, then lays the cycle out without it; g's dynamic
// frame for that cycle goes in a later one (the next it may go in), never
// beside f's.
TEST_F(FlexRayCluster, APortBehindTheClusterSendsItsDynamicFramesLater) {
  Start(m_fd, m_interface);
  Start(m_peer, m_peerInterface);
  const int32_t output = Output(m_fd), peerOutput = Output(m_peer);
  Hold(true);
  const uint64_t first = PortState("f").cyclesPlayed + 16;
  const auto cycle = uint8_t(first % 64);
  ASSERT_EQ(m_sim.Write(m_fd, 0, output, StreamFrame(101, 0x10, cycle, 254, 101)), 0);
  ASSERT_EQ(m_sim.Write(m_peer, 0, peerOutput, StreamFrame(102, 0x10, cycle, 254, 102)), 0);
  cHandPlayer& fPlayer = *m_players[0];
  for (uint32_t k = 0; k < 45; ++k) {
    m_nowNs += 5000000;
    EXPECT_TRUE(fPlayer.Step(m_nowNs));
    fPlayer.Deliver();
  }
  ASSERT_GT(PortState("f").cyclesPlayed, first) << "f went past the cycle";
  const std::vector<tGot> got = Receive(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].slot, 101u);
  EXPECT_EQ(got[0].cycle, cycle);
  EXPECT_EQ(got[1].slot, 102u);
  EXPECT_GE(got[1].stamp, got[0].stamp + 50000) << "in a later cycle (stamps of 100 ns)";
}

// g's player stops (its program stopped) while f's plays on in real time:
// f waits for g's offers a while, then its dynamic frames go without them,
// cycle after cycle; when g's player goes on, g's dynamic frames go too.
TEST_F(FlexRayCluster, APortWhoseProgramStoppedHoldsNoDynamicFrameBackForGood) {
  StartBoth();
  ASSERT_FALSE(HasFatalFailure());
  const int32_t output = Output(m_fd), peerOutput = Output(m_peer);
  const std::shared_ptr<kelsim::cMappedNode> f = Node("f"), g = Node("g");
  ASSERT_TRUE(f && g);
  cHandBus router({{f.get(), 0}, {g.get(), 0}});
  cHandPlayer gPlayer(*g, 0, router);
  ASSERT_TRUE(gPlayer.Claim());
  ASSERT_TRUE(keltest::waitFor([&] { return m_sim.Backend().LinPlayersRunning() == 1; }));

  auto arrived = [](uint32_t slot) {
    return [slot](const std::vector<tGot>& got) {
      return std::any_of(got.begin(), got.end(), [slot](const tGot& frame) { return frame.slot == slot; });
    };
  };
  // Frames for three cycles in a row, so that some slot of one is still to come.
  for (uint32_t k = 0; k < 3; ++k)
    ASSERT_EQ(m_sim.Write(m_fd, 0, output, StreamFrame(101 + k, 0x10, CycleAhead(16 + k), 32)), 0);
  EXPECT_TRUE(arrived(103)(ReceiveUntil(103))) << "f's dynamic frames go while g stands";

  ASSERT_EQ(m_sim.Write(m_peer, 0, peerOutput, StreamFrame(110, 0x10, CycleAhead(16), 32)), 0);
  std::vector<tGot> got;
  keltest::waitFor([&] {
    if (gPlayer.Step(kelsim::MonotonicNs())) gPlayer.Deliver();
    const std::vector<tGot> more = Drain(m_input);
    got.insert(got.end(), more.begin(), more.end());
    return arrived(110)(got);
  }, std::chrono::seconds(10));
  EXPECT_TRUE(arrived(110)(got)) << "g's go once its player goes on";
}

// The cluster starts again (both interfaces stopped and started): its
// cycles count from 0 anew, and a dynamic frame written for a cycle goes
// in it, whatever the ports offered for a cycle of that number before.
TEST_F(FlexRayCluster, AClusterStartedAgainOffersItsCyclesAnew) {
  Start(m_fd, m_interface);
  Start(m_peer, m_peerInterface);
  const int32_t output = Output(m_fd);
  Hold(true);
  Play(2);  // both in one cycle, each offering for the next
  const uint64_t reached = PortState("f").cyclesPlayed;
  for (const auto& [fd, interface] : {std::pair{m_fd, m_interface}, std::pair{m_peer, m_peerInterface}})
    ASSERT_EQ(m_sim.Simple(fd, 6, 0, interface), 0);
  for (const auto& [fd, interface] : {std::pair{m_fd, m_interface}, std::pair{m_peer, m_peerInterface}})
    ASSERT_EQ(m_sim.Simple(fd, 5, 0, interface), 0);
  for (const auto& player : m_players) ASSERT_TRUE(player->Claim());
  ASSERT_TRUE(keltest::waitFor([&] { return m_sim.Backend().LinPlayersRunning() == 0; }));

  const kelsim::tFlexRayPort restarted = PortState("f");
  ASSERT_EQ(m_sim.Write(m_fd, 0, output, StreamFrame(105, 0x10, uint8_t(reached % 64), 32, 105)), 0);
  // Each port steps once in the cycle before `reached` (a step after a
  // pause offers nothing), then offers for `reached` as it ends that one.
  m_nowNs = restarted.startNs + reached * 5000000 - 9000000;
  Play(1);
  const std::vector<tGot> got = Receive(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].slot, 105u);
  EXPECT_EQ(got[0].cycle, reached % 64);
  EXPECT_EQ(got[0].stamp, restarted.startStamp + reached * 50000 + 30010 + 60 * 44) << "slot 105's minislot";
}

// Two senders in one slot: on a channel both take in one cycle the bus
// carries neither frame; each still arrives on a channel the other leaves
// free. Both as two ports of the cluster and as two streams of one port.
// Every port of the cluster reports the collision as its next fault: a
// warning in its status word.
TEST_F(FlexRayCluster, FramesSharingASlotAndChannelCollide) {
  struct tCase {
    const char* name;
    uint32_t slot;  // static up to 60
    uint8_t first, second;  // channels
    bool sameCycle;
    uint8_t firstArrives, secondArrives;  // channels (0: lost)
  };
  const tCase cases[] = {
      {"static, A and A", 5, 1, 1, true, 0, 0},
      {"static, A and B", 5, 1, 2, true, 1, 2},
      {"static, both and A", 5, 3, 1, true, 2, 0},
      {"static, both and both", 5, 3, 3, true, 0, 0},
      {"static, A and A in the next cycle", 5, 1, 1, false, 1, 1},
      {"dynamic, A and A", 101, 1, 1, true, 0, 0},
      {"dynamic, B and both", 101, 2, 3, true, 0, 1},
      {"dynamic, A and B", 101, 1, 2, true, 1, 2},
      {"dynamic, both and both in the next cycle", 101, 3, 3, false, 3, 3},
  };
  Start(m_fd, m_interface);
  Start(m_peer, m_peerInterface);
  const int32_t output = Output(m_fd), otherStream = Output(m_fd), peerOutput = Output(m_peer);
  Hold(true);
  constexpr uint32_t kEnd = 3;  // the slot of the frame that ends a case
  for (const bool twoPorts : {true, false}) {
    for (const tCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (twoPorts ? ", two ports" : ", two streams of a port"));
      const uint32_t faultBefore = FaultBits(), peerFaultBefore = FaultBits("g");
      const uint8_t cycle = CycleAhead(16), next = uint8_t((cycle + 1) % 64);
      const uint32_t length = c.slot <= 60 ? 32 : 16;
      ASSERT_EQ(m_sim.Write(m_fd, 0, output, StreamFrame(c.slot, uint8_t(c.first << 4), cycle, length, 0x11)), 0);
      ASSERT_EQ(m_sim.Write(twoPorts ? m_peer : m_fd, 0, twoPorts ? peerOutput : otherStream,
                            StreamFrame(c.slot, uint8_t(c.second << 4), c.sameCycle ? cycle : next, length, 0x22)),
                0);
      ASSERT_EQ(m_sim.Write(m_fd, 0, output, StreamFrame(kEnd, 0x10, uint8_t((cycle + 3) % 64), 2)), 0);
      const std::vector<tGot> got = ReceiveUntil(kEnd);
      ASSERT_FALSE(got.empty());
      ASSERT_EQ(got.back().slot, kEnd);
      uint8_t first = 0, second = 0;
      for (const tGot& frame : got) {
        if (frame.slot != c.slot) continue;
        ASSERT_FALSE(frame.payload.empty());
        uint8_t& channels = frame.payload[0] == 0x11 ? first : second;
        EXPECT_EQ(channels, 0) << "the frame arrives once";
        channels = frame.channels;
      }
      EXPECT_EQ(first, c.firstArrives);
      EXPECT_EQ(second, c.secondArrives);
      const bool collided = c.sameCycle && (c.first & c.second) != 0;
      const uint32_t fault = FaultBits();
      if (collided) {
        EXPECT_NE(fault >> 16 & 0x1F, faultBefore >> 16 & 0x1F) << "a new fault";
        EXPECT_EQ(int32_t(kelvornStatusFamily | (fault >> 21 & 0x3FF) | (fault & 0x80000000u)),
                  kelvornWarnFlexRaySlotCollision);
        EXPECT_TRUE(keltest::waitFor([&] { return (FaultBits("g") ^ peerFaultBefore) >> 16 & 0x1F; }))
            << "a new fault of the peer";
        const uint32_t peerFault = FaultBits("g");
        EXPECT_EQ(int32_t(kelvornStatusFamily | (peerFault >> 21 & 0x3FF) | (peerFault & 0x80000000u)),
                  kelvornWarnFlexRaySlotCollision);
      } else {
        EXPECT_EQ(fault, faultBefore) << "no fault";
      }
    }
  }
}

// A static frame goes out with the cluster's static payload length (32
// bytes here), zeros after what was written; a dynamic one as written.
TEST_F(FlexRayCluster, StaticFramesCarryTheStaticPayloadLength) {
  struct tCase {
    uint32_t slot, written, arrives;
  };
  const tCase cases[] = {{5, 4, 32}, {60, 30, 32}, {6, 32, 32}, {101, 4, 4}};
  Start(m_fd, m_interface);
  const int32_t output = Output(m_fd);
  Hold(false);
  const uint8_t cycle = CycleAhead(8);
  std::vector<uint8_t> frames;
  for (const tCase& c : cases) {
    const std::vector<uint8_t> frame = StreamFrame(c.slot, 0x10, cycle, c.written);
    frames.insert(frames.end(), frame.begin(), frame.end());
  }
  ASSERT_EQ(m_sim.Write(m_fd, 0, output, frames), 0);
  const std::vector<tGot> got = Receive(std::size(cases));
  ASSERT_EQ(got.size(), std::size(cases));
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.slot);
    const auto frame = std::find_if(got.begin(), got.end(), [&](const tGot& g) { return g.slot == c.slot; });
    ASSERT_NE(frame, got.end());
    std::vector<uint8_t> expected(c.arrives, 0);
    std::fill_n(expected.begin(), c.written, 0x5A);
    EXPECT_EQ(frame->payload, expected);
  }
}

// Two ports sending in every cycle: the input of one receives the frames
// of both in the order they were on the bus.
TEST_F(FlexRayCluster, AnInputReceivesTheClusterInTimeOrder) {
  Start(m_fd, m_interface);
  Start(m_peer, m_peerInterface);
  const int32_t output = Output(m_fd), peerOutput = Output(m_peer);
  Hold(true);
  const uint8_t cycle = CycleAhead(8);
  constexpr uint32_t kCycles = 32;
  std::vector<uint8_t> late, early;
  for (uint32_t k = 0; k < kCycles; ++k) {
    const std::vector<uint8_t> own = StreamFrame(50, 0x10, uint8_t((cycle + k) % 64), 8);
    const std::vector<uint8_t> peer = StreamFrame(2, 0x10, uint8_t((cycle + k) % 64), 8);
    late.insert(late.end(), own.begin(), own.end());
    early.insert(early.end(), peer.begin(), peer.end());
  }
  ASSERT_EQ(m_sim.Write(m_fd, 0, output, late), 0);
  ASSERT_EQ(m_sim.Write(m_peer, 0, peerOutput, early), 0);
  const std::vector<tGot> got = Receive(2 * kCycles);
  ASSERT_EQ(got.size(), 2 * kCycles);
  size_t outOfOrder = 0;
  for (size_t i = 1; i < got.size(); ++i) outOfOrder += got[i].stamp < got[i - 1].stamp ? 1 : 0;
  EXPECT_EQ(outOfOrder, 0u);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].slot, i % 2 == 0 ? 2u : 50u) << i;
}

// The frame objects of a static slot (queued and single-point) send with
// the static payload length too: shorter records are padded with zeros,
// longer ones refused before anything goes out.
TEST_F(FlexRayCluster, FrameObjectsOfAStaticSlotCarryTheStaticPayloadLength) {
  struct tCase {
    uint8_t streamType;  // 1 queued, 2 single point
    uint32_t written;
    int32_t status;
  };
  const tCase cases[] = {{1, 4, 0}, {2, 4, 0}, {1, 34, kelvornErrBadArgument}, {2, 34, kelvornErrBadArgument},
                         {1, 32, 0}};
  Start(m_fd, m_interface);
  uint32_t slot = 10;
  for (const tCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.streamType) + ", " + std::to_string(c.written) + " bytes");
    ++slot;
    const uint32_t word = slot << 16 | 1u << 8 | 1u;  // channel A, every cycle
    int32_t output = 0;
    ASSERT_EQ(m_sim.CreateObject(m_fd, 0, 3, c.streamType, {word, 0}, output), 0);
    ASSERT_EQ(m_sim.Simple(m_fd, 3, 0, output), 0);
    ASSERT_EQ(m_sim.Simple(m_fd, 5, 0, output), 0);
    EXPECT_EQ(m_sim.Write(m_fd, 0, output, simtest::Frame(slot, 0x20, std::vector<uint8_t>(c.written, 0x5A))), c.status);
    if (c.status != 0) {
      ASSERT_EQ(m_sim.Simple(m_fd, 6, 0, output), 0);  // stopped: sends nothing more
      continue;
    }
    const std::vector<tGot> got = ReceiveUntil(slot);
    const auto frame = std::find_if(got.begin(), got.end(), [&](const tGot& g) { return g.slot == slot; });
    ASSERT_NE(frame, got.end());
    std::vector<uint8_t> expected(32, 0);
    std::fill_n(expected.begin(), c.written, 0x5A);
    EXPECT_EQ(frame->payload, expected);
    // Nor did a refused record of an earlier case go out.
    for (const tGot& g : got) EXPECT_EQ(g.payload.size(), 32u) << g.slot;
    ASSERT_EQ(m_sim.Simple(m_fd, 6, 0, output), 0);
  }
}

// A stream's frames after one that does not fit wait with it for the next
// cycle and take no minislots of this one: a frame in the last slot a frame
// may start in (304, on channel B) still goes in its cycle. Alone, the port
// lays the cycle out so; in a cluster, its offer leaves them out for all.
struct tHeldCase {
  const char* name;
  bool twoPorts;
  struct tWrite {
    char stream;  // 'f', 'F' (a second of f's port) or 'g'
    uint32_t slot;
    uint8_t channels;
    uint32_t length;
  };
  std::vector<tWrite> writes;
};

void PrintTo(const tHeldCase& c, std::ostream* os) { *os << c.name; }

class FlexRayHeldFrames : public FlexRayCluster, public ::testing::WithParamInterface<tHeldCase> {};

TEST_P(FlexRayHeldFrames, TakeNoMinislots) {
  const tHeldCase& c = GetParam();
  Start(m_fd, m_interface);
  if (c.twoPorts) Start(m_peer, m_peerInterface);
  const int32_t output = Output(m_fd), second = c.twoPorts ? 0 : Output(m_fd);
  const int32_t peerOutput = c.twoPorts ? Output(m_peer) : 0;
  Hold(c.twoPorts);
  const uint64_t first = PortState("f").cyclesPlayed + 16;
  const auto cycle = uint8_t(first % 64);
  for (const tHeldCase::tWrite& w : c.writes) {
    const int fd = w.stream == 'g' ? m_peer : m_fd;
    const int32_t to = w.stream == 'g' ? peerOutput : w.stream == 'F' ? second : output;
    ASSERT_EQ(m_sim.Write(fd, 0, to, StreamFrame(w.slot, uint8_t(w.channels << 4), cycle, w.length, uint8_t(w.slot))), 0);
  }
  struct tWhere {
    uint32_t slot;
    uint32_t cyclesLater;
    uint32_t minislot;  // where it starts, from the first of the dynamic segment
  };
  const tWhere expected[] = {{101, 0, 40}, {102, 0, 85}, {103, 0, 130}, {104, 0, 175},
                             {105, 0, 220}, {106, 1, 45}, {110, 1, 49},  {304, 0, 243}};
  const std::vector<tGot> got = Receive(std::size(expected));
  ASSERT_EQ(got.size(), std::size(expected));
  const kelsim::tFlexRayPort cluster = PortState("f");
  for (const tWhere& where : expected) {
    SCOPED_TRACE(where.slot);
    const auto frame = std::find_if(got.begin(), got.end(), [&](const tGot& g) { return g.slot == where.slot; });
    ASSERT_NE(frame, got.end());
    ASSERT_FALSE(frame->payload.empty());
    EXPECT_EQ(frame->payload.front(), uint8_t(where.slot));
    EXPECT_EQ(frame->cycle, (cycle + where.cyclesLater) % 64);
    const uint64_t cycleStamp = cluster.startStamp + (first + where.cyclesLater) * 50000;
    EXPECT_EQ(frame->stamp - cycleStamp, 30010 + 60 * where.minislot) << "stamps of 100 ns";
  }
}

// Slots 101-106 take channel A's minislots (254 bytes each: five fit), 110
// (channel B) waits behind 106; 304 is alone on channel B.
INSTANTIATE_TEST_SUITE_P(
    StreamsOfOnePortOrACluster, FlexRayHeldFrames,
    ::testing::Values(
        tHeldCase{"OnePort",
                  false,
                  {{'f', 101, 1, 254}, {'f', 102, 1, 254}, {'f', 103, 1, 254}, {'f', 104, 1, 254},
                   {'f', 105, 1, 254}, {'f', 106, 1, 254}, {'f', 110, 2, 2}, {'F', 304, 2, 2}}},
        tHeldCase{"TwoPorts",
                  true,
                  {{'f', 101, 1, 254}, {'g', 102, 1, 254}, {'f', 103, 1, 254}, {'g', 104, 1, 254},
                   {'f', 105, 1, 254}, {'g', 106, 1, 254}, {'g', 110, 2, 2}, {'f', 304, 2, 2}}}),
    [](const ::testing::TestParamInfo<tHeldCase>& info) { return std::string(info.param.name); });

}  // namespace
