// qvWait on Ethernet sessions: 0x8001 holds while the state flag written
// with qvWriteState is on, 0x8004 while it is off; frames, start and stop
// leave the flag alone, and no other condition is taken.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "kelvorn.h"
#include "kelvornStatus.h"
#include "support/Wait.h"
#include "tests/plugin-ae/endtoend/EnetRecords.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace {

// Drives qvWait against the simulated Ethernet board. One test walks three kinds of session
// through the same fixed steps and, after each step, polls six conditions without blocking,
// comparing the answers with the flag value listed for that step. The other test parks a wait in a
// second thread and releases it with a state write from the main thread. Both rely on the flag
// carrying over from one step or case to the next, so the order of the table rows matters.
constexpr uint32_t kWaitOn = 0x8001;
constexpr uint32_t kWaitOff = 0x8004;
constexpr uint32_t kStateOff = 0x00130084;
constexpr uint32_t kStateOn = 0x00130085;

class EnetWaitTest : public e2etest::SimulatedBusFixture {
 protected:
  void SetUp() override {
    e2etest::SimulatedBusFixture::SetUp();
    UseEthernetBoard();
  }
  // One 60-byte broadcast frame from ENET1, read back on ENET2.
  void SendOneFrame(tSessionRef tx, tSessionRef rx) {
    std::vector<uint8_t> record(60 + keltest::kEnetRecordOverhead, 0);
    // The record is 24 + 60 + 4 = 88 bytes, so the low length byte is enough and record[0] stays
    // 0. A frame longer than 227 bytes would need the high byte too.
    record[1] = uint8_t(record.size());  // big-endian length
    std::memset(record.data() + keltest::kEnetRecordHeader, 0xFF, 6);
    record[keltest::kEnetRecordHeader + 6] = 0x02;
    record[keltest::kEnetRecordHeader + 12] = 0x88;
    record[keltest::kEnetRecordHeader + 13] = 0xB5;
    ASSERT_EQ(qvWriteFrame(tx, record.data(), uint32_t(record.size()), 5.0), 0);
    std::vector<uint8_t> buffer(4096);
    uint32_t bytes = 0;
    // Taking the frame here also proves it arrived before the conditions are polled, and the
    // record read must again be 88 bytes.
    ASSERT_EQ(qvhdnReadFrame(rx, buffer.data(), uint32_t(buffer.size()), 1, 10.0, &bytes), 0);
    ASSERT_EQ(bytes, record.size());
  }
};

// Every condition on every Ethernet session type, from start through frames,
// both state writes and a stop, with a zero time-out: the answer follows the
// flag and nothing else.
TEST_F(EnetWaitTest, ZeroTimeOutWaitsAnswerTheWrittenState) {
  ASSERT_FALSE(HasFatalFailure());
  const struct {
    const char* name;
    const char* interfaceName;
    uint32_t mode;
  } sessions[] = {
      {"output stream", "ENET1", qvMode_FrameOutStream},
      {"input stream", "ENET2", qvMode_FrameInStream},
      {"monitor input stream", "ENET1/MONITOR", qvMode_FrameInStream},
  };
  enum class Step { kStart, kFrame, kOn, kStop, kOff, kStart2 };
  // Rows build on each other: the stop keeps the flag on from the row before, and the second start
  // finds it off.
  const struct {
    const char* name;
    Step step;
    bool on;  // the flag after the step
  } steps[] = {
      {"started, before any write", Step::kStart, false},
      {"after a frame went out and arrived", Step::kFrame, false},
      {"after state on", Step::kOn, true},
      {"stopped", Step::kStop, true},
      {"stopped, after state off", Step::kOff, false},
      {"started again", Step::kStart2, false},
  };
  for (const auto& s : sessions) {
    SCOPED_TRACE(s.name);
    const tSessionRef session = Open("", "", "", s.interfaceName, s.mode);
    ASSERT_NE(session, 0u);
    // The session under test takes one role itself and a helper fills the other. In the monitor
    // row, rx is the monitor, so the frame is read back there and not on ENET2.
    const tSessionRef tx = s.mode == qvMode_FrameOutStream ? session : Open("", "", "", "ENET1", qvMode_FrameOutStream);
    const tSessionRef rx = s.mode == qvMode_FrameInStream ? session : Open("", "", "", "ENET2", qvMode_FrameInStream);
    ASSERT_NE(tx, 0u);
    ASSERT_NE(rx, 0u);
    // An output session's helper receiver is started by no step, so it must be started here. When
    // rx is the session under test, kStart starts it a second time and must still return 0.
    ASSERT_EQ(qvStart(rx, 0), 0);
    for (const auto& step : steps) {
      SCOPED_TRACE(step.name);
      // Both state writes carry the same zero word, so only the state id tells on from off.
      const uint32_t none = 0;
      switch (step.step) {
        case Step::kStart:
        case Step::kStart2: ASSERT_EQ(qvStart(session, 0), 0); break;
        case Step::kFrame: SendOneFrame(tx, rx); break;
        case Step::kOn: ASSERT_EQ(qvWriteState(session, kStateOn, sizeof none, &none), 0); break;
        case Step::kOff: ASSERT_EQ(qvWriteState(session, kStateOff, sizeof none, &none), 0); break;
        case Step::kStop: ASSERT_EQ(qvStop(session, 0), 0); break;
      }
      const struct {
        uint32_t condition;
        tApiStatus expected;
      } waits[] = {
          {kWaitOn, step.on ? 0 : kelvornErrTimeout},
          {kWaitOff, step.on ? kelvornErrTimeout : 0},
          {0x8002, kelvornErrNotSupported},
          {0x8003, kelvornErrNotSupported},
          {0x80FF, kelvornErrNotSupported},
          {0x1234, kelvornErrNotSupported},
      };
      for (const auto& w : waits) {
        uint32_t out = 0;
        const tApiStatus answer = qvWait(session, w.condition, 0, 0.0, &out);
        EXPECT_EQ(answer, w.expected) << std::hex << "condition 0x" << w.condition << ": "
                                      << e2etest::StatusText(answer);
      }
    }
    // Closes just the helper; the session under test is also tx or rx and would otherwise be
    // closed twice.
    for (tSessionRef other : {tx, rx}) {
      if (other != session) {
        EXPECT_EQ(Close(other), 0);
      }
    }
    EXPECT_EQ(Close(session), 0);
  }
}

// A wait with a time-out blocks until another thread writes the state it
// waits for, in either direction.
TEST_F(EnetWaitTest, AWaitEndsWhenTheStateIsWritten) {
  ASSERT_FALSE(HasFatalFailure());
  const tSessionRef session = Open("", "", "", "ENET1", qvMode_FrameOutStream);
  ASSERT_NE(session, 0u);
  ASSERT_EQ(qvStart(session, 0), 0);
  // On must come first: the flag starts off, so the first wait blocks, and its write leaves the
  // flag on for the second to block in turn.
  const struct {
    uint32_t condition;
    uint32_t stateId;
  } cases[] = {{kWaitOn, kStateOn}, {kWaitOff, kStateOff}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.condition);
    std::atomic<bool> returned{false};
    std::atomic<pid_t> waiter{0};
    tApiStatus answer = 1;
    std::thread thread([&] {
      waiter = keltest::currentThreadId();
      uint32_t out = 0;
      answer = qvWait(session, c.condition, 0, 60.0, &out);
      returned = true;
    });
    // Without this the write could come before the wait, which would then succeed without ever
    // blocking. An early return ends the polling and fails the next check.
    EXPECT_TRUE(keltest::waitFor(
        [&] { return returned.load() || (waiter.load() != 0 && keltest::blockedSyscallOf(waiter) >= 0); }));
    EXPECT_FALSE(returned.load()) << e2etest::StatusText(answer);
    const uint32_t none = 0;
    EXPECT_EQ(qvWriteState(session, c.stateId, sizeof none, &none), 0);
    EXPECT_TRUE(keltest::waitFor([&] { return returned.load(); }));
    thread.join();
    EXPECT_EQ(answer, 0) << e2etest::StatusText(answer);
  }
}

}  // namespace
