// A LIN master port plays its uploaded schedules: each entry's header after
// the previous entry's delay, the slot's frame on every port of the bus.
#include "SimTestSupport.h"

#include "kelvornStatus.h"
#include "support/Wait.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using tEntry = std::array<uint32_t, 3>;

constexpr uint32_t kMasterFlag = 0x02100072;
constexpr uint32_t kFrameTable = 0x0801FFFB;
constexpr uint32_t kSchedule = 0x0801FFF8;
constexpr uint32_t kScheduleState = 0x00130081;
constexpr uint32_t kScheduleMode = 0x00130083;
constexpr uint8_t kLin = 0x40;

// Entry words: type in bits 0-1, number in 2-7, delay (µs) in 8-29.
tEntry Unconditional(uint32_t id, uint32_t delayUs) { return {(id << 2) | (delayUs << 8), 0, 0}; }
uint32_t Descriptor(uint32_t id, uint32_t length) { return id | (length << 8); }

// Upload blocks of one schedule: header, then chunks of at most 32 entries.
std::vector<std::vector<uint32_t>> Blocks(uint32_t index, uint32_t priority, uint32_t runMode,
                                          const std::vector<tEntry>& entries) {
  const uint32_t header = index | (priority << 8) | (runMode << 16);
  const auto total = uint32_t(entries.size());
  if (runMode == 2) return {{header, total}};
  std::vector<std::vector<uint32_t>> blocks;
  for (uint32_t first = 0; first < total; first += 32) {
    const uint32_t count = std::min<uint32_t>(32, total - first);
    std::vector<uint32_t> block{header, (count << 8) | (first << 16) | total};
    for (uint32_t i = first; i < first + count; ++i) block.insert(block.end(), entries[i].begin(), entries[i].end());
    blocks.push_back(block);
  }
  return blocks;
}

struct tSlot {
  uint64_t stamp;
  uint32_t id;
  std::vector<uint8_t> payload;
};

// Board "m" (LIN, ports 0 and 1) and board "s" (port 0) on bus "l"; port 0
// of "m" is the master, every port has an input queue.
class LinScheduleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_board = m_sim.Create("m", "lin", 2);
    const auto other = m_sim.Create("s", "lin", 1);
    m_m = m_sim.Open(m_board);
    m_s = m_sim.Open(other);
    m_sim.Connect("m", 0, "l");
    m_sim.Connect("m", 1, "l");
    m_sim.Connect("s", 0, "l");
    int32_t ico = 0;
    ASSERT_EQ(0, m_sim.StartPort(m_m, 0, m_ico));
    ASSERT_EQ(0, m_sim.StartPort(m_m, 1, ico));
    ASSERT_EQ(0, m_sim.StartPort(m_s, 0, ico));
    ASSERT_EQ(0, m_sim.StartQueue(m_m, 0, 3, {}, 24, 64, m_out));
    ASSERT_EQ(0, m_sim.StartQueue(m_m, 0, 2, {}, 24, 1024, m_in0));
    ASSERT_EQ(0, m_sim.StartQueue(m_m, 1, 2, {}, 24, 1024, m_in1));
    ASSERT_EQ(0, m_sim.StartQueue(m_s, 0, 2, {}, 24, 1024, m_inS));
    ASSERT_EQ(0, Set(kFrameTable, {Descriptor(0x10, 2), Descriptor(0x11, 3), Descriptor(0x20, 1), Descriptor(0x21, 1)}));
  }
  void TearDown() override { Stop(); }

  int32_t Set(uint32_t id, const std::vector<uint32_t>& words, int fd = -1, int32_t handle = 0,
              kelsim::cSimBackend* backend = nullptr) {
    simtest::tRecord in(32), out(8);
    in.Set<int32_t>(0, 0).Set<int32_t>(4, handle ? handle : m_ico).Set<uint8_t>(8, 3).Set<uint32_t>(12, id);
    in.SetAddress(16, words.data()).Set<uint32_t>(24, uint32_t(words.size() * 4));
    EXPECT_EQ(0, simtest::Issue(backend ? *backend : m_sim.Backend(), fd < 0 ? m_m : fd, 7, in, out));
    return out.StatusCode();
  }
  // Makes port 0 of "m" the master: a controller takes its role while it
  // is stopped, so the interface stops for the change and starts again.
  int32_t BecomeMaster() {
    int32_t s = m_sim.Simple(m_m, 9, 0, m_ico);
    if (s == 0) s = Set(kMasterFlag, {1});
    if (s == 0) s = m_sim.Simple(m_m, 5, 0, m_ico);
    return s;
  }
  void Upload(uint32_t index, uint32_t priority, uint32_t runMode, const std::vector<tEntry>& entries) {
    for (const auto& block : Blocks(index, priority, runMode, entries)) ASSERT_EQ(0, Set(kSchedule, block));
  }
  int32_t Select(uint32_t index) { return Set(kScheduleState, {index}); }
  // Stops playing through a null-mode schedule in the last slot.
  void Stop() {
    if (Set(kSchedule, {31u | (2u << 16), 0}) == 0) Select(31);
  }

  std::vector<tSlot> Drain(int fd, int32_t port, int32_t handle) {
    std::vector<tSlot> slots;
    std::vector<uint8_t> buffer(24 * 1024);
    uint32_t bytes = 0, frames = 0;
    EXPECT_EQ(0, m_sim.Read(fd, port, handle, buffer, 1024, bytes, frames));
    for (uint32_t offset = 0; offset + 16 <= bytes;) {
      tSlot slot{};
      std::memcpy(&slot.stamp, buffer.data() + offset, 8);
      std::memcpy(&slot.id, buffer.data() + offset + 8, 4);
      EXPECT_EQ(kLin, buffer[offset + 12]);
      slot.payload.assign(buffer.data() + offset + 16, buffer.data() + offset + 16 + buffer[offset + 15]);
      offset += simtest::FrameSizeOf(buffer.data() + offset);
      slots.push_back(slot);
    }
    return slots;
  }
  // Collects the frames of port 1 of "m" until `count` arrived or the wait timed out.
  std::vector<tSlot> Collect(size_t count, int fd = -1, int32_t port = 1, int32_t handle = 0) {
    return CollectUntil([count](const std::vector<tSlot>& slots) { return slots.size() >= count; }, fd, port, handle);
  }
  // The same until `done` holds for the frames collected.
  std::vector<tSlot> CollectUntil(const std::function<bool(const std::vector<tSlot>&)>& done, int fd = -1,
                                  int32_t port = 1, int32_t handle = 0) {
    std::vector<tSlot> slots;
    const auto end = std::chrono::steady_clock::now() + keltest::kWaitTimeout;
    while (!done(slots) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      auto more = Drain(fd < 0 ? m_m : fd, port, handle ? handle : m_in1);
      slots.insert(slots.end(), more.begin(), more.end());
    }
    return slots;
  }
  // Headers port 0 of "m" has sent, as the board counts them.
  uint64_t HeadersSent() {
    auto state = std::make_unique<kelsim::tBoardState>();
    std::string error;
    EXPECT_TRUE(m_sim.System().ReadState("m", *state, error)) << error;
    return state->lin[0].headersSent;
  }
  // Waits until no player of this process runs: no header goes out until a
  // schedule is played again, and every header sent has been delivered.
  bool PlayersStopped() {
    return keltest::waitFor([&] { return m_sim.Backend().LinPlayersRunning() == 0; });
  }
  static std::vector<uint32_t> Ids(const std::vector<tSlot>& slots) {
    std::vector<uint32_t> ids;
    for (const auto& s : slots) ids.push_back(s.id);
    return ids;
  }

  simtest::cSimFixture m_sim;
  kelsim::tBoardInfo m_board;
  int m_m = -1, m_s = -1;
  int32_t m_ico = 0, m_out = 0, m_in0 = 0, m_in1 = 0, m_inS = 0;
};

// A running port keeps its master or slave role; it takes the role it
// already has, and a new one once stopped.
TEST_F(LinScheduleTest, ARunningPortKeepsItsRole) {
  EXPECT_EQ(kelvornDriverErrLockedWhileRunning, Set(kMasterFlag, {1}));
  EXPECT_EQ(0, Set(kMasterFlag, {0}));
  ASSERT_EQ(0, BecomeMaster());
  EXPECT_EQ(kelvornDriverErrLockedWhileRunning, Set(kMasterFlag, {0}));
  EXPECT_EQ(0, Set(kMasterFlag, {1}));
}

TEST_F(LinScheduleTest, ContinuousScheduleRepeatsItsSlotsOnEveryPortOfTheBus) {
  Upload(0, 255, 0, {Unconditional(0x10, 10000), Unconditional(0x11, 10000)});
  ASSERT_EQ(0, BecomeMaster());
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(0, Select(0));
  const auto slots = Collect(10);
  const double elapsedMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  ASSERT_GE(slots.size(), 10u);
  // Ten slots of 10 ms cannot be over in much less than 90 ms.
  EXPECT_GE(elapsedMs, 80.0);
  for (size_t i = 0; i < slots.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(i % 2 == 0 ? 0x10u : 0x11u, slots[i].id);
    EXPECT_EQ(std::vector<uint8_t>(i % 2 == 0 ? 2 : 3, 0), slots[i].payload) << "described length, no response yet";
    if (i > 0) {
      EXPECT_GE(slots[i].stamp, slots[i - 1].stamp + 50000) << "at least 5 ms apart";
    }
  }
  const auto other = Collect(4, m_s, 0, m_inS);
  const auto own = Collect(4, m_m, 0, m_in0);
  EXPECT_GE(other.size(), 4u) << "the other board on the bus";
  EXPECT_GE(own.size(), 4u) << "the master's own port";
}

TEST_F(LinScheduleTest, FrameWrittenToThePlayingMasterGoesOutInItsSlotOnly) {
  Upload(0, 255, 0, {Unconditional(0x10, 5000), Unconditional(0x11, 5000)});
  ASSERT_EQ(0, BecomeMaster());
  ASSERT_EQ(0, Select(0));
  ASSERT_GE(Collect(2).size(), 2u);
  ASSERT_EQ(0, m_sim.Write(m_m, 0, m_out, simtest::Frame(0x10, kLin, {0xAA, 0xBB})));
  const auto slots = Collect(12);
  ASSERT_GE(slots.size(), 12u);
  size_t tens = 0, elevens = 0;
  bool seen = false;
  for (const auto& s : slots) {
    if (s.id == 0x10) {
      ++tens;
      if (s.payload == std::vector<uint8_t>{0xAA, 0xBB}) seen = true;
      else EXPECT_FALSE(seen) << "the response stays once written";
    } else {
      ++elevens;
      EXPECT_EQ(std::vector<uint8_t>(3, 0), s.payload);
    }
  }
  EXPECT_TRUE(seen);
  EXPECT_LE(tens, elevens + 1) << "no extra frame outside the slots";
}

TEST_F(LinScheduleTest, FrameWrittenBeforeTheScheduleGoesOutAtOnceAndThenInItsSlots) {
  Upload(0, 255, 0, {Unconditional(0x10, 5000)});
  ASSERT_EQ(0, BecomeMaster());
  ASSERT_EQ(0, m_sim.Write(m_m, 0, m_out, simtest::Frame(0x10, kLin, {0x5A, 0xA5})));
  const auto now = Collect(1);
  ASSERT_EQ(1u, now.size()) << "no schedule plays: sent at once";
  EXPECT_EQ((std::vector<uint8_t>{0x5A, 0xA5}), now[0].payload);
  ASSERT_EQ(0, Select(0));
  const auto slots = Collect(3);
  ASSERT_GE(slots.size(), 3u);
  for (const auto& s : slots) EXPECT_EQ((std::vector<uint8_t>{0x5A, 0xA5}), s.payload);
}

TEST_F(LinScheduleTest, ASlaveAnswersTheHeaderOfItsFrameInEverySlot) {
  int32_t slaveOut = 0;
  ASSERT_EQ(0, m_sim.StartQueue(m_s, 0, 3, {}, 24, 8, slaveOut));
  ASSERT_EQ(0, m_sim.Write(m_s, 0, slaveOut, simtest::Frame(0x10, kLin, {0xC1, 0xC2})));
  Upload(0, 255, 0, {Unconditional(0x10, 5000), Unconditional(0x11, 5000)});
  ASSERT_EQ(0, BecomeMaster());
  ASSERT_EQ(0, Select(0));
  const auto slots = Collect(8);
  ASSERT_GE(slots.size(), 8u);
  size_t tens = 0, elevens = 0;
  bool answered = false;
  for (const auto& slot : slots) {
    if (slot.id == 0x10) {
      ++tens;
      // The response counts from when the slave's write reached its port (a
      // loaded machine may play a first slot before that); then it stays.
      if (slot.payload == std::vector<uint8_t>{0xC1, 0xC2}) answered = true;
      else EXPECT_FALSE(answered) << "the slave's response stays once written";
    } else {
      ++elevens;
      EXPECT_EQ(std::vector<uint8_t>(3, 0), slot.payload) << "nobody answers: the described length";
    }
  }
  EXPECT_TRUE(answered) << "the slave never answered its header";
  EXPECT_LE(tens, elevens + 1) << "the slave sends only in the slots";
}

TEST_F(LinScheduleTest, RunOnceScheduleRunsOnceThenReturnsToThePreviousOne) {
  Upload(0, 255, 0, {Unconditional(0x10, 3000)});
  Upload(1, 10, 1, {Unconditional(0x20, 3000), Unconditional(0x21, 3000)});
  ASSERT_EQ(0, BecomeMaster());
  ASSERT_EQ(0, Select(0));
  ASSERT_GE(Collect(3).size(), 3u);
  ASSERT_EQ(0, Select(1));
  // The frames of the first schedule played before the selection came
  // first, however many a loaded machine played meanwhile.
  const auto ids = Ids(CollectUntil([](const std::vector<tSlot>& slots) {
    const std::vector<uint32_t> ids = Ids(slots);
    const auto last = std::find(ids.begin(), ids.end(), 0x21u);
    return last != ids.end() && ids.end() - (last + 1) >= 5;
  }));
  const auto first = std::find(ids.begin(), ids.end(), 0x20u);
  ASSERT_NE(first, ids.end());
  EXPECT_EQ(1, std::count(ids.begin(), ids.end(), 0x20u));
  EXPECT_EQ(1, std::count(ids.begin(), ids.end(), 0x21u));
  ASSERT_NE(first + 1, ids.end());
  EXPECT_EQ(0x21u, *(first + 1));
  EXPECT_TRUE(std::all_of(first + 2, ids.end(), [](uint32_t id) { return id == 0x10; }));
  EXPECT_GE(ids.end() - (first + 2), 5) << "the continuous schedule plays on";
}

TEST_F(LinScheduleTest, RunOnceScheduleAloneEndsAfterOneRun) {
  Upload(1, 10, 1, {Unconditional(0x20, 2000), Unconditional(0x21, 2000)});
  ASSERT_EQ(0, BecomeMaster());
  ASSERT_EQ(0, Set(kScheduleMode, {1}));
  ASSERT_EQ(2u, Collect(2).size());
  ASSERT_TRUE(PlayersStopped());
  EXPECT_EQ(2u, HeadersSent());
  EXPECT_TRUE(Drain(m_m, 1, m_in1).empty());
}

TEST_F(LinScheduleTest, NullScheduleStopsAndOnlyARunningMasterPlays) {
  Upload(0, 255, 0, {Unconditional(0x10, 2000)});
  Upload(2, 0, 2, {Unconditional(0x10, 0), Unconditional(0x10, 0)});
  ASSERT_EQ(0, Select(0));
  ASSERT_TRUE(PlayersStopped());
  EXPECT_EQ(0u, HeadersSent()) << "not a master yet";
  EXPECT_TRUE(Drain(m_m, 1, m_in1).empty()) << "not a master yet";

  // The master role taken while the interface stays stopped: started, the
  // port would play schedule 0 at once.
  ASSERT_EQ(0, m_sim.Simple(m_m, 9, 0, m_ico));
  ASSERT_EQ(0, Set(kMasterFlag, {1}));
  ASSERT_EQ(0, Select(0));
  ASSERT_TRUE(PlayersStopped());
  EXPECT_EQ(0u, HeadersSent()) << "interface not running";
  EXPECT_TRUE(Drain(m_m, 1, m_in1).empty()) << "interface not running";
  ASSERT_EQ(0, m_sim.Simple(m_m, 5, 0, m_ico));
  EXPECT_GE(Collect(3).size(), 3u) << "plays once the interface starts";

  ASSERT_EQ(0, Select(2));
  const uint64_t sentBeforeStop = HeadersSent();
  ASSERT_TRUE(PlayersStopped());
  EXPECT_EQ(sentBeforeStop, HeadersSent()) << "stopped";
}

TEST_F(LinScheduleTest, ChunkedScheduleKeepsItsEntryOrder) {
  std::vector<tEntry> entries;
  std::vector<uint32_t> descriptors;
  for (uint32_t i = 0; i < 40; ++i) {
    entries.push_back(Unconditional(i, 1000));
    descriptors.push_back(Descriptor(i, 1));
  }
  ASSERT_EQ(0, Set(kFrameTable, descriptors));
  Upload(0, 255, 0, entries);
  ASSERT_EQ(0, BecomeMaster());
  ASSERT_EQ(0, Select(0));
  const auto ids = Ids(Collect(45));
  ASSERT_GE(ids.size(), 45u);
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(i % 40, ids[i]) << i;
}

TEST_F(LinScheduleTest, BadUploadsAndSelectionsAreRefused) {
  const uint32_t header = 0 | (255u << 8);
  const struct {
    const char* what;
    uint32_t id;
    std::vector<uint32_t> words;
  } cases[] = {
      {"block without entry word", kSchedule, {header}},
      {"entries beyond the total", kSchedule, {header, (2u << 8) | 1u, 1, 0, 0, 2, 0, 0}},
      {"fewer words than entries", kSchedule, {header, (2u << 8) | 2u, 1, 0, 0}},
      {"no entries", kSchedule, {header, 0}},
      {"chunk out of order", kSchedule, {header, (1u << 8) | (5u << 16) | 40u, 1, 0, 0}},
      {"null block with entries", kSchedule, {header | (2u << 16), 1, 7}},
      {"never uploaded", kScheduleState, {3}},
      {"index beyond the table", kScheduleState, {0xFFFFFFFF}},
  };
  for (const auto& c : cases) EXPECT_EQ(kelvornErrBadArgument, Set(c.id, c.words)) << c.what;

  // A schedule beyond what the board keeps is taken but cannot play.
  EXPECT_EQ(0, Set(kSchedule, {header | 200u, (1u << 8) | 1u, 1, 0, 0}));
  EXPECT_EQ(kelvornErrBadArgument, Select(200));

  // Half a schedule cannot play.
  std::vector<uint32_t> half{header | 4u, (32u << 8) | 40u};
  half.resize(2 + 32 * 3, 1u << 8);
  ASSERT_EQ(0, Set(kSchedule, half));
  EXPECT_EQ(kelvornErrBadArgument, Select(4));

  // Schedules go with the port's last interface object.
  Upload(0, 255, 0, {Unconditional(0x10, 1000)});
  ASSERT_EQ(0, m_sim.Simple(m_m, 2, 0, m_ico));
  ASSERT_EQ(0, m_sim.CreateObject(m_m, 0, 1, 0, {}, m_ico));
  EXPECT_EQ(kelvornErrBadArgument, Select(0));
}

TEST_F(LinScheduleTest, AnotherProcessSelectingTakesOverWithoutDoubleHeaders) {
  Upload(0, 255, 0, {Unconditional(0x10, 10000)});
  ASSERT_EQ(0, BecomeMaster());
  ASSERT_EQ(0, Select(0));
  ASSERT_GE(Collect(1).size(), 1u);
  {
    kelsim::cSimBackend other;
    const int fd = other.Open(m_board.nodePath.c_str(), 2);
    ASSERT_GE(fd, 0);
    simtest::tRecord in(36), out(16);
    in.Set<int32_t>(0, 0).Set<int32_t>(4, -2).Set<uint8_t>(8, 3).Set<uint8_t>(9, 1).Set<uint32_t>(32, 4);
    ASSERT_EQ(0, simtest::Issue(other, fd, 1, in, out));
    ASSERT_EQ(0, out.StatusCode());
    const int32_t ico = out.Get<int32_t>(0);
    ASSERT_EQ(0, Set(kScheduleState, {0}, fd, ico, &other));
    Drain(m_m, 1, m_in1);
    // One player only: consecutive headers keep the entry's 10 ms apart
    // (time stamps in 100 ns; 1 ms slack for the clocks).
    const auto slots = Collect(4);
    ASSERT_GE(slots.size(), 4u);
    for (size_t i = 1; i < slots.size(); ++i)
      EXPECT_GE(slots[i].stamp - slots[i - 1].stamp, 90000u) << "headers " << i - 1 << " and " << i;
    Stop();
  }
  // The player of the closed backend is gone; this one plays again on request.
  ASSERT_EQ(0, Select(0));
  EXPECT_GE(Collect(2).size(), 2u);
}

// The program that selected the schedule is killed while this one keeps
// the port open: the headers go on, without another selection, found by
// reads of the master's board or of another board of the bus.
TEST_F(LinScheduleTest, ASchedulePlaysOnWhenTheProgramThatSelectedItIsKilled) {
  Upload(0, 255, 0, {Unconditional(0x10, 5000)});
  ASSERT_EQ(0, BecomeMaster());
  const struct {
    const char* what;
    int fd;
    int32_t port;
    int32_t handle;
  } readers[] = {{"reads of the master's board", m_m, 1, m_in1}, {"reads of another board", m_s, 0, m_inS}};
  for (const auto& reader : readers) {
    SCOPED_TRACE(reader.what);
    int selected[2];
    ASSERT_EQ(0, ::pipe(selected));
    const pid_t selector = ::fork();
    if (selector == 0) {
      kelsim::cSimBackend other;  // that program's own
      const int fd = other.Open(m_board.nodePath.c_str(), 2);
      simtest::tRecord in(36), out(16);
      in.Set<int32_t>(0, 0).Set<int32_t>(4, -2).Set<uint8_t>(8, 3).Set<uint8_t>(9, 1).Set<uint32_t>(32, 4);
      if (fd < 0 || simtest::Issue(other, fd, 1, in, out) != 0 || out.StatusCode() != 0) ::_exit(2);
      if (Set(kScheduleState, {0}, fd, out.Get<int32_t>(0), &other) != 0) ::_exit(3);
      if (::write(selected[1], "s", 1) != 1) ::_exit(4);
      for (;;) ::pause();
    }
    ::close(selected[1]);
    ASSERT_GT(selector, 0);
    char byte = 0;
    const bool done = ::read(selected[0], &byte, 1) == 1;
    ::close(selected[0]);
    const bool played = done && Collect(2, reader.fd, reader.port, reader.handle).size() >= 2;
    ::kill(selector, SIGKILL);
    ASSERT_EQ(selector, ::waitpid(selector, nullptr, 0));
    ASSERT_TRUE(done) << "the selection in the other program";
    ASSERT_TRUE(played) << "headers of the other program's player";
    Drain(reader.fd, reader.port, reader.handle);
    EXPECT_GE(Collect(4, reader.fd, reader.port, reader.handle).size(), 4u) << "headers after the kill";
  }
}

}  // namespace
