// Fault injection: busy answers, driver status codes, failing ioctl calls
// and a node that appears after its tree.
#include "SimTestSupport.h"

#include "kelvornStatus.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// Runs each test against a fresh simulated board "f" with one port. Faults and values are set from
// outside through System(), by board name, while Probe and LedOn send requests through the backend
// on m_fd and report what comes back. Most tests inject first and then check which requests get
// the fault and when the board answers normally again. The late-node test stands apart because it
// needs a board whose node is delayed.
class FaultInjectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_board = m_sim.Create("f", "lin", 1);
    m_fd = m_sim.Open(m_board);
  }
  // Request 21 (device property 0xE20009): status code, or -errno.
  int32_t Probe(uint32_t* value = nullptr) {
    simtest::tRecord in(4), out(12);
    in.Set<uint32_t>(0, 0xE20009);
    int error = 0;
    // A call that fails outright comes back as -errno and one that goes through as its status
    // code, so a single number tells both kinds of fault apart.
    if (simtest::Issue(m_sim.Backend(), m_fd, 21, in, out, nullptr, &error) != 0) return -error;
    if (value) *value = out.Get<uint32_t>(0);
    return out.StatusCode();
  }
  // The second kind of request, used to show that a fault can be limited to one request. It also
  // changes port state, so a test can see whether it really ran.
  int32_t LedOn() {
    simtest::tRecord in(8), out(8);
    in.Set<int32_t>(0, 0).Set<uint8_t>(4, 1);
    int error = 0;
    if (simtest::Issue(m_sim.Backend(), m_fd, 23, in, out, nullptr, &error) != 0) return -error;
    return out.StatusCode();
  }
  // ASSERT_TRUE needs a function returning void, and its failure leaves only Inject: the calling
  // test goes on.
  void Inject(const kelsim::tFaultParams& params) {
    std::string error;
    ASSERT_TRUE(m_sim.System().SetFaults("f", params, error)) << error;
  }

  simtest::cSimFixture m_sim;
  kelsim::tBoardInfo m_board;
  int m_fd = -1;
};

TEST_F(FaultInjectionTest, FaultsAnswerTheirCountOfMatchingRequestsThenStop) {
  struct {
    const char* what;
    kelsim::tFaultParams params;
    std::vector<int32_t> probes;  // the answers of successive probes (request 21)
    int32_t led;                  // the answer of request 23 afterwards
  } cases[] = {
      {"busy 3 times", [] { kelsim::tFaultParams f; f.busyCount = 3; return f; }(),
       {kelvornDriverBusy, kelvornDriverBusy, kelvornDriverBusy, 0}, 0},
      {"busy only for request 23", [] { kelsim::tFaultParams f; f.busyCount = 1; f.busyRequest = 23; return f; }(),
       {0, 0}, kelvornDriverBusy},
      {"an error code twice", [] {
         kelsim::tFaultParams f;
         // Above INT32_MAX, so as a status it is negative; the warning code 0x3FF63001 below stays
         // positive.
         f.errorCode = int32_t(0xBFF63187);
         f.errorCount = 2;
         return f;
       }(),
       {int32_t(0xBFF63187), int32_t(0xBFF63187), 0}, 0},
      {"a warning code", [] {
         kelsim::tFaultParams f;
         f.errorCode = 0x3FF63001;
         f.errorCount = 1;
         return f;
       }(),
       {0x3FF63001, 0}, 0},
      {"a failing ioctl", [] {
         kelsim::tFaultParams f;
         f.ioctlErrno = EIO;
         f.ioctlErrnoCount = 2;
         return f;
       }(),
       {-EIO, -EIO, 0}, 0},
      {"busy before errors", [] {
         // With both set, the busy answer comes first and leaves the error's count alone: busy,
         // error, then 0.
         kelsim::tFaultParams f;
         f.busyCount = 1;
         f.errorCode = int32_t(0xBFF63001);
         f.errorCount = 1;
         return f;
       }(),
       {kelvornDriverBusy, int32_t(0xBFF63001), 0}, 0},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    // All cases share one board, so each asks for a clear along with its own faults.
    k.params.clear = true;
    Inject(k.params);
    for (size_t i = 0; i < k.probes.size(); ++i) EXPECT_EQ(k.probes[i], Probe()) << "probe " << i;
    // Sent after the probes: in the case limited to request 23, two probes must pass without using
    // up the single busy answer.
    EXPECT_EQ(k.led, LedOn());
    EXPECT_EQ(0, Probe());
  }
}

TEST_F(FaultInjectionTest, AnInjectedAnswerDoesNotRunTheRequest) {
  kelsim::tFaultParams params;
  params.errorCode = int32_t(0xBFF63001);
  params.errorCount = 1;
  Inject(params);
  EXPECT_EQ(int32_t(0xBFF63001), LedOn());
  auto state = std::make_unique<kelsim::tBoardState>();
  std::string error;
  ASSERT_TRUE(m_sim.System().ReadState("f", *state, error));
  // LedOn asked for the LED of port 0 to be lit; still 0 here, so only the answer was made.
  EXPECT_EQ(0u, state->ports[0].ledOn);
  EXPECT_EQ(1u, state->counters.injectedErrors);
}

TEST_F(FaultInjectionTest, APropertyErrorAnswersOnlyWritesOfItsProperty) {
  constexpr uint32_t kRefused = 0x0001FFF3, kOther = 0x0001FFF4;
  int32_t ico = 0;
  ASSERT_EQ(0, m_sim.CreateObject(m_fd, 0, 1, 0, {}, ico));
  kelsim::tFaultParams params;
  params.errorCode = int32_t(0xBFF63001);
  params.errorCount = 1;
  params.errorProperty = kRefused;
  Inject(params);
  EXPECT_EQ(0, Probe()) << "another request";
  EXPECT_EQ(0, m_sim.SetU32(m_fd, 0, ico, kOther, 1)) << "another property";
  uint32_t value = 0;
  // Only the injected code is ruled out, as the read may have a status of its own. The single
  // error must still be left for the write that follows.
  EXPECT_NE(int32_t(0xBFF63001), m_sim.GetU32(m_fd, 0, ico, kRefused, value)) << "a read of the property";
  EXPECT_EQ(int32_t(0xBFF63001), m_sim.SetU32(m_fd, 0, ico, kRefused, 1));
  EXPECT_EQ(0, m_sim.SetU32(m_fd, 0, ico, kRefused, 1)) << "its count is used up";
}

TEST_F(FaultInjectionTest, BusyAnswersAreSharedByEveryProcessOfTheBoard) {
  kelsim::tFaultParams params;
  params.busyCount = 200;
  Inject(params);
  kelsim::cSimBackend second;  // another opener of the same node
  const int fd2 = second.Open(m_board.nodePath.c_str(), 2);
  ASSERT_GE(fd2, 0);
  int busy = 0;
  // Requests alternate, 150 for each opener. A shared count gives 200 busy answers; a count of 200
  // kept per opener would never run out and give 300.
  for (int i = 0; i < 300; ++i) {
    simtest::tRecord in(4), out(12);
    in.Set<uint32_t>(0, 0xE20009);
    ASSERT_EQ(0, simtest::Issue(i % 2 ? second : m_sim.Backend(), i % 2 ? fd2 : m_fd, 21, in, out));
    busy += out.StatusCode() == kelvornDriverBusy;
  }
  EXPECT_EQ(200, busy);
}

TEST_F(FaultInjectionTest, DeviceValuesSetFromOutsideAreAnswered) {
  std::string error;
  ASSERT_TRUE(m_sim.System().SetValue("f", "fpga-state", -1, 0xDEADBEEF, error)) << error;
  uint32_t value = 0;
  EXPECT_EQ(0, Probe(&value));
  EXPECT_EQ(0xDEADBEEFu, value);
  // Ports count from 0, so port 1 does not exist here.
  EXPECT_FALSE(m_sim.System().SetValue("f", "port-state", 1, 2, error)) << "board f has one port";
  EXPECT_FALSE(m_sim.System().SetValue("f", "no-such-key", 0, 2, error));
}

TEST(LateNodeTest, TheTreeComesFirstAndTheNodeLater) {
  simtest::cSimFixture sim;
  kelsim::tBoardParams params;
  params.name = "late";
  params.nodeDelayMs = 300;
  kelsim::tBoardInfo info;
  std::string error;
  // Taken before the board is created, so the measured time can't be shorter than the time since
  // the delay began.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(sim.System().CreateBoard(params, info, error)) << error;
  EXPECT_EQ(0, ::access((info.interfaceFolder + "/interfacePath").c_str(), F_OK)) << "the tree is there at once";
  // The node's absence can only be seen while its delay has not run out (a
  // loaded machine may take longer than that to create the board).
  const bool nodeSeen = ::access(info.nodePath.c_str(), F_OK) == 0;
  // The clock is read after the access check: under 250 ms here means the check itself was made
  // before the 300 ms delay ran out. Reading it earlier would let a slow check fail the test.
  if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(250)) {
    EXPECT_FALSE(info.nodePresent);
    EXPECT_FALSE(nodeSeen);
  }
  bool appeared = false;
  while (!appeared && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    appeared = ::access(info.nodePath.c_str(), F_OK) == 0;
  }
  ASSERT_TRUE(appeared);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  const int fd = sim.Open(info);
  uint32_t rows = 0;
  int32_t ico = 0;
  ASSERT_EQ(0, sim.CreateObject(fd, 0, 1, 0, {}, ico));
  EXPECT_EQ(0, sim.GetU32(fd, 0, ico, 0x00E50001, rows)) << "the late node is a whole board";
}

}  // namespace
