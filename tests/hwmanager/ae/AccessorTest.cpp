/*
 * Tests the ae accessor from the board tree it reads on opening down to the request records it
 * hands to the driver. Most tests write a simulated board under a temporary root, open the
 * accessor on it and, where the driver's reply matters, script that reply by request code through
 * Answer. They then read back what AeFakeDriver recorded and what the status holds. The status is
 * also an input, since a call handed an earlier error either stays silent or, for a cleanup, still
 * reaches the driver. One test needs no board and checks how time-outs in seconds are converted.
 */
#include "hwmanager/ae/accessor/cDeviceAccessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hwmanager/ae/AeBoardTree.h"
#include "hwmanager/ae/proxy/tInterfaceProxy_q512.h"
#include "kelvornStatus.h"

namespace {

using kelvrnhm_ae_1_0::cDeviceAccessor;
using kelvrnhm_ae_1_0::tDriverStatus;
using kelvrnhm_ae_1_0::tEnetRxDescriptor;
using keltest::AeFakeDriver;

constexpr uint32_t kUserKind = 1, kSystemKind = 3, kInternalKind = 2;

// Declaration order matters: root takes its path from dir, and the accessor comes after the
// driver, which installs itself as the backend in its constructor, and after made, which it is
// given. Destruction runs the other way, so the fake outlives the accessor.
class AeAccessorTest : public ::testing::Test {
 protected:
  void OpenBoard(uint32_t deviceId = 0x7A00, uint32_t subsystemId = 0x7A00) {
    node = keltest::WriteAeBoardTree(dir.path(), "ae0", deviceId, subsystemId);
    cEnsStatus status;
    accessor.Open(node.c_str(), status);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    ASSERT_TRUE(accessor.IsOpen());
  }
  // Answers `code` to every request of `request` (0: every request).
  void Answer(uint32_t request, std::function<int32_t(size_t)> code) {
    // Only matching requests raise the counter, so code sees the attempt number of that request,
    // starting at 1; the others get a default status. Setting a new answer does not reset the
    // counter.
    driver.answer = [this, request, code](const AeFakeDriver::Request& r, uint8_t*) {
      if (request != 0 && r.code != request) return tDriverStatus{};
      return AeFakeDriver::Code(code(++answered));
    };
  }
  size_t Count(uint32_t code) const {
    size_t n = 0;
    for (const auto& r : driver.requests) n += r.code == code;
    return n;
  }

  keltest::TempDir dir;
  keltest::ScopedEnv root{"KELVORN_SYSROOT", dir.path()};
  AeFakeDriver driver;
  cEnsStatus made;
  cDeviceAccessor accessor{made};
  std::string node;
  size_t answered = 0;
};

TEST_F(AeAccessorTest, OpenChoosesTheProxyOfTheBoardGeneration) {
  struct GenerationCase {
    uint32_t deviceId, subsystemId;
    bool q512;
  };
  // Neither id decides alone: device 0xC4C4 gives q512 with subsystem 0x7A79 but not with 0x7A7A,
  // and subsystem 0xC4C4 gives it with device 0xC4C4 but not with 0x7A79.
  for (const GenerationCase& c : {GenerationCase{0xC4C4, 0x7A79, true}, GenerationCase{0xC4C4, 0xC4C4, true},
                                  GenerationCase{0xC4C4, 0x7A7A, false}, GenerationCase{0x7A79, 0xC4C4, false}}) {
    SCOPED_TRACE(c.subsystemId);
    const std::string path = keltest::WriteAeBoardTree(dir.path(), "ae0", c.deviceId, c.subsystemId);
    cEnsStatus status;
    cDeviceAccessor fresh(status);
    fresh.Open(path.c_str(), status);
    ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
    EXPECT_EQ(dynamic_cast<kelvrnhm_ae_1_0::tInterfaceProxy_q512*>(fresh.RequestView()) != nullptr, c.q512);
    fresh.Close();
    EXPECT_FALSE(fresh.IsOpen());
  }
  EXPECT_EQ(driver.opens, driver.closes);
}

TEST_F(AeAccessorTest, OpenOfAPathNoBoardNamesIsNotAvailable) {
  keltest::WriteAeBoardTree(dir.path(), "ae0", 1, 1);
  // The node file exists, but no interfacePath in the tree holds its name, so the refusal comes
  // from the tree lookup and not from a missing file.
  AeFakeDriver::WriteNode(dir.file("dev/kel/other"));
  cEnsStatus status;
  accessor.Open("/dev/kel/other", status);
  EXPECT_EQ(status.GetCode(), kelvornErrNotSupported);
  EXPECT_FALSE(accessor.IsOpen());
}

TEST_F(AeAccessorTest, UnreadableBusPropertyBecomesASystemError) {
  const std::string path = keltest::WriteAeBoardTree(dir.path(), "ae0", 0, 1);  // no pciDeviceID
  cEnsStatus status;
  accessor.Open(path.c_str(), status);
  EXPECT_TRUE(status.IsFatal());
  EXPECT_EQ(status.GetKind(), kSystemKind);
  EXPECT_EQ(status.GetComponent(), 24u);
  EXPECT_FALSE(accessor.IsOpen());
}

TEST_F(AeAccessorTest, OpenWaitsForANodeThatAppearsLate) {
  const std::string path = keltest::WriteAeBoardTree(dir.path(), "ae0", 1, 1, false);
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    AeFakeDriver::WriteNode(dir.path() + path);
  });
  cEnsStatus status;
  accessor.Open(path.c_str(), status);
  late.join();
  EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  EXPECT_TRUE(accessor.IsOpen());
}

TEST_F(AeAccessorTest, OpenGivesUpOnANodeThatNeverAppears) {
  const std::string path = keltest::WriteAeBoardTree(dir.path(), "ae0", 1, 1, false);
  const auto start = std::chrono::steady_clock::now();
  cEnsStatus status;
  accessor.Open(path.c_str(), status);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  // Here the tree does name the path, so the result is an internal error after the wait, unlike
  // the unsupported code for an unnamed path.
  EXPECT_EQ(status.GetKind(), kInternalKind);
  EXPECT_FALSE(accessor.IsOpen());
}

TEST_F(AeAccessorTest, ClosedAccessorSendsNothing) {
  cEnsStatus status;
  accessor.StartDob(0, 1, status);
  EXPECT_EQ(status.GetCode(), kelvornErrHwDeviceNotOpen);
  cEnsStatus earlier;
  earlier.SetError(9, 1, 1, kelvornErrBadArgument);
  accessor.StopDob(0, 1, earlier);  // a cleanup slot keeps the first error
  EXPECT_EQ(earlier.GetCode(), kelvornErrBadArgument);
  EXPECT_TRUE(driver.requests.empty());
}

TEST_F(AeAccessorTest, ProductCodesBecomeUserErrorsOtherCodesStaySystemErrors) {
  OpenBoard();
  struct CodeCase {
    int32_t driverCode;
    uint32_t kind;
    bool fatal;
  };
  // The code itself passes through unchanged; only the kind and the fatal flag depend on it. The
  // value 5 is kept as a non-fatal system status.
  for (const CodeCase& c : {CodeCase{kelvornErrInvalidMode, kUserKind, true},
                            CodeCase{kelapalerr_resourceNotFound, kSystemKind, true},
                            CodeCase{5, kSystemKind, false}}) {
    SCOPED_TRACE(c.driverCode);
    Answer(0x200105, [&](size_t) { return c.driverCode; });
    cEnsStatus status;
    accessor.StartDob(0, 1, status);
    EXPECT_EQ(status.GetCode(), c.driverCode);
    EXPECT_EQ(status.GetKind(), c.kind);
    EXPECT_EQ(status.IsFatal(), c.fatal);
    EXPECT_EQ(status.GetComponent(), 24u);
    EXPECT_EQ(status.GetFileId(), 2u);
  }
}

TEST_F(AeAccessorTest, CleanupSlotsReachTheDriverAfterAnError) {
  OpenBoard();
  Answer(0, [](size_t) { return kelapalerr_resourceNotFound; });
  const std::vector<std::pair<uint32_t, std::function<void(cEnsStatus&)>>> cleanups = {
      {0x200102, [&](cEnsStatus& s) { accessor.DestroyDob(0, 1, s); }},
      {0x200104, [&](cEnsStatus& s) { accessor.DecommitDob(0, 1, s); }},
      {0x200106, [&](cEnsStatus& s) { accessor.StopDob(0, 1, s); }},
      {0x200110, [&](cEnsStatus& s) { accessor.DisconnectDobTerminals(0, 1, 2, 3, s); }},
  };
  for (const auto& [code, run] : cleanups) {
    cEnsStatus status;
    status.SetError(9, 1, 1, kelvornErrBadArgument);
    run(status);
    // Each entry has its own code, so the count is one although the list is never cleared; the
    // second run comes after this check.
    EXPECT_EQ(Count(code), 1u) << std::hex << code;
    EXPECT_EQ(status.GetCode(), kelvornErrBadArgument);
    cEnsStatus clean;
    run(clean);
    EXPECT_EQ(clean.GetCode(), kelapalerr_resourceNotFound);
  }
  cEnsStatus status;
  status.SetError(9, 1, 1, kelvornErrBadArgument);
  accessor.StartDob(0, 1, status);  // an ordinary slot does not
  EXPECT_EQ(Count(0x200105), 0u);
}

struct BlockingCase {
  const char* name;
  uint32_t timeoutMs;
  std::function<int32_t(size_t)> answer;  // by attempt, from 1
  int32_t expectedCode;                   // 0: no error
  // A range, because the number of retries within a finite time-out depends on how fast they run.
  size_t minAttempts, maxAttempts;
};

TEST_F(AeAccessorTest, BlockingReadsRetryInterruptedWaitsUntilTheirTimeOut) {
  OpenBoard();
  const int32_t intr = kelapalerr_interrupted;
  // With time-out 0 an empty queue is no error and an interruption is not retried. A finite
  // time-out retries interruptions until it is used up, while the driver's own time-out ends the
  // call at once. Without a limit, three interruptions are followed by a fourth attempt that
  // succeeds.
  const std::vector<BlockingCase> cases = {
      {"zero, empty queue", 0, [](size_t) { return kelvornErrTimeout; }, 0, 1, 1},
      {"zero, interrupted", 0, [&](size_t) { return intr; }, kelvornErrInternal, 1, 1},
      {"finite, always interrupted", 40, [&](size_t) { return intr; }, kelvornErrTimeout, 2, 100000},
      {"finite, driver time-out", 40, [](size_t) { return kelvornErrTimeout; }, kelvornErrTimeout, 1, 1},
      {"none, interrupted three times", 0xFFFFFFFF, [&](size_t n) { return n <= 3 ? intr : 0; }, 0, 4, 4},
  };
  for (const BlockingCase& c : cases) {
    SCOPED_TRACE(c.name);
    driver.requests.clear();
    // Must restart for each case: with the count left over from the 40 ms cases, n <= 3 would
    // already be false and the last case would end after one attempt instead of four.
    answered = 0;
    Answer(0x200115, c.answer);
    tEnetRxDescriptor d[4]{};
    uint64_t count = 4;
    cEnsStatus status;
    accessor.ReadDobQueue(0, 1, d, count, c.timeoutMs, 0, status);
    EXPECT_EQ(status.GetCode(), c.expectedCode) << std::hex << status.GetCode();
    EXPECT_GE(driver.requests.size(), c.minAttempts);
    EXPECT_LE(driver.requests.size(), c.maxAttempts);
    if (c.expectedCode == 0) {
      EXPECT_EQ(count, 0u);  // the driver filled nothing
    }
    const uint32_t lastMs = AeFakeDriver::Field<uint32_t>(driver.requests.back(), 24);
    if (c.timeoutMs == 40 && c.maxAttempts > 1) {
      // Each retry sends what remains of the time-out: falling from 40 ms
      // towards 1 ms, never 0 and never the whole time-out again.
      uint32_t previous = 40;
      for (const auto& r : driver.requests) {
        const uint32_t ms = AeFakeDriver::Field<uint32_t>(r, 24);
        EXPECT_GE(ms, 1u);
        EXPECT_LE(ms, previous);
        previous = ms;
      }
      EXPECT_LT(lastMs, 40u);
    } else if (c.timeoutMs != 40) {
      // 0 and 0xFFFFFFFF must go out unchanged, the latter even on its fourth attempt. The other
      // 40 ms case is left out, since some of its time may be gone before the first request.
      EXPECT_EQ(lastMs, c.timeoutMs);
    }
  }
}

TEST_F(AeAccessorTest, WriteStateWaitsForItsCondition) {
  OpenBoard();
  for (uint32_t on : {0u, 1u}) {
    driver.requests.clear();
    cEnsStatus status;
    accessor.WriteStateAndWait(0, 1, on, status);
    EXPECT_TRUE(status.IsEmpty());
    ASSERT_EQ(driver.requests.size(), 2u);
    EXPECT_EQ(driver.requests[0].code, 0x200118u);
    EXPECT_EQ(driver.requests[1].code, 0x20010Du);
    // The write is followed by a wait whose condition depends on the value: 1 waits for condition
    // 3, 0 for condition 2, with a time-out of 1000 ms.
    EXPECT_EQ(AeFakeDriver::Field<uint32_t>(driver.requests[1], 8), on == 1 ? 3u : 2u);
    EXPECT_EQ(AeFakeDriver::Field<uint32_t>(driver.requests[1], 12), 1000u);
  }
  driver.requests.clear();
  cEnsStatus status;
  // 2 has no condition to wait for, so the write goes out and the wait does not.
  accessor.WriteStateAndWait(0, 1, 2, status);
  EXPECT_EQ(status.GetCode(), kelvornErrNotSupported);
  ASSERT_EQ(driver.requests.size(), 1u);  // sent before the value is refused
}

TEST_F(AeAccessorTest, HostServedTextsAreReadOnlyAndNullArraysAreRefused) {
  OpenBoard();
  uint32_t value = 0;
  for (uint32_t id : {0x03E30015u, 0x03E30017u}) {
    cEnsStatus status;
    accessor.SetPortProperty(0, id, &value, 4, status);
    EXPECT_EQ(status.GetCode(), kelvornErrDbPropertyReadOnly);
  }
  cEnsStatus status;
  accessor.SetDobProperty(0, 1, 0x031000EC, &value, 4, status);
  EXPECT_EQ(status.GetCode(), kelvornErrDbPropertyReadOnly);
  cEnsStatus nullArray;
  accessor.WriteDobQueue(0, 1, nullptr, 1, 0, nullArray);
  EXPECT_EQ(nullArray.GetKind(), kInternalKind);
  EXPECT_TRUE(driver.requests.empty());
  // The LED goes out as a port property write of a 4-byte value.
  cEnsStatus led;
  accessor.LedBlink(2, 1, led);
  ASSERT_EQ(driver.requests.size(), 1u);
  EXPECT_EQ(AeFakeDriver::Field<uint32_t>(driver.requests[0], 0), 2u);
  EXPECT_EQ(AeFakeDriver::Field<uint32_t>(driver.requests[0], 4), 0xFFFFFFFFu);
  EXPECT_EQ(AeFakeDriver::Field<uint32_t>(driver.requests[0], 8), 0x0010FEE3u);
}

TEST(AeTimeouts, SecondsBecomeMillisecondsRoundedUp) {
  struct TimeoutCase {
    double seconds;
    uint32_t ms;
  };
  // Fractions round up, so 0.5 ms becomes 1 and does not turn into 0, which would mean no waiting.
  // -1 and values too large become 0xFFFFFFFF; 4294967.295 s is 4294967295 ms and lands on that
  // same value.
  for (const TimeoutCase& c : {TimeoutCase{0, 0}, TimeoutCase{-1, 0xFFFFFFFF}, TimeoutCase{0.0005, 1},
                               TimeoutCase{1.0, 1000}, TimeoutCase{0.0015, 2}, TimeoutCase{4294967.295, 0xFFFFFFFF},
                               TimeoutCase{1e12, 0xFFFFFFFF}}) {
    uint32_t ms = 7;
    EXPECT_TRUE(kelvrnhm_ae_1_0::TimeoutToMilliseconds(c.seconds, ms));
    EXPECT_EQ(ms, c.ms) << c.seconds;
  }
  uint32_t ms = 7;
  EXPECT_FALSE(kelvrnhm_ae_1_0::TimeoutToMilliseconds(std::nan(""), ms));
}

}  // namespace
