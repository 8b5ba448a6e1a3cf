// Frames written on one port arrive, time-stamped, on the other ports of its
// virtual bus, in the raw frame record layout.
#include "SimTestSupport.h"

#include "kelvornStatus.h"
#include "simulation/kerneldriver/SimBusTime.h"
#include "simulation/kerneldriver/SimFrames.h"
#include "simulation/kerneldriver/SimLinPlayer.h"
#include "simulation/kerneldriver/SimRequests.h"
#include "support/Wait.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>

namespace {

uint64_t Now100ns() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return 116444736000000000ull + uint64_t(ts.tv_sec) * 10000000ull + uint64_t(ts.tv_nsec) / 100;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> frames) {
  std::vector<uint8_t> out;
  for (const auto& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

// Boards A (ports 0, 1) and B (port 0); A0, A1 and B0 on bus "x".
class BusDeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto a = m_boardA = m_sim.Create("a", "can", 2);
    const auto b = m_sim.Create("b", "can", 2);
    m_a = m_sim.Open(a);
    m_b = m_sim.Open(b);
    m_sim.Connect("a", 0, "x");
    m_sim.Connect("a", 1, "x");
    m_sim.Connect("b", 0, "x");
    int32_t ico = 0;
    ASSERT_EQ(0, m_sim.StartPort(m_a, 0, ico));
    ASSERT_EQ(0, m_sim.StartPort(m_a, 1, ico));
    ASSERT_EQ(0, m_sim.StartPort(m_b, 0, m_icoB0));
    ASSERT_EQ(0, m_sim.StartPort(m_b, 1, ico));
    ASSERT_EQ(0, m_sim.StartQueue(m_a, 0, 3, {}, 24, 64, m_out));
    ASSERT_EQ(0, m_sim.StartQueue(m_a, 0, 2, {}, 24, 64, m_inA0));
    ASSERT_EQ(0, m_sim.StartQueue(m_a, 1, 2, {}, 24, 64, m_inA1));
    ASSERT_EQ(0, m_sim.StartQueue(m_b, 0, 2, {}, 24, 64, m_inB0));
    ASSERT_EQ(0, m_sim.StartQueue(m_b, 1, 2, {}, 24, 64, m_inB1));
  }
  std::vector<uint8_t> ReadAll(int fd, int32_t port, int32_t handle, int32_t* status = nullptr) {
    std::vector<uint8_t> buffer(4096);
    uint32_t bytes = 0, frames = 0;
    const int32_t s = m_sim.Read(fd, port, handle, buffer, 1000, bytes, frames);
    if (status) *status = s;
    else EXPECT_EQ(0, s);
    buffer.resize(bytes);
    return buffer;
  }

  // Reads until `size` bytes came (frames take their time on the bus).
  std::vector<uint8_t> ReadSize(int fd, int32_t port, int32_t handle, size_t size) {
    std::vector<uint8_t> got;
    keltest::waitFor([&] {
      const auto more = ReadAll(fd, port, handle);
      got.insert(got.end(), more.begin(), more.end());
      return got.size() >= size;
    });
    return got;
  }

  simtest::cSimFixture m_sim;
  kelsim::tBoardInfo m_boardA;
  int m_a = -1, m_b = -1;
  int32_t m_icoB0 = 0, m_out = 0, m_inA0 = 0, m_inA1 = 0, m_inB0 = 0, m_inB1 = 0;
};

TEST_F(BusDeliveryTest, FrameReachesTheOtherPortsOfTheBusTimeStamped) {
  const auto frame = simtest::Frame(0x20000123, 0x10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  const uint64_t before = Now100ns();
  ASSERT_EQ(0, m_sim.Write(m_a, 0, m_out, frame));
  struct {
    const char* port;
    int fd;
    int32_t port_index, handle;
    bool receives;
  } receivers[] = {{"A1 (same board)", m_a, 1, m_inA1, true},
                   {"B0 (other board)", m_b, 0, m_inB0, true},
                   {"A0 (the sender)", m_a, 0, m_inA0, false},
                   {"B1 (not on the bus)", m_b, 1, m_inB1, false}};
  for (const auto& r : receivers) {
    SCOPED_TRACE(r.port);
    if (!r.receives) {
      // Read after the receivers got the frame: it was delivered.
      EXPECT_TRUE(ReadAll(r.fd, r.port_index, r.handle).empty());
      continue;
    }
    const auto got = ReadSize(r.fd, r.port_index, r.handle, frame.size());
    const uint64_t arrived = Now100ns();
    ASSERT_EQ(frame.size(), got.size());
    EXPECT_EQ(0, std::memcmp(got.data() + 8, frame.data() + 8, frame.size() - 8)) << "header and payload unchanged";
    uint64_t stamp = 0;
    std::memcpy(&stamp, got.data(), 8);
    // 171 bits at 500 kbit/s: the last bit passed 342 us after the write at the earliest.
    EXPECT_GE(stamp, before + 3420);
    EXPECT_LE(stamp, arrived);
  }
}

// Stands in for the bus of a transmit player: keeps what the player sends,
// and calls `onFirstSend` (on the player's thread) when the first batch
// goes out. A write through the board with this router makes the player
// take the port again, as the driver's write does.
class cRecordingRouter final : public kelsim::iFrameRouter {
 public:
  std::function<void()> onFirstSend;
  std::shared_ptr<kelsim::cMappedNode> node;
  kelsim::cLinPlayers* players = nullptr;

  void Transmit(const kelsim::cMappedNode&, uint32_t, const uint8_t* frames, uint32_t size) override {
    bool first = false;
    {
      std::lock_guard lock(m_mutex);
      first = m_sent.empty();
      m_sent.insert(m_sent.end(), frames, frames + size);
    }
    if (first && onFirstSend) onFirstSend();
  }
  void PlayTransmit(const kelsim::cMappedNode&, uint32_t port) override { players->Play(node, port); }
  size_t SentBytes() {
    std::lock_guard lock(m_mutex);
    return m_sent.size();
  }

 private:
  std::mutex m_mutex;
  std::vector<uint8_t> m_sent;
};

// The board's write request, issued with `router`; returns its status code.
int32_t WriteThrough(kelsim::cMappedNode& node, kelsim::iFrameRouter& router, int32_t port, int32_t handle,
                     const std::vector<uint8_t>& frames) {
  simtest::tRecord in = simtest::WriteRecord(port, handle, frames), out(8);
  kelsim::tRecordIn request{in.Data(), uint32_t(in.Size())};
  kelsim::tRecordOut answer{out.Data(), uint32_t(out.Size())};
  EXPECT_EQ(0, kelsim::cSimBoard(node).Request(17, request, answer, &router));
  return out.StatusCode();
}

TEST_F(BusDeliveryTest, AFrameWrittenWhileThePlayerSendsTheLastOneStillGoesOut) {
  // The second frame is written while the player hands the first to the
  // bus, and is due by the time the player looks at the queue again.
  const auto first = simtest::Frame(0x100, 0x00, {1, 2, 3, 4, 5, 6, 7, 8});
  const auto second = simtest::Frame(0x101, 0x00, {9, 10, 11, 12, 13, 14, 15, 16});
  cRecordingRouter router;
  kelsim::cLinPlayers players(router, kelsim::cLinPlayers::eKind::kTransmit);
  router.node = kelsim::cMappedNode::Open(m_boardA.nodePath);
  ASSERT_TRUE(router.node);
  router.players = &players;
  const uint64_t secondWireNs =
      kelsim::WireTimeNs(second.data(), {kelsim::kDefaultCanBitRate, kelsim::kDefaultCanFdDataBitRate});
  router.onFirstSend = [&] {
    EXPECT_EQ(0, WriteThrough(*router.node, router, 0, m_out, second));
    const uint64_t due = kelsim::MonotonicNs() + secondWireNs;
    while (kelsim::MonotonicNs() < due) std::this_thread::yield();
  };
  ASSERT_EQ(0, WriteThrough(*router.node, router, 0, m_out, first));
  EXPECT_TRUE(keltest::waitFor([&] { return router.SentBytes() == first.size() + second.size(); }))
      << router.SentBytes() << " bytes sent";
  players.Stop();
}

// Stands in for the bus of a transmit player in a program that is killed
// while it hands its first batch to the bus: it delivers the batch to the
// ports in `reached` only, then the program ends.
class cDyingRouter final : public kelsim::iFrameRouter {
 public:
  std::shared_ptr<kelsim::cMappedNode> node;
  kelsim::cLinPlayers* players = nullptr;
  std::vector<std::pair<std::shared_ptr<kelsim::cMappedNode>, uint32_t>> reached;

  void Transmit(const kelsim::cMappedNode& source, uint32_t port, const uint8_t* frames, uint32_t size) override {
    TransmitBatch(source, port, frames, size, kelsim::tBatch{});
  }
  void TransmitBatch(const kelsim::cMappedNode&, uint32_t, const uint8_t* frames, uint32_t size,
                     const kelsim::tBatch& batch) override {
    for (const auto& [target, port] : reached) kelsim::cSimBoard(*target).Receive(port, frames, size, batch);
    ::_exit(0);
  }
  void PlayTransmit(const kelsim::cMappedNode&, uint32_t port) override { players->Play(node, port); }
};

// Starts another program that writes `frames` on port A0 once a byte comes
// through `go` (at once when -1) and is killed while its transmit player
// hands them to the bus, after the ports of `reachedA1` took them.
pid_t StartKilledWriter(const std::string& nodePath, int32_t output, const std::vector<uint8_t>& frames,
                        bool reachedA1, int go = -1) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  char byte = 0;
  if (go >= 0 && ::read(go, &byte, 1) != 1) ::_exit(3);
  cDyingRouter router;
  kelsim::cLinPlayers players(router, kelsim::cLinPlayers::eKind::kTransmit);
  router.node = kelsim::cMappedNode::Open(nodePath);
  router.players = &players;
  if (reachedA1) router.reached.emplace_back(router.node, 1);
  simtest::tRecord in = simtest::WriteRecord(0, output, frames), out(8);
  kelsim::tRecordIn request{in.Data(), uint32_t(in.Size())};
  kelsim::tRecordOut answer{out.Data(), uint32_t(out.Size())};
  if (!router.node || kelsim::cSimBoard(*router.node).Request(17, request, answer, &router) != 0 ||
      out.StatusCode() != 0)
    ::_exit(2);
  for (;;) ::pause();  // the player ends the program
}

// Another program writes frames on port A0 and is killed while its transmit
// player hands them to the bus, before any port got them or after A1 did:
// the frames still reach every port of the bus, once, without this program
// writing again, whichever board the reader asks first (a reader of board B
// alone makes no request of board A).
TEST_F(BusDeliveryTest, FramesAProgramKilledWhileHandingThemOnHadInHandArriveOnce) {
  const auto frames = Join({simtest::Frame(0x100, 0x00, {1, 2, 3, 4, 5, 6, 7, 8}),
                            simtest::Frame(0x101, 0x00, {9, 10, 11, 12, 13, 14, 15, 16})});
  struct {
    const char* what;
    bool reachedA1;
    bool boardBFirst;
  } cases[] = {
      {"killed before any port took them, A read first", false, false},
      {"killed after A1 took them, A read first", true, false},
      {"killed before any port took them, only B read", false, true},
      {"killed after A1 took them, only B read", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t child = StartKilledWriter(m_boardA.nodePath, m_out, frames, c.reachedA1);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write in the killed program";
    // Reads only.
    if (c.boardBFirst) {
      EXPECT_EQ(frames.size(), ReadSize(m_b, 0, m_inB0, frames.size()).size()) << "B0";
    }
    EXPECT_EQ(frames.size(), ReadSize(m_a, 1, m_inA1, frames.size()).size()) << "A1";
    if (!c.boardBFirst) {
      EXPECT_EQ(frames.size(), ReadSize(m_b, 0, m_inB0, frames.size()).size()) << "B0";
    }
    // A frame written after them comes after anything sent twice.
    const auto last = simtest::Frame(0x102, 0x00, {7});
    ASSERT_EQ(0, m_sim.Write(m_a, 0, m_out, last));
    EXPECT_EQ(last.size(), ReadSize(m_b, 0, m_inB0, last.size()).size()) << "B0: nothing twice";
    EXPECT_EQ(last.size(), ReadSize(m_a, 1, m_inA1, last.size()).size()) << "A1: nothing twice";
  }
}

// A reader of board B already blocked without time-out when the program
// holding frames of board A is killed: its wait ends with them, though no
// program asks anything of either board afterwards.
TEST_F(BusDeliveryTest, AReaderBlockedOnAnotherBoardGetsAKilledProgramsFrames) {
  const auto frames = simtest::Frame(0x100, 0x00, {1, 2, 3, 4, 5, 6, 7, 8});
  uint16_t received = 0;
  ASSERT_EQ(0, m_sim.CreateEvent(m_b, 0, m_icoB0, 0x8003, received));
  auto requestsOfB = [&] {
    auto state = std::make_unique<kelsim::tBoardState>();
    std::string error;
    return m_sim.System().ReadState("b", *state, error) ? state->counters.requests : 0u;
  };
  int go[2] = {-1, -1};
  ASSERT_EQ(0, ::pipe(go));
  const pid_t child = StartKilledWriter(m_boardA.nodePath, m_out, frames, false, go[0]);
  ::close(go[0]);
  ASSERT_GT(child, 0);
  const auto before = requestsOfB();
  std::atomic<int32_t> woke{1};
  std::thread reader([&] { woke = m_sim.WaitEvent(m_b, 0, received, 0xFFFFFFFF); });
  // Its request looked for frames in hand as it began; now the writer goes.
  EXPECT_TRUE(keltest::waitFor([&] { return requestsOfB() > before; }));
  EXPECT_EQ(1, ::write(go[1], "g", 1));
  ::close(go[1]);
  int status = 0;
  EXPECT_EQ(child, ::waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write in the killed program";
  const bool ended = keltest::waitFor([&] { return woke.load() != 1; });
  EXPECT_TRUE(ended) << "the blocked reader never got the frames";
  if (!ended) {
    simtest::tRecord in(8), out(8);
    in.Set<int32_t>(0, 0).Set<uint16_t>(4, received);
    EXPECT_EQ(0, simtest::Issue(m_sim.Backend(), m_b, 11, in, out));
  }
  reader.join();
  EXPECT_EQ(0, woke.load());
  EXPECT_EQ(frames.size(), ReadSize(m_b, 0, m_inB0, frames.size()).size()) << "B0";
}

// Another program writes frames on this program's output of port A0 while
// the bus is held: its transmit player then plays the port, and it is
// killed there. The frames still leave once the bus runs, without another
// write: found by this program's reads of board B, or by its wait on board
// B begun before the kill.
TEST_F(BusDeliveryTest, FramesOfAPortWhosePlayersProgramWasKilledStillLeave) {
  const auto frames = Join({simtest::Frame(0x100, 0x00, {1, 2, 3, 4, 5, 6, 7, 8}),
                            simtest::Frame(0x101, 0x00, {9, 10, 11, 12, 13, 14, 15, 16})});
  uint16_t received = 0;
  ASSERT_EQ(0, m_sim.CreateEvent(m_b, 0, m_icoB0, 0x8003, received));
  auto requestsOfB = [&] {
    auto state = std::make_unique<kelsim::tBoardState>();
    std::string error;
    return m_sim.System().ReadState("b", *state, error) ? state->counters.requests : 0u;
  };
  auto hold = [&](bool held) {
    kelsim::tFaultParams pause;
    pause.transmitPaused = held;
    std::string error;
    EXPECT_TRUE(m_sim.System().SetFaults("a", pause, error)) << error;
  };
  for (const bool waitBefore : {false, true}) {
    SCOPED_TRACE(waitBefore ? "a wait on board B begun before the kill" : "reads of board B after the kill");
    hold(true);
    int written[2];
    ASSERT_EQ(0, ::pipe(written));
    const pid_t writer = ::fork();
    if (writer == 0) {
      kelsim::cSimBackend backend;  // that program's own
      const int fd = backend.Open(m_boardA.nodePath.c_str(), 2);
      simtest::tRecord in = simtest::WriteRecord(0, m_out, frames), out(8);
      if (fd < 0 || simtest::Issue(backend, fd, 17, in, out) != 0 || out.StatusCode() != 0) ::_exit(2);
      if (::write(written[1], "w", 1) != 1) ::_exit(3);
      for (;;) ::pause();
    }
    ::close(written[1]);
    ASSERT_GT(writer, 0);
    char byte = 0;
    const bool wrote = ::read(written[0], &byte, 1) == 1;
    ::close(written[0]);
    std::atomic<int32_t> woke{1};
    std::thread waiter;
    if (wrote && waitBefore) {
      const auto before = requestsOfB();
      waiter = std::thread([&] { woke = m_sim.WaitEvent(m_b, 0, received, 0xFFFFFFFF); });
      EXPECT_TRUE(keltest::waitFor([&] { return requestsOfB() > before; }));
    }
    ::kill(writer, SIGKILL);
    ASSERT_EQ(writer, ::waitpid(writer, nullptr, 0));
    ASSERT_TRUE(wrote) << "the write in the other program";
    hold(false);
    if (waiter.joinable()) {
      const bool ended = keltest::waitFor([&] { return woke.load() != 1; });
      EXPECT_TRUE(ended) << "the blocked wait never got the frames";
      if (!ended) {
        simtest::tRecord in(8), out(8);
        in.Set<int32_t>(0, 0).Set<uint16_t>(4, received);
        EXPECT_EQ(0, simtest::Issue(m_sim.Backend(), m_b, 11, in, out));
      }
      waiter.join();
      EXPECT_EQ(0, woke.load());
    }
    EXPECT_EQ(frames.size(), ReadSize(m_b, 0, m_inB0, frames.size()).size()) << "B0";
    EXPECT_EQ(frames.size(), ReadSize(m_a, 1, m_inA1, frames.size()).size()) << "A1";
  }
}

// Stamps say when a frame's last bit passed: back to back, two never come
// closer than the second one's time on the wire.
TEST_F(BusDeliveryTest, BackToBackStampsAreAtLeastAWireTimeApart) {
  constexpr uint32_t kFrames = 1000;
  const auto frame = simtest::Frame(0x123, 0x18, std::vector<uint8_t>(64, 0x55));
  const uint64_t wire100ns =
      kelsim::WireTimeNs(frame.data(), {kelsim::kDefaultCanBitRate, kelsim::kDefaultCanFdDataBitRate}) / 100;
  int32_t out = 0, in = 0;
  ASSERT_EQ(0, m_sim.StartQueue(m_a, 1, 3, {}, 80, kFrames, out));
  ASSERT_EQ(0, m_sim.StartQueue(m_b, 0, 2, {}, 80, kFrames, in));
  std::vector<uint8_t> frames;
  for (uint32_t i = 0; i < kFrames; ++i) frames.insert(frames.end(), frame.begin(), frame.end());
  ASSERT_EQ(0, m_sim.Write(m_a, 1, out, frames));
  std::vector<uint8_t> got;
  std::vector<uint8_t> buffer(16384);
  keltest::waitFor(
      [&] {
        uint32_t bytes = 0, count = 0;
        EXPECT_EQ(0, m_sim.Read(m_b, 0, in, buffer, 1000, bytes, count));
        got.insert(got.end(), buffer.begin(), buffer.begin() + bytes);
        return got.size() >= frames.size();
      },
      std::chrono::seconds(10));
  ASSERT_EQ(got.size(), frames.size());
  uint32_t closer = 0;
  for (size_t at = frame.size(); at < got.size(); at += frame.size()) {
    uint64_t previous = 0, stamp = 0;
    std::memcpy(&previous, got.data() + at - frame.size(), 8);
    std::memcpy(&stamp, got.data() + at, 8);
    if (stamp - previous < wire100ns) ++closer;
  }
  EXPECT_EQ(closer, 0u) << "of " << kFrames << " frames of " << wire100ns << " x 100 ns";
}

TEST_F(BusDeliveryTest, FrameSizesFollowTheRecordRule) {
  // Payload 0 takes 24 bytes, 9 takes 32, 64 takes 80; J1939 frames carry
  // bits 8-10 of the length in the info byte.
  std::vector<uint8_t> j1939 = simtest::Frame(0x18FEF100, 0xC0, std::vector<uint8_t>(0x2C, 7));
  j1939[14] = 2;  // length 0x22C = 556 -> 16 + 560 bytes
  j1939.resize(16 + 560, 7);
  const auto frames = Join({simtest::Frame(1, 0, {}), simtest::Frame(2, 0x10, std::vector<uint8_t>(9, 1)),
                            simtest::Frame(3, 0x18, std::vector<uint8_t>(64, 2)), j1939});
  ASSERT_EQ(24u + 32u + 80u + 576u, frames.size());
  ASSERT_EQ(0, m_sim.Write(m_a, 0, m_out, frames));
  const auto got = ReadSize(m_a, 1, m_inA1, frames.size());
  ASSERT_EQ(frames.size(), got.size());
  const size_t starts[] = {0, 24, 56, 136, 712};
  for (size_t i = 0; i + 1 < std::size(starts); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(0, std::memcmp(got.data() + starts[i] + 8, frames.data() + starts[i] + 8, starts[i + 1] - starts[i] - 8));
  }
}

TEST_F(BusDeliveryTest, FramesWaitInAStoppedOutputAndLeaveWhenItStarts) {
  ASSERT_EQ(0, m_sim.Simple(m_a, 6, 0, m_out));
  const auto frames = Join({simtest::Frame(5, 0, {1}), simtest::Frame(6, 0, {2})});
  ASSERT_EQ(0, m_sim.Write(m_a, 0, m_out, frames));
  uint32_t pending = 0, free = 0;
  ASSERT_EQ(0, m_sim.GetU32(m_a, 0, m_out, 0x00E40007, pending));
  ASSERT_EQ(0, m_sim.GetU32(m_a, 0, m_out, 0x00E40008, free));
  EXPECT_EQ(48u, pending);
  EXPECT_EQ(64u * 24u - 48u, free);
  EXPECT_TRUE(ReadAll(m_b, 0, m_inB0).empty());
  ASSERT_EQ(0, m_sim.Simple(m_a, 5, 0, m_out));
  EXPECT_EQ(48u, ReadSize(m_b, 0, m_inB0, 48).size());
  ASSERT_EQ(0, m_sim.GetU32(m_a, 0, m_out, 0x00E40007, pending));
  EXPECT_EQ(0u, pending);
}

// A board whose transmit is paused keeps its output frames queued while
// other boards' frames go round; they leave once the pause ends.
TEST_F(BusDeliveryTest, APausedTransmitHoldsTheFramesUntilItEnds) {
  kelsim::tFaultParams pause;
  pause.transmitPaused = true;
  std::string error;
  ASSERT_TRUE(m_sim.System().SetFaults("a", pause, error)) << error;
  ASSERT_EQ(0, m_sim.Write(m_a, 0, m_out, simtest::Frame(0x100, 0, {1})));
  int32_t outB0 = 0;
  ASSERT_EQ(0, m_sim.StartQueue(m_b, 0, 3, {}, 24, 8, outB0));
  ASSERT_EQ(0, m_sim.Write(m_b, 0, outB0, simtest::Frame(0x200, 0, {2})));
  const auto passed = ReadSize(m_a, 1, m_inA1, 24);
  ASSERT_EQ(24u, passed.size());
  uint32_t identifier = 0;
  std::memcpy(&identifier, passed.data() + 8, sizeof identifier);
  EXPECT_EQ(0x200u, identifier);
  uint32_t pending = 0;
  ASSERT_EQ(0, m_sim.GetU32(m_a, 0, m_out, 0x00E40007, pending));
  EXPECT_EQ(24u, pending) << "held in its queue";

  pause.transmitPaused = false;
  ASSERT_TRUE(m_sim.System().SetFaults("a", pause, error)) << error;
  const auto released = ReadSize(m_b, 0, m_inB0, 24);
  ASSERT_EQ(24u, released.size());
  std::memcpy(&identifier, released.data() + 8, sizeof identifier);
  EXPECT_EQ(0x100u, identifier);
}

TEST_F(BusDeliveryTest, AStoppedInterfaceNeitherSendsNorReceives) {
  ASSERT_EQ(0, m_sim.Simple(m_b, 9, 0, m_icoB0, 0));  // B0's interface stops
  ASSERT_EQ(0, m_sim.Write(m_a, 0, m_out, simtest::Frame(7, 0, {})));
  EXPECT_EQ(24u, ReadSize(m_a, 1, m_inA1, 24).size());
  EXPECT_TRUE(ReadAll(m_b, 0, m_inB0).empty());
  // A stopped sender's interface holds the frames until it runs again.
  int32_t outB0 = 0;
  ASSERT_EQ(0, m_sim.StartQueue(m_b, 0, 3, {}, 24, 8, outB0));
  ASSERT_EQ(0, m_sim.Write(m_b, 0, outB0, simtest::Frame(8, 0, {})));
  EXPECT_TRUE(ReadAll(m_a, 1, m_inA1).empty());
  ASSERT_EQ(0, m_sim.Simple(m_b, 5, 0, m_icoB0));
  EXPECT_EQ(24u, ReadSize(m_a, 1, m_inA1, 24).size());
}

TEST_F(BusDeliveryTest, FrameObjectsReceiveOnlyTheirIdentifier) {
  int32_t only100 = 0, onlyExtended = 0;
  ASSERT_EQ(0, m_sim.StartQueue(m_b, 0, 2, {0x100, 0, 0}, 24, 8, only100));
  ASSERT_EQ(0, m_sim.StartQueue(m_b, 0, 5, {0x20000100, 0, 0}, 24, 8, onlyExtended));
  ASSERT_EQ(0, m_sim.Write(m_a, 0, m_out,
                           Join({simtest::Frame(0x100, 0, {1}), simtest::Frame(0x101, 0, {2}),
                                 simtest::Frame(0x20000100, 0, {3})})));
  EXPECT_EQ(72u, ReadSize(m_b, 0, m_inB0, 72).size()) << "a stream object takes every frame";
  const auto standard = ReadAll(m_b, 0, only100);
  ASSERT_EQ(24u, standard.size());
  EXPECT_EQ(1, standard[16]);
  const auto extended = ReadAll(m_b, 0, onlyExtended);
  ASSERT_EQ(24u, extended.size());
  EXPECT_EQ(3, extended[16]);
}

// Word 1 0x80000000 | byte order << 28 | bits << 8 | start bit, word 2 the
// multiplexer value: the object takes only frames of that subframe.
TEST_F(BusDeliveryTest, SubframeObjectsReceiveOnlyTheirMultiplexerValue) {
  struct tCase {
    const char* what;
    std::vector<uint32_t> address;
    std::vector<uint8_t> received;  // first payload bytes, in order
  };
  const std::vector<tCase> cases = {
      {"no filter", {0x100, 0, 0}, {0x01, 0x12, 0x21, 0x02}},
      {"mode-signal object", {0x100, 0xE0000000u | 4u << 8, 0}, {0x01, 0x12, 0x21, 0x02}},
      {"low nibble 1", {0x100, 0x80000000u | 4u << 8, 1}, {0x01, 0x21}},
      {"low nibble 2", {0x100, 0x80000000u | 4u << 8, 2}, {0x12, 0x02}},
      {"high nibble 1", {0x100, 0x80000000u | 4u << 8 | 4u, 1}, {0x12}},
      {"J1939 layout: 12 bits", {0x100, 0x80000000u | 12u << 16, 0x221}, {0x21}},
      {"big-endian field passes", {0x100, 0x90000000u | 4u << 8, 1}, {0x01, 0x12, 0x21, 0x02}},
      {"field beyond the payload", {0x100, 0x80000000u | 8u << 8 | 8u, 0}, {}},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t object = 0;
    ASSERT_EQ(0, m_sim.StartQueue(m_b, 0, 2, c.address, 24, 8, object));
    ASSERT_EQ(0, m_sim.Write(m_a, 0, m_out,
                             Join({simtest::Frame(0x100, 0, {0x01}), simtest::Frame(0x100, 0, {0x12}),
                                   simtest::Frame(0x100, 0, {0x21, 0x02}), simtest::Frame(0x100, 0, {0x02})})));
    ASSERT_EQ(96u, ReadSize(m_b, 0, m_inB0, 96).size()) << "all four delivered";
    const auto frames = ReadAll(m_b, 0, object);
    std::vector<uint8_t> received;
    for (size_t offset = 0; offset + 24 <= frames.size(); offset += 24) received.push_back(frames[offset + 16]);
    EXPECT_EQ(received, c.received);
  }
}

TEST_F(BusDeliveryTest, ReadsCopyWholeFramesWithinBufferAndFrameLimit) {
  ASSERT_EQ(0, m_sim.Write(m_a, 0, m_out,
                           Join({simtest::Frame(1, 0, {1}), simtest::Frame(2, 0, std::vector<uint8_t>(9, 2)),
                                 simtest::Frame(3, 0, {3})})));
  ASSERT_TRUE(keltest::waitFor([&] {
    uint32_t queued = 0;
    return m_sim.GetU32(m_b, 0, m_inB0, 0x00E40006, queued) == 0 && queued == 80;
  })) << "all three delivered";
  struct {
    uint32_t buffer, limit;
    int32_t status;
    uint32_t bytes, frames;
  } reads[] = {
      {16, 10, kelvornErrFrameDoesNotFit, 0, 0},  // not even the first frame fits
      {40, 10, 0, 24, 1},                         // the second (32 bytes) does not fit after it
      {100, 1, 0, 32, 1},                         // frame limit
      {100, 10, 0, 24, 1},
      {100, 10, 0, 0, 0},  // empty: no error
  };
  for (const auto& r : reads) {
    SCOPED_TRACE("buffer " + std::to_string(r.buffer) + " limit " + std::to_string(r.limit));
    std::vector<uint8_t> buffer(r.buffer);
    uint32_t bytes = 99, frames = 99;
    EXPECT_EQ(r.status, m_sim.Read(m_b, 0, m_inB0, buffer, r.limit, bytes, frames));
    EXPECT_EQ(r.bytes, bytes);
    EXPECT_EQ(r.frames, frames);
  }
}

TEST_F(BusDeliveryTest, AFullInputQueueDropsAndReportsTheLoss) {
  int32_t small = 0;
  ASSERT_EQ(0, m_sim.StartQueue(m_b, 0, 2, {}, 24, 2, small));
  ASSERT_EQ(0, m_sim.Write(m_a, 0, m_out,
                           Join({simtest::Frame(1, 0, {}), simtest::Frame(2, 0, {}), simtest::Frame(3, 0, {})})));
  ASSERT_EQ(72u, ReadSize(m_b, 0, m_inB0, 72).size()) << "all three delivered";
  int32_t status = 0;
  const auto got = ReadAll(m_b, 0, small, &status);
  EXPECT_EQ(kelvornWarnQueueOverflow, status) << "the loss is reported with the frames that were kept";
  ASSERT_EQ(48u, got.size());
  EXPECT_EQ(1, got[8]);
  EXPECT_EQ(2, got[24 + 8]);
  ReadAll(m_b, 0, small, &status);
  EXPECT_EQ(0, status) << "reported once";
  auto state = std::make_unique<kelsim::tBoardState>();
  std::string error;
  ASSERT_TRUE(m_sim.System().ReadState("b", *state, error));
  EXPECT_EQ(1u, state->ports[0].framesDropped);
}

TEST_F(BusDeliveryTest, AFullOutputQueueAnswersBusy) {
  int32_t out = 0;
  ASSERT_EQ(0, m_sim.CreateObject(m_a, 1, 3, 1, {}, out));
  ASSERT_EQ(0, m_sim.SetU32(m_a, 1, out, 0x00E40002, 24));
  ASSERT_EQ(0, m_sim.SetU32(m_a, 1, out, 0x00E40003, 2));
  ASSERT_EQ(0, m_sim.Simple(m_a, 3, 1, out));
  EXPECT_EQ(kelvornDriverErrLockedWhileRunning, m_sim.SetU32(m_a, 1, out, 0x00E40003, 4))
      << "geometry is fixed once committed";
  ASSERT_EQ(0, m_sim.Write(m_a, 1, out, Join({simtest::Frame(1, 0, {}), simtest::Frame(2, 0, {})})));
  EXPECT_EQ(kelvornDriverBusy, m_sim.Write(m_a, 1, out, simtest::Frame(3, 0, {})));
  ASSERT_EQ(0, m_sim.Simple(m_a, 18, 1, out));  // flush
  EXPECT_EQ(0, m_sim.Write(m_a, 1, out, simtest::Frame(3, 0, {})));
}

TEST_F(BusDeliveryTest, MarkerRecordFiresTheTransmitEventAfterTheFramesBeforeIt) {
  uint16_t ref = 0;
  ASSERT_EQ(0, m_sim.CreateEvent(m_a, 0, m_out, 0x8001, ref));
  auto marker = simtest::Frame(ref, 0xFF, std::vector<uint8_t>(8, 0));
  ASSERT_EQ(0, m_sim.Simple(m_a, 6, 0, m_out));  // stopped: nothing leaves
  ASSERT_EQ(0, m_sim.Write(m_a, 0, m_out, Join({simtest::Frame(9, 0, {}), marker})));
  EXPECT_EQ(kelvornErrTimeout, m_sim.WaitEvent(m_a, 0, ref, 20)) << "not sent yet";
  ASSERT_EQ(0, m_sim.Simple(m_a, 5, 0, m_out));
  EXPECT_EQ(0, m_sim.WaitEvent(m_a, 0, ref, 1000));
  EXPECT_EQ(24u, ReadAll(m_b, 0, m_inB0).size()) << "the marker itself is not sent";
  EXPECT_EQ(kelvornErrTimeout, m_sim.WaitEvent(m_a, 0, ref, 0)) << "one marker, one event";
}

TEST_F(BusDeliveryTest, WaitsEndOnEventsAbortsAndTimeOuts) {
  uint16_t received = 0, running = 0;
  ASSERT_EQ(0, m_sim.CreateEvent(m_b, 0, m_icoB0, 0x8003, received));
  ASSERT_EQ(0, m_sim.CreateEvent(m_b, 0, m_icoB0, 0x8002, running));
  EXPECT_EQ(0, m_sim.WaitEvent(m_b, 0, running, 0)) << "the interface runs";
  EXPECT_EQ(0, m_sim.WaitEvent(m_b, 0, running, 0)) << "a level, not a count";

  // A blocked wait ends when a frame arrives ...
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(0, m_sim.Write(m_a, 0, m_out, simtest::Frame(1, 0, {})));
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, m_sim.WaitEvent(m_b, 0, received, 0xFFFFFFFF));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
  sender.join();

  // ... and when another thread aborts it.
  std::thread aborter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    simtest::tRecord in(8), out(8);
    in.Set<int32_t>(0, 0).Set<uint16_t>(4, received);
    EXPECT_EQ(0, simtest::Issue(m_sim.Backend(), m_b, 11, in, out));
  });
  EXPECT_EQ(kelvornErrWaitAborted, m_sim.WaitEvent(m_b, 0, received, 0xFFFFFFFF));
  aborter.join();

  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(kelvornErrTimeout, m_sim.WaitEvent(m_b, 0, received, 30));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(25));

  // Closing the object ends its events.
  ASSERT_EQ(0, m_sim.Simple(m_b, 2, 0, m_icoB0));
  EXPECT_EQ(kelvornErrInvalidReference, m_sim.WaitEvent(m_b, 0, received, 0));
}

TEST_F(BusDeliveryTest, RewiringTakesEffectForTheNextFrame) {
  std::string error;
  ASSERT_TRUE(m_sim.System().Disconnect("b", 0, error)) << error;
  ASSERT_EQ(0, m_sim.Write(m_a, 0, m_out, simtest::Frame(1, 0, {})));
  EXPECT_EQ(24u, ReadSize(m_a, 1, m_inA1, 24).size());
  EXPECT_TRUE(ReadAll(m_b, 0, m_inB0).empty());
  m_sim.Connect("b", 1, "x");
  ASSERT_EQ(0, m_sim.Write(m_a, 0, m_out, simtest::Frame(2, 0, {})));
  EXPECT_EQ(24u, ReadSize(m_b, 1, m_inB1, 24).size());
  // A removed board drops off its bus.
  ASSERT_TRUE(m_sim.System().RemoveBoard("b", error)) << error;
  ASSERT_EQ(0, m_sim.Write(m_a, 0, m_out, simtest::Frame(3, 0, {})));
  EXPECT_EQ(48u, ReadSize(m_a, 1, m_inA1, 48).size()) << "A1 saw the other two";
}

}  // namespace
