// The routing service binding and the routing member against the double.
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>

#include "hwmanager/canlin/hwmCanLinIds.h"
#include "hwmanager/canlin/routing/RoutingService.h"
#include "hwmanager/canlin/routing/cUboxRouting.h"
#include "tests/hwmanager/canlin/DoubleControls.h"

using namespace hwmtest;
using namespace kelvrnhm_14_0;

namespace {

// Resets the routing double before each test, so that its log and its count of open sessions
// describe that test alone. The null check stops the test with the loader's message if the double
// could not be loaded.
class RoutingMember : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(RoutingDouble().reset, nullptr) << dlerror();
    RoutingDouble().reset();
  }
  const tRoutingDouble& csru = RoutingDouble();
};

TEST_F(RoutingMember, RoutesThroughTheDestinationsPulseAndCommits) {
  cUboxRouting routing;
  cEnsStatus status;
  routing.Connect("/A/Slot1/Convert", "/A/Slot2/Convert", status);
  ASSERT_TRUE(status.IsEmpty()) << Hex(status);
  EXPECT_TRUE(routing.IsOpen());
  // The service assigns the session id, so the expected log is built from the id the member
  // reports.
  const std::string session = std::to_string(routing.GetSessionId());
  // The connection takes two routes through an intermediate terminal, named after the destination
  // with "Pulse" added. The commit must follow both, and the whole sequence uses one session.
  EXPECT_EQ(csru.Log(), "create " + session + "\nroute " + session + " /A/Slot1/Convert /A/Slot2/ConvertPulse 2\n" +
                            "route " + session + " /A/Slot2/ConvertPulse /A/Slot2/Convert 2\ncommit " + session +
                            "\n");
  // A second connect leaves the open session alone.
  cEnsStatus again;
  // The refused call gets its own status, and the source differs from the first one, so a replaced
  // session would not go unnoticed.
  routing.Connect("/A/Slot3/Convert", "/A/Slot2/Convert", again);
  EXPECT_EQ(again.GetCode(), kelvornErrHwRoutingSessionOpen);
  EXPECT_TRUE(routing.IsOpen());
  EXPECT_EQ(csru.openSessions(), 1u);

  cEnsStatus closed;
  routing.Disconnect(closed);
  EXPECT_TRUE(closed.IsEmpty()) << Hex(closed);
  EXPECT_FALSE(routing.IsOpen());
  EXPECT_EQ(csru.openSessions(), 0u);
  // Nothing open: nothing destroyed, nothing recorded.
  const std::string log = csru.Log();
  routing.Disconnect(closed);
  EXPECT_EQ(csru.Log(), log);
  EXPECT_TRUE(closed.IsEmpty());
}

TEST_F(RoutingMember, EqualEndsMakeOneRoute) {
  cUboxRouting routing;
  cEnsStatus status;
  // With equal ends the log stops after the route to the "Pulse" terminal; the second route, which
  // would lead back to the start, is left out.
  routing.Connect("/C1/Slot2/Convert", "/C1/Slot2/Convert", status);
  ASSERT_TRUE(status.IsEmpty()) << Hex(status);
  const std::string session = std::to_string(routing.GetSessionId());
  EXPECT_EQ(csru.Log(), "create " + session + "\nroute " + session +
                            " /C1/Slot2/Convert /C1/Slot2/ConvertPulse 2\ncommit " + session + "\n");
  // A prefix of the other end is not equal: two routes.
  cUboxRouting other;
  csru.reset();
  // "Conv" and "Convert" agree in their first four characters, so a comparison limited to the
  // shorter name would take them for equal and drop the second route.
  other.Connect("/C1/Slot2/Conv", "/C1/Slot2/Convert", status);
  const std::string log = csru.Log();
  EXPECT_NE(log.find(" /C1/Slot2/ConvertPulse /C1/Slot2/Convert 2\n"), std::string::npos) << log;
}

TEST_F(RoutingMember, FailuresOfTheServiceDestroyTheSession) {
  struct tCase {
    const char* function;
    int32_t code;
  };
  // The service's own -7 does not reach the caller. A failed create has its own code, while a
  // refused route and a refused commit share another.
  const tCase cases[] = {{"createRoutingSession", kelvornErrHwRoutingSessionFailed},
                         {"addRoute", kelvornErrHwPropertyRefused},
                         {"commit", kelvornErrHwPropertyRefused}};
  for (const tCase& c : cases) {
    // The reset also removes the failure set for the previous case; without it, the create would
    // keep failing and the later functions would not be reached.
    csru.reset();
    csru.fail(c.function, -7);
    cUboxRouting routing;
    cEnsStatus status;
    routing.Connect("/A/Slot1/Convert", "/A/Slot2/Convert", status);
    EXPECT_EQ(status.GetCode(), c.code) << c.function;
    EXPECT_FALSE(routing.IsOpen()) << c.function;
    EXPECT_EQ(csru.openSessions(), 0u) << c.function;
    // When the create fails there is no session, so a destroy is expected just for the two later
    // steps.
    if (std::string(c.function) != "createRoutingSession") {
      EXPECT_NE(csru.Log().find("destroy "), std::string::npos) << csru.Log();
    }
  }
}

TEST_F(RoutingMember, DisconnectAndDestructionCloseTheSession) {
  {
    // The inner scope destroys the member without a disconnect, so the destructor has to close the
    // session.
    cUboxRouting routing;
    cEnsStatus status;
    routing.Connect("/A/Slot1/Convert", "/A/Slot2/Convert", status);
    ASSERT_EQ(csru.openSessions(), 1u);
  }
  EXPECT_EQ(csru.openSessions(), 0u);
  // A session the service cannot destroy: internal error, flag cleared.
  cUboxRouting routing;
  cEnsStatus status;
  routing.Connect("/A/Slot1/Convert", "/A/Slot2/Convert", status);
  // The failure is set after the connect, so that it hits the disconnect of a session that is
  // really open.
  csru.fail("destroyRoutingSession", -3);
  routing.Disconnect(status);
  EXPECT_EQ(status.GetKind(), cEnsStatus::kKindInternal);
  EXPECT_FALSE(routing.IsOpen());
  // The base class cannot route.
  cUboxRoutingBase base;
  cEnsStatus refused;
  base.Connect("/a", "/b", refused);
  EXPECT_EQ(refused.GetKind(), cEnsStatus::kKindInternal);
  EXPECT_FALSE(base.IsOpen());
}

TEST(RoutingBinding, AMissingLibraryFailsEveryCallWithoutRetrying) {
  cRoutingServiceBinding binding("/nonexistent/libkelcsru.so");
  // A status that holds an error: not even the load is tried.
  nKELAPAL000::tStatus failed;
  failed.code = -1;
  EXPECT_EQ(binding.createRoutingSession(failed), 0u);
  EXPECT_EQ(binding.LoadAttempts(), 0u);
  // Two calls but one load attempt: the failed load is remembered and the second call gets the
  // same code. Each call has a new status, because a status with an error would be passed over
  // before the load, as checked above.
  for (int call = 0; call < 2; ++call) {
    nKELAPAL000::tStatus status;
    binding.commit(1, status);
    EXPECT_EQ(status.code, kRoutingServiceMissing) << call;
    EXPECT_STREQ(status.component, "kelvrnhm");
  }
  EXPECT_EQ(binding.LoadAttempts(), 1u);
}

TEST(RoutingBinding, AMissingFunctionIsAnInvalidParameter) {
  // A library without the service's functions.
  cRoutingServiceBinding binding(KEL_TW_DOUBLE);
  // The library itself loads, so the code differs from kRoutingServiceMissing: just the lookup of
  // the function fails.
  nKELAPAL000::tStatus status;
  EXPECT_EQ(binding.createRoutingSession(status), 0u);
  EXPECT_EQ(status.code, kelapalerr_invalidParameter);
}

TEST(RoutingBinding, TheNameIsCutAtTheRoomOfItsBuffer) {
  ASSERT_NE(RoutingDouble().reset, nullptr);
  RoutingDouble().reset();
  const std::string longName(300, 'N');
  RoutingDouble().addDevice(kModuleGuidBytes, longName.c_str(), 0);
  tDeviceGuid guid;
  // Parsing the module name must give the same GUID that the double was handed as raw bytes, or
  // the lookup would not find the device.
  ASSERT_TRUE(ReadDeviceGuid(kModuleName, guid));
  cRoutingServiceBinding binding(KEL_CSRU_DOUBLE);
  kel::vbx::WideString name;
  nKELAPAL000::tStatus status;
  binding.getDeviceNameByGUID(guid, name, status);
  EXPECT_EQ(status.code, 0);
  // The name of 300 characters is shortened without an error: the status stays 0 and the length
  // equals the buffer's room.
  EXPECT_EQ(name.Length(), kDeviceNameRoom);
  // An unknown device: the library's failure.
  tDeviceGuid unknown;
  binding.getDeviceNameByGUID(unknown, name, status);
  EXPECT_LT(status.code, 0);
}

TEST(RoutingBinding, ThreadsRacingTheFirstUseLoadOnce) {
  ASSERT_NE(RoutingDouble().reset, nullptr);
  RoutingDouble().reset();
  constexpr int kThreads = 8;
  cRoutingServiceBinding binding(KEL_CSRU_DOUBLE);
  // The latch holds the threads until the last one is running, so that their first calls overlap
  // as closely as possible.
  std::latch start(kThreads);
  // Each thread writes to its own element, so the arrays need no lock; the joins make the results
  // visible to the checks.
  uint32_t sessions[kThreads] = {};
  int64_t codes[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined in this function.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      nKELAPAL000::tStatus status;
      sessions[t] = binding.createRoutingSession(status);
      binding.commit(sessions[t], status);
      codes[t] = status.code;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(binding.LoadAttempts(), 1u);
  std::set<uint32_t> distinct;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(codes[t], 0) << t;
    distinct.insert(sessions[t]);
  }
  // Eight different ids show that no two threads were given the same session. None is destroyed
  // here, so the service still counts eight open.
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads));
  EXPECT_EQ(RoutingDouble().openSessions(), static_cast<uint32_t>(kThreads));
}

}  // namespace
