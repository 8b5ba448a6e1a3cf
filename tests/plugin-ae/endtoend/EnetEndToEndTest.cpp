// ENET1 and ENET2 through the public API: creation, transmission from one
// port to the other, reads in three forms, the wrong direction, a monitor
// session and capture logging read back by tshark.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "kelvorn.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "kelvrnaeDriver.h"
#include "simulation/kerneldriver/SimSystem.h"
#include "simulation/kerneldriver/ae/AeSystem.h"
#include "support/SmallTmpfs.h"
#include "support/Wait.h"
#include "tests/plugin-ae/capture/CaptureFixture.h"
#include "tests/plugin-ae/endtoend/EnetRecords.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace {

constexpr const char kAeBoard[] = "e2e-ae";
constexpr const char kAeBus[] = "e2e-ae-bus";
constexpr uint32_t kHeaderSize = keltest::kEnetRecordHeader;
constexpr uint32_t kOverhead = keltest::kEnetRecordOverhead;

using tPacket = keltest::tEnetPacket;

using tHeader = keltest::tEnetHeader;

std::vector<uint8_t> Frame(uint32_t length, uint8_t seed) {
  std::vector<uint8_t> f(length, 0xFF);
  const uint8_t source[6] = {0x02, 0, 0, 0, 0, 0x01};
  std::memcpy(f.data() + 6, source, 6);
  f[12] = 0x88;
  f[13] = 0xB5;
  for (uint32_t i = 14; i < length; ++i) f[i] = uint8_t(seed + i);
  return f;
}

// Records of a read buffer: their payloads.
constexpr auto Payloads = keltest::EnetRecordPayloads;

class EnetEndToEndTest : public e2etest::SimulatedBusFixture {
 protected:
  void SetUp() override {
    e2etest::SimulatedBusFixture::SetUp();
    kelsim::cSimSystem system(Root());
    kelsim::tBoardInfo info;
    std::string error;
    if (system.FindBoard(kAeBoard, info, error)) return;
    kelsim::ae::tAeBoardSetup setup;
    setup.name = kAeBoard;
    setup.ports = 2;
    setup.pciDeviceId = 31261;  // a board of the hardware manager's catalogue
    std::string name;
    ASSERT_TRUE(kelsim::ae::CreateAeBoard(system, setup, name, error)) << error;
    ASSERT_TRUE(system.Connect(kAeBoard, 0, kAeBus, error)) << error;
    ASSERT_TRUE(system.Connect(kAeBoard, 1, kAeBus, error)) << error;
  }
  void Send(tSessionRef tx, const std::vector<std::vector<uint8_t>>& frames) {
    std::vector<tPacket> packets(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      packets[i].address = reinterpret_cast<uintptr_t>(frames[i].data());
      packets[i].length = uint32_t(frames[i].size());
    }
    ASSERT_EQ(qvhdnWriteFrameEthernet2(tx, packets.data(), uint32_t(packets.size()), 5.0), 0);
  }
  // Waits until the receive queue handed `frames` frames to the session, or
  // until `stopped` says the session stopped taking them.
  void WaitForFramesOut(tSessionRef rx, uint64_t frames, const std::function<bool()>& stopped = {}) {
    for (int i = 0; i < 2000; ++i) {
      uint64_t counters[4] = {};
      ASSERT_EQ(qvGetProperty(rx, kelvrnaeProp_QueueCounters, sizeof counters, counters), 0);
      if (counters[3] >= frames || (stopped && stopped())) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "frames not handed out";
  }
  void StartLogging(tSessionRef rx, const std::string& path) {
    const uint32_t one = 1;
    ASSERT_EQ(qvSetProperty(rx, qvPropSession_EnetLogMode, 4, &one), 0);
    ASSERT_EQ(qvSetProperty(rx, qvPropSession_EnetLogFile, uint32_t(path.size() + 1), path.c_str()), 0);
    const tApiStatus started = qvStart(rx, 0);
    ASSERT_EQ(started, 0) << e2etest::StatusText(started);
  }
  std::vector<uint8_t> Read(tSessionRef rx, uint32_t frames) {
    std::vector<uint8_t> buffer(65536);
    uint32_t bytes = 0;
    const tApiStatus status = qvhdnReadFrame(rx, buffer.data(), uint32_t(buffer.size()), frames, 10.0, &bytes);
    EXPECT_EQ(status, 0) << e2etest::StatusText(status);
    buffer.resize(bytes);
    return buffer;
  }
};

TEST_F(EnetEndToEndTest, Creation) {
  struct Case {
    const char* database;
    const char* cluster;
    const char* list;
    const char* interfaceName;
    uint32_t mode;
    bool created;
  } cases[] = {
      {"", "", "", "ENET1", qvMode_FrameInStream, true},
      {":memory:", "", "", "ENET2", qvMode_FrameOutStream, true},
      {":memory", "", "", "ENET1", qvMode_FrameInStream, false},
      {":memory:", "C", "", "ENET1", qvMode_FrameInStream, false},
      {":memory:", "", "F", "ENET1", qvMode_FrameInStream, false},
      {"", "", "", "ENET0", qvMode_FrameInStream, false},
      {"", "", "", "ENET1/MON", qvMode_FrameInStream, false},
      {"", "", "", "ENET1/MONITOR", qvMode_FrameInStream, true},
  };
  for (const Case& c : cases) {
    tSessionRef session = 0;
    const tApiStatus status = TryOpen(c.database, c.cluster, c.list, c.interfaceName, c.mode, &session);
    EXPECT_EQ(status >= 0, c.created) << c.database << " " << c.interfaceName << ": " << e2etest::StatusText(status);
    if (session) {
      EXPECT_EQ(Close(session), 0);
    }
  }
  for (uint32_t mode = 0; mode <= 12; ++mode) {
    tSessionRef session = 0;
    const tApiStatus status = TryOpen("", "", "", "ENET2", mode, &session);
    EXPECT_EQ(status >= 0, mode == 6 || mode == 9) << mode << ": " << e2etest::StatusText(status);
    // The API itself refuses a conversion session (mode 12) on an interface.
    if (mode != 6 && mode != 9 && mode != 12) {
      EXPECT_EQ(status, kelvornErrInvalidMode) << mode;
    }
    if (session) {
      EXPECT_EQ(Close(session), 0);
    }
  }
}

TEST_F(EnetEndToEndTest, FramesFromEnet1ArriveOnEnet2InEveryReadForm) {
  const tSessionRef rx = Open("", "", "", "ENET2", qvMode_FrameInStream);
  const tSessionRef tx = Open("", "", "", "ENET1", qvMode_FrameOutStream);
  ASSERT_EQ(qvStart(rx, 0), 0);
  const auto a = Frame(60, 1), b = Frame(1514, 2), c = Frame(200, 3);
  Send(tx, {a, b});
  // A frame record of qvWriteFrame (length big-endian).
  std::vector<uint8_t> record(c.size() + kOverhead, 0);
  record[0] = uint8_t(record.size() >> 8);
  record[1] = uint8_t(record.size());
  std::memcpy(record.data() + kHeaderSize, c.data(), c.size());
  ASSERT_EQ(qvWriteFrame(tx, record.data(), uint32_t(record.size()), 5.0), 0);
  EXPECT_EQ(Payloads(Read(rx, 2)), (std::vector<std::vector<uint8_t>>{a, b}));
  tHeader header;
  std::vector<uint8_t> payload(2048);
  header.address = reinterpret_cast<uintptr_t>(payload.data());
  header.length = uint32_t(payload.size());
  uint32_t frames = 0;
  ASSERT_EQ(qvhdnReadFrameEthernet(rx, &header, 1, 10.0, &frames), 0);
  ASSERT_EQ(frames, 1u);
  EXPECT_EQ(std::vector<uint8_t>(payload.begin(), payload.begin() + header.length), c);
  // The wrong direction.
  uint8_t buffer[256];
  uint32_t bytes = 0;
  EXPECT_EQ(qvReadFrame(tx, buffer, sizeof buffer, 0, &bytes), kelvornErrWaitNotOutputQueue);
  EXPECT_EQ(qvWriteFrame(rx, record.data(), uint32_t(record.size()), 0), kelvornErrWaitNotOutputQueue);
}

TEST_F(EnetEndToEndTest, NeverStartedReceiverStartsOnItsFirstReadAndAMonitorSeesOwnFrames) {
  const tSessionRef rx = Open("", "", "", "ENET2", qvMode_FrameInStream);
  const tSessionRef monitor = Open("", "", "", "ENET1/MONITOR", qvMode_FrameInStream);
  const tSessionRef tx = Open("", "", "", "ENET1", qvMode_FrameOutStream);
  uint8_t buffer[4096];
  uint32_t bytes = 0;
  EXPECT_EQ(qvReadFrame(rx, buffer, sizeof buffer, 0, &bytes), 0);
  EXPECT_EQ(qvReadFrame(monitor, buffer, sizeof buffer, 0, &bytes), 0);
  const auto f = Frame(90, 5);
  Send(tx, {f});
  EXPECT_EQ(Payloads(Read(rx, 1)), std::vector<std::vector<uint8_t>>{f});
  EXPECT_EQ(Payloads(Read(monitor, 1)), std::vector<std::vector<uint8_t>>{f});
}

TEST_F(EnetEndToEndTest, LoggedFramesReadBackWithTshark) {
  const tSessionRef rx = Open("", "", "", "ENET2", qvMode_FrameInStream);
  const tSessionRef tx = Open("", "", "", "ENET1", qvMode_FrameOutStream);
  const std::string path = Root() + "/enet2.pcapng";
  StartLogging(rx, path);
  uint8_t buffer[64];
  uint32_t bytes = 0;
  EXPECT_EQ(qvReadFrame(rx, buffer, sizeof buffer, 0, &bytes), kelvornErrReadWhileLogging);
  std::vector<std::vector<uint8_t>> frames;
  for (uint32_t i = 0; i < 12; ++i) frames.push_back(Frame(i % 2 ? 1514 : 60 + i * 30, uint8_t(i)));
  Send(tx, frames);
  // The board counts what the receive queue handed to the logging thread.
  WaitForFramesOut(rx, frames.size());
  ASSERT_EQ(qvStop(rx, 0), 0);
  EXPECT_EQ(captest::TsharkBytes(path), frames);
  const auto lines = captest::TsharkFields(path, {"frame.interface_name", "frame.interface_description"});
  ASSERT_EQ(lines.size(), frames.size());
  EXPECT_EQ(lines[0], "ENET2|Direct Mode");
}

// A capture that fills its disk: every qvStop names the full disk, and the
// file ends on its last whole block, so tshark reads it without a complaint
// and finds the first frames sent, in order.
TEST_F(EnetEndToEndTest, CaptureOnAFullDiskStopsWithTheDiskFullStatus) {
  keltest::SmallTmpfs disk(Root() + "/disk", 64);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  const tSessionRef rx = Open("", "", "", "ENET2", qvMode_FrameInStream);
  const tSessionRef tx = Open("", "", "", "ENET1", qvMode_FrameOutStream);
  const std::string path = Root() + "/disk/full.pcapng";
  StartLogging(rx, path);
  auto logError = [rx] {
    uint8_t failed = 0;
    EXPECT_EQ(qvGetProperty(rx, qvPropSession_EnetLogError, 1, &failed), 0);
    return failed == 1;
  };
  // Rounds of 15 kB, each on disk before the next is sent (the writer
  // flushes what waited 100 ms), until the disk is full.
  std::vector<std::vector<uint8_t>> frames;
  long long onDisk = captest::FileSize(path);
  bool failed = false;
  for (uint32_t round = 0; round < 20 && !failed; ++round) {
    std::vector<std::vector<uint8_t>> batch;
    for (uint32_t i = 0; i < 10; ++i) batch.push_back(Frame(1514, uint8_t(round * 10 + i)));
    Send(tx, batch);
    frames.insert(frames.end(), batch.begin(), batch.end());
    // A capture that filled the disk takes no more frames.
    WaitForFramesOut(rx, frames.size(), logError);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(failed = logError()) && captest::FileSize(path) == onDisk && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    onDisk = captest::FileSize(path);
  }
  ASSERT_TRUE(failed) << "the disk never filled";
  EXPECT_EQ(qvStop(rx, 0), kelvornErrDiskFull);
  EXPECT_EQ(qvStop(rx, 0), kelvornErrDiskFull);
  EXPECT_TRUE(logError());
  EXPECT_EQ(Close(rx), kelvornErrDiskFull);  // clearing the session says so too
  // tshark exits with an error, and says so, on a packet cut short.
  const std::string complaints = captest::RunOracle("tshark -n -r '" + path + "' 2>&1 >/dev/null");
  EXPECT_EQ(complaints.find("cut short"), std::string::npos) << complaints;
  const auto logged = captest::TsharkBytes(path);
  ASSERT_FALSE(logged.empty());
  ASSERT_LT(logged.size(), frames.size());
  EXPECT_TRUE(std::equal(logged.begin(), logged.end(), frames.begin()));
}

// A stop while the sender floods the port ends the logging thread after its
// current pass (one read time-out plus one batch at most) instead of waiting
// for the traffic to end; the file then holds whole blocks only.
TEST_F(EnetEndToEndTest, StopDuringAFloodEndsAfterThePassInHand) {
  const tSessionRef rx = Open("", "", "", "ENET2", qvMode_FrameInStream);
  const tSessionRef tx = Open("", "", "", "ENET1", qvMode_FrameOutStream);
  const std::string path = Root() + "/flood.pcapng";
  StartLogging(rx, path);
  std::atomic<bool> stopped{false};
  std::atomic<uint64_t> sent{0};
  std::thread flood([&] {
    std::vector<std::vector<uint8_t>> batch(20, Frame(512, 9));
    std::vector<tPacket> packets(batch.size());
    for (size_t i = 0; i < batch.size(); ++i) {
      packets[i].address = reinterpret_cast<uintptr_t>(batch[i].data());
      packets[i].length = uint32_t(batch[i].size());
    }
    while (!stopped.load()) {
      if (qvhdnWriteFrameEthernet2(tx, packets.data(), uint32_t(packets.size()), 1.0) == 0) sent += packets.size();
    }
  });
  WaitForFramesOut(rx, 200);
  const tApiStatus stop = qvStop(rx, 0);
  const uint64_t sentAtStop = sent.load();
  // The traffic goes on for a while after the stop returned.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sent.load() < sentAtStop + 200 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  stopped = true;
  flood.join();
  EXPECT_EQ(stop, 0) << e2etest::StatusText(stop);
  const std::string complaints = captest::RunOracle("tshark -n -r '" + path + "' 2>&1 >/dev/null");
  EXPECT_EQ(complaints.find("cut short"), std::string::npos) << complaints;
  const size_t logged = captest::TsharkBytes(path).size();
  EXPECT_GE(logged, 200u);
  EXPECT_LE(logged, sentAtStop + 20);  // plus the write in hand when the stop returned
}

// A read that waits without end (negative, infinite or the longest finite
// time-out) on a quiet port holds up neither a stop nor a clear from another
// thread, and the clear ends it with nothing read.
TEST_F(EnetEndToEndTest, AReadWaitingWithoutEndHoldsUpNeitherStopNorClear) {
  const struct {
    const char* name;
    bool headers;  // qvhdnReadFrameEthernet, else qvReadFrame
    double seconds;
    bool stopFirst;
  } cases[] = {
      {"qvhdnReadFrameEthernet, -1", true, -1.0, false},
      {"qvhdnReadFrameEthernet, infinite", true, std::numeric_limits<double>::infinity(), true},
      {"qvReadFrame, longest finite", false, 4294967.295, false},
      {"qvReadFrame, -1", false, -1.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const tSessionRef rx = Open("", "", "", "ENET2", qvMode_FrameInStream);
    ASSERT_EQ(qvStart(rx, 0), 0);
    std::atomic<bool> returned{false};
    std::atomic<pid_t> readerThread{0};
    uint32_t count = 99;
    std::vector<uint8_t> buffer(4096);
    std::thread reader([&] {
      readerThread = keltest::currentThreadId();
      if (c.headers) {
        tHeader header;
        header.address = reinterpret_cast<uintptr_t>(buffer.data());
        header.length = uint32_t(buffer.size());
        qvhdnReadFrameEthernet(rx, &header, 1, c.seconds, &count);
      } else {
        qvReadFrame(rx, buffer.data(), uint32_t(buffer.size()), c.seconds, &count);
      }
      returned = true;
    });
    // The read waits (blocked in a system call) before the stop or clear.
    EXPECT_TRUE(keltest::waitFor([&] {
      return returned.load() || (readerThread.load() != 0 && keltest::blockedSyscallOf(readerThread) >= 0);
    }));
    EXPECT_FALSE(returned.load());
    std::atomic<bool> stopped{!c.stopFirst}, cleared{false};
    tApiStatus stop = 0, clear = 1;
    std::thread closer([&] {
      if (c.stopFirst) {
        stop = qvStop(rx, 0);
        stopped = true;
      }
      clear = Close(rx);
      cleared = true;
    });
    // A stop or clear held up by the read waits for good: end the program
    // with a clear message instead of at the test time-out.
    if (!keltest::waitFor([&] { return stopped && cleared && returned; })) {
      std::fprintf(stderr, "%s: %s did not answer while the read waited\n", c.name,
                   stopped ? "the clear" : "the stop");
      std::abort();
    }
    closer.join();
    reader.join();
    EXPECT_EQ(stop, 0) << e2etest::StatusText(stop);
    EXPECT_EQ(clear, 0) << e2etest::StatusText(clear);
    EXPECT_EQ(count, 0u);
  }
}

// A call that waits on a quiet port and that a clear from another thread
// ends answers as on CAN: a read ends with what it took and no error, a wait
// reports its abort. No row blames the caller's arguments.
TEST_F(EnetEndToEndTest, ACallThatAClearEndsAnswersAsEnded) {
  enum class Call { kRead, kReadLimited, kReadHeaders, kWaitStateOn };
  const struct {
    const char* name;
    uint32_t mode;
    Call call;
    tApiStatus expected;
  } cases[] = {
      {"qvReadFrame", qvMode_FrameInStream, Call::kRead, 0},
      {"qvhdnReadFrame", qvMode_FrameInStream, Call::kReadLimited, 0},
      {"qvhdnReadFrameEthernet", qvMode_FrameInStream, Call::kReadHeaders, 0},
      {"qvWait on an input session", qvMode_FrameInStream, Call::kWaitStateOn, kelvornErrWaitAborted},
      {"qvWait on an output session", qvMode_FrameOutStream, Call::kWaitStateOn, kelvornErrWaitAborted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const tSessionRef session = Open("", "", "", c.mode == qvMode_FrameInStream ? "ENET2" : "ENET1", c.mode);
    ASSERT_NE(session, 0u);
    std::atomic<bool> returned{false};
    std::atomic<pid_t> callerThread{0};
    tApiStatus answer = 1;
    uint32_t count = 99;
    std::vector<uint8_t> buffer(4096);
    std::thread caller([&] {
      callerThread = keltest::currentThreadId();
      switch (c.call) {
        case Call::kRead:
          answer = qvReadFrame(session, buffer.data(), uint32_t(buffer.size()), -1.0, &count);
          break;
        case Call::kReadLimited:
          answer = qvhdnReadFrame(session, buffer.data(), uint32_t(buffer.size()), 4, -1.0, &count);
          break;
        case Call::kReadHeaders: {
          tHeader header;
          header.address = reinterpret_cast<uintptr_t>(buffer.data());
          header.length = uint32_t(buffer.size());
          answer = qvhdnReadFrameEthernet(session, &header, 1, -1.0, &count);
          break;
        }
        case Call::kWaitStateOn:  // the state is never written on
          answer = qvWait(session, 0x8001, 0, -1.0, nullptr);
          break;
      }
      returned = true;
    });
    EXPECT_TRUE(keltest::waitFor([&] {
      return returned.load() || (callerThread.load() != 0 && keltest::blockedSyscallOf(callerThread) >= 0);
    }));
    EXPECT_FALSE(returned.load()) << e2etest::StatusText(answer);
    std::atomic<bool> cleared{false};
    tApiStatus clear = 1;
    std::thread closer([&] {
      clear = Close(session);
      cleared = true;
    });
    // A call the clear does not end holds the clear up for good: stop with a
    // clear message instead of at the test time-out.
    if (!keltest::waitFor([&] { return returned && cleared; })) {
      std::fprintf(stderr, "%s: the clear did not end the call\n", c.name);
      std::abort();
    }
    closer.join();
    caller.join();
    EXPECT_EQ(clear, 0) << e2etest::StatusText(clear);
    EXPECT_EQ(answer, c.expected) << e2etest::StatusText(answer);
    if (c.call != Call::kWaitStateOn) {
      EXPECT_EQ(count, 0u);
    }
  }
}

}  // namespace

namespace {

std::string TextProperty(tSessionRef session, uint32_t id) {
  uint32_t size = 0;
  EXPECT_EQ(qvGetPropertySize(session, id, &size), 0);
  std::string text(size, '\0');
  EXPECT_EQ(qvGetProperty(session, id, size, text.data()), 0);
  if (!text.empty()) text.pop_back();
  return text;
}

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t comma; (comma = text.find(',', from)) != std::string::npos; from = comma + 1)
    parts.push_back(text.substr(from, comma - from));
  parts.push_back(text.substr(from));
  return parts;
}

// An IPv4 frame of the given IP protocol (17 UDP, 6 TCP) with the ports in
// place; nothing else in it is checked by the filters used here.
std::vector<uint8_t> IpFrame(uint8_t protocol, uint16_t port) {
  std::vector<uint8_t> f(80, 0);
  for (int i = 0; i < 6; ++i) f[i] = 0xFF;
  f[6] = 0x02, f[11] = 0x01;
  f[12] = 0x08, f[13] = 0x00;
  f[14] = 0x45, f[16] = 0, f[17] = 66;
  f[22] = 64, f[23] = protocol;
  f[26] = 192, f[27] = 0, f[28] = 2, f[29] = 1, f[30] = 192, f[31] = 0, f[32] = 2, f[33] = 2;
  f[34] = uint8_t(port >> 8), f[35] = uint8_t(port), f[36] = uint8_t(port >> 8), f[37] = uint8_t(port);
  return f;
}

}  // namespace

// The session properties served on the port's data object: counter texts
// whose values follow the traffic, and a frame filter that lets only what
// its expressions accept reach the receive session.
TEST_F(EnetEndToEndTest, CounterTextsAndFrameFilterThroughTheSession) {
  const tSessionRef rx = Open("", "", "", "ENET2", qvMode_FrameInStream);
  const tSessionRef tx = Open("", "", "", "ENET1", qvMode_FrameOutStream);
  const std::vector<std::string> names = SplitCommas(TextProperty(rx, qvPropSession_IntfEnetStatsCounterNames));
  ASSERT_EQ(names.size(), 32u);
  EXPECT_EQ(names[0], "Rx Bytes");

  const char filter[] = "udp,tcp port 80";
  ASSERT_EQ(qvSetProperty(rx, qvPropSession_EnetFrameFilter, sizeof filter, filter), 0);
  EXPECT_EQ(TextProperty(rx, qvPropSession_EnetFrameFilter), filter);
  EXPECT_NE(TextProperty(rx, qvPropSession_EnetFrameFilterListing).find("Filter Index: 1"), std::string::npos);
  ASSERT_EQ(qvStart(rx, 0), 0);
  // The board lives as long as the fixture's system: its counters hold
  // earlier tests' frames too.
  const std::vector<std::string> before = SplitCommas(TextProperty(rx, qvPropSession_IntfEnetStatsCounterValues));
  ASSERT_EQ(before.size(), names.size());
  const auto udp = IpFrame(17, 5000), tcp80 = IpFrame(6, 80), tcp81 = IpFrame(6, 81), other = Frame(70, 9);
  Send(tx, {other, tcp81, udp, tcp80});
  EXPECT_EQ(Payloads(Read(rx, 2)), (std::vector<std::vector<uint8_t>>{udp, tcp80}));

  // Four good frames of 70, 80, 80 and 80 bytes reached ENET2, whatever its filter let through.
  const std::vector<std::string> after = SplitCommas(TextProperty(rx, qvPropSession_IntfEnetStatsCounterValues));
  ASSERT_EQ(after.size(), names.size());
  EXPECT_EQ(std::stoull(after[0]) - std::stoull(before[0]), 310u);
  const size_t goodFrames = size_t(std::find(names.begin(), names.end(), "Rx Good Frames") - names.begin());
  ASSERT_LT(goodFrames, names.size());
  EXPECT_EQ(std::stoull(after[goodFrames]) - std::stoull(before[goodFrames]), 4u);
}
