// Controller-module devices and scan-rate changes fired by the
// controller-bus double.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>

#include "foundation/kelsysq/kelsysqWrapper.h"
#include "hwmanager/canlin/hwmCanLinIds.h"
#include "tests/hwmanager/canlin/DoubleControls.h"

using namespace hwmtest;
using namespace kelvrnhm;
using namespace kelvrnhm::canlin;
using kelvrnhm_14_0::cDeviceRbox;

namespace {

using tCalls = std::vector<std::string>;

// Builds controller modules on a registry whose controller-bus library is the double, so that a
// test can fire begin, complete and cancel itself and read the resulting driver actions per board
// with Calls().
class ControllerModule : public ModuleRegistryFixture {
 protected:
  void SetUp() override {
    ModuleRegistryFixture::SetUp();
    tw.reset();
  }
  std::string ControllerBusLibrary() override { return KEL_TW_DOUBLE; }

  // Adds controller boards and scans; the names of every controller module
  // in slot order.
  std::vector<std::string> Controllers(const std::vector<std::string>& added) {
    // Boards are added on top of those already there, and the result lists the whole set. Adding
    // "rbox-d" to three existing boards therefore returns four names.
    for (const std::string& name : added) AddModule(name, "controller");
    Rescan();
    std::vector<std::string> bySlot;
    for (cDeviceRbox* device : DevicesOf<cDeviceRbox>()) bySlot.push_back(device->GetDeviceName());
    return bySlot;
  }
  cDeviceRbox* Controller(const std::string& name) { return dynamic_cast<cDeviceRbox*>(DeviceNamed(name)); }

  const tControllerBusDouble& tw = ControllerBusDouble();
};

TEST_F(ControllerModule, ModulesTakeTheRateAndFollowItsChanges) {
  // The period is in seconds and the rate in microseconds: 0.005 becomes 5000.
  tw.setScanPeriod(0.005);
  const auto boards = Controllers({"rbox-a", "rbox-b", "rbox-c"});
  ASSERT_EQ(boards.size(), 3u);
  // Three modules share one registration, because the observer belongs to the scan-rate link and
  // not to a module.
  EXPECT_EQ(tw.observers(), 1u);
  for (const std::string& board : boards) {
    // In the log, action 3 is the begin of a rate change, action 4 its completion and action 5 the
    // cancel. A new module runs begin and complete once for the current rate and ends up closed
    // again.
    EXPECT_EQ(Calls(board), (tCalls{"action 3 5000", "action 4 5000"})) << board;
    EXPECT_EQ(Controller(board)->GetScanRate(), 5000u);
    EXPECT_EQ(Controller(board)->GetOpenCount(), 0);
  }
  // A begin holds every module open until the completion.
  EXPECT_EQ(tw.fireBegin(2500), 2500u);
  for (const std::string& board : boards) {
    EXPECT_TRUE(Controller(board)->IsChangeOpen()) << board;
    EXPECT_EQ(Controller(board)->GetOpenCount(), 1) << board;
  }
  tw.fireComplete(2500);
  for (const std::string& board : boards) {
    EXPECT_EQ(Calls(board), (tCalls{"action 3 5000", "action 4 5000", "action 3 2500", "action 4 2500"})) << board;
    EXPECT_EQ(Controller(board)->GetScanRate(), 2500u);
    EXPECT_EQ(Controller(board)->GetOpenCount(), 0) << board;
  }
  EXPECT_EQ(producer->GetScanRateLink().rBox_GetScanRate(), 2500u);
  // A module found afterwards is built with the new rate.
  EXPECT_EQ(Controllers({"rbox-d"}).size(), 4u);
  EXPECT_EQ(Calls("rbox-d"), (tCalls{"action 3 2500", "action 4 2500"}));
  // A cancel closes what the begin opened.
  EXPECT_EQ(tw.fireBegin(1000), 1000u);
  tw.fireCancel();
  // "rbox-d" joined after the registration, so its cancel shows that later modules take part in
  // the changes as well.
  for (const std::string board : {"rbox-a", "rbox-d"}) {
    EXPECT_EQ(Calls(board).back(), "action 5 0") << board;
    EXPECT_EQ(Controller(board)->GetScanRate(), 2500u);
    EXPECT_EQ(Controller(board)->GetOpenCount(), 0) << board;
  }
  EXPECT_EQ(producer->GetScanRateLink().rBox_GetScanRate(), 2500u);
}

TEST_F(ControllerModule, AModuleRefusingTheBeginCancelsTheOnesBeforeIt) {
  // No period is set in this test; the double's state after its reset already leads to a rate of
  // 5000.
  const auto boards = Controllers({"rbox-a", "rbox-b", "rbox-c"});
  ASSERT_EQ(boards.size(), 3u);
  kelsim::tFaultParams refuse;
  refuse.errorCode = kelvornErrNotSupported;
  // A count of one makes the refusal apply to a single begin, so the begin of 3000 further down
  // goes through on the same board.
  refuse.errorCount = 1;
  refuse.errorAction = kActionBeginScanRate;
  std::string error;
  ASSERT_TRUE(system->SetFaults(boards[1], refuse, error)) << error;
  // An answer of 0 tells the bus that the change was refused.
  EXPECT_EQ(tw.fireBegin(1000), 0u);
  // The modules are asked in slot order. The first had begun and is cancelled, the second refuses,
  // and the third is not asked, so its log does not grow.
  EXPECT_EQ(Calls(boards[0]), (tCalls{"action 3 5000", "action 4 5000", "action 3 1000", "action 5 0"}));
  EXPECT_EQ(Calls(boards[1]), (tCalls{"action 3 5000", "action 4 5000", "action 3 1000 refused"}));
  EXPECT_EQ(Calls(boards[2]), (tCalls{"action 3 5000", "action 4 5000"}));
  for (const std::string& board : boards) {
    EXPECT_EQ(Controller(board)->GetOpenCount(), 0) << board;
    EXPECT_FALSE(Controller(board)->IsChangeOpen()) << board;
  }
  EXPECT_EQ(tw.Answers(), "begin 1000 -> 0\n");
  // A completion one module refuses: the others still complete, and the
  // holder keeps its rate.
  EXPECT_EQ(tw.fireBegin(3000), 3000u);
  refuse.errorAction = kActionCompleteScanRate;
  ASSERT_TRUE(system->SetFaults(boards[0], refuse, error));
  tw.fireComplete(3000);
  EXPECT_EQ(Calls(boards[0]).back(), "action 4 3000 refused");
  EXPECT_EQ(Calls(boards[2]).back(), "action 4 3000");
  // The board that refused stays at 5000 while the third moves to 3000. Both are closed again, so
  // a refused completion does not leave a module held open.
  EXPECT_EQ(Controller(boards[0])->GetScanRate(), 5000u);
  EXPECT_EQ(Controller(boards[2])->GetScanRate(), 3000u);
  for (const std::string& board : boards) EXPECT_EQ(Controller(board)->GetOpenCount(), 0) << board;
  EXPECT_EQ(producer->GetScanRateLink().rBox_GetScanRate(), 5000u);
}

TEST_F(ControllerModule, TheMarkerSwitchesTimestampCorrectionOff) {
  std::string sysconf;
  kelsysq::GetSysconfDir(sysconf);
  // The directory must lie below the simulated root before the marker is written; otherwise the
  // test would create a file in the real system configuration. The search at position 0 is a test
  // for the prefix.
  ASSERT_EQ(sysconf.rfind(ProgramSysroot::Root(), 0), 0u) << sysconf;
  const std::string marker = sysconf + "/kelzovurarbox/disable_timestamp_correction";
  keltest::writeFile(marker, "");
  Controllers({"rbox-a"});
  ::unlink(marker.c_str());
  // The marker has already been deleted when the log is read: it counts at the moment the module
  // is built. "rbox-b", built without it, lacks the extra write.
  EXPECT_EQ(Calls("rbox-a"), (tCalls{"write 0xe2001c 2", "action 3 5000", "action 4 5000"}));
  Controllers({"rbox-b"});
  EXPECT_EQ(Calls("rbox-b"), (tCalls{"action 3 5000", "action 4 5000"}));
}

TEST_F(ControllerModule, APeriodWithoutRateLeavesTheModulesAlone) {
  // Zero, negative, not-a-number and infinite periods give no usable rate, and 1e10 seconds would
  // be 1e16 microseconds, far more than 32 bits hold.
  const double periods[] = {0.0, -0.001, std::numeric_limits<double>::quiet_NaN(), 1e10,
                            std::numeric_limits<double>::infinity()};
  for (double period : periods) {
    // Each period needs a new registry and a reset double, so the fixture is set up again inside
    // the loop. RemoveEverything() at the end of a round lets the next one add "rbox-a" afresh.
    registry.reset();
    SetUp();
    tw.setScanPeriod(period);
    Controllers({"rbox-a"});
    EXPECT_EQ(Controller("rbox-a")->GetScanRate(), 0u) << period;
    EXPECT_EQ(Calls("rbox-a"), tCalls{}) << period;
    EXPECT_FALSE(producer->GetScanRateLink().HasInterface()) << period;
    EXPECT_EQ(tw.observers(), 0u) << period;
    RemoveEverything();
  }
}

TEST_F(ControllerModule, TheLastPeriodThatFitsGivesItsRate) {
  // 4294.967295 seconds are 4294967295 microseconds, the largest unsigned 32-bit value.
  tw.setScanPeriod(4294.967295);
  Controllers({"rbox-a"});
  EXPECT_EQ(Controller("rbox-a")->GetScanRate(), 4294967295u);
}

TEST_F(ControllerModule, ARefusedRegistrationLeavesTheHolderWithoutInterface) {
  // Without a registration the link could not follow later changes, so the modules get rate 0 and
  // no actions, just as if there were no interface.
  tw.refuseRegister(1);
  Controllers({"rbox-a"});
  EXPECT_EQ(Controller("rbox-a")->GetScanRate(), 0u);
  EXPECT_FALSE(producer->GetScanRateLink().HasInterface());
  EXPECT_EQ(Calls("rbox-a"), tCalls{});
}

TEST_F(ControllerModule, UnloadingWhileACallbackIsInFlightWaitsForIt) {
  Controllers({"rbox-a", "rbox-b"});
  ASSERT_EQ(tw.observers(), 1u);
  // The callback is in flight but held before it reaches the observer.
  tw.holdCallbacks(1);
  tw.fireBeginAsync(2000);
  // The teardown blocks until the callback is done, so it needs a thread of its own. The explicit
  // launch policy matters: a deferred task would not start before someone waited for it.
  auto unload = std::async(std::launch::async, [this] { registry.reset(); });
  // The teardown waits in the unregister for the callback ...
  EXPECT_EQ(tw.waitForWaitingUnregister(60000), 1);
  // ... which, released, takes the registry's mutex and still finds the
  // modules.
  tw.holdCallbacks(0);
  EXPECT_EQ(tw.joinFired(), 2000u);
  // If the two threads deadlock, the future's destructor would wait forever. The test therefore
  // records the failure and leaves the process at once.
  if (unload.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the teardown deadlocked with the callback";
    std::_Exit(1);
  }
  EXPECT_EQ(tw.observers(), 0u);
  // The board's log can still be read after the registry is gone. Its last entry is the begin,
  // which proves that the callback reached the module during the teardown.
  EXPECT_EQ(Calls("rbox-a").back(), "action 3 2000");
}

// Repeats the controller setup with the library path taken from the test parameter, for libraries
// that provide no usable interface.
class ControllerModuleWithoutInterface : public ControllerModule,
                                         public ::testing::WithParamInterface<const char*> {
 protected:
  std::string ControllerBusLibrary() override { return GetParam(); }
};

TEST_P(ControllerModuleWithoutInterface, ModulesAreBuiltWithRateZero) {
  Controllers({"rbox-a"});
  cDeviceRbox* module = Controller("rbox-a");
  ASSERT_NE(module, nullptr);
  // A missing interface is not an error of the device: the module is built with an empty status
  // and simply has no rate.
  EXPECT_TRUE(module->GetStatus().IsEmpty()) << Hex(module->GetStatus());
  EXPECT_EQ(module->GetScanRate(), 0u);
  EXPECT_EQ(Calls("rbox-a"), tCalls{});
  EXPECT_FALSE(producer->GetScanRateLink().HasInterface());
}

INSTANTIATE_TEST_SUITE_P(Libraries, ControllerModuleWithoutInterface,
                         ::testing::Values(KEL_TW_DOUBLE_NOENTRY, "/nonexistent/libtw_lib.so"));

}  // namespace
