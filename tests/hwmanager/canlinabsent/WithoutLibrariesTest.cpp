// Chassis and controller modules in a process where neither the routing
// service nor the controller-bus library can be found.
#include <gtest/gtest.h>

#include "hwmanager/canlin/hwmCanLinIds.h"
#include "hwmanager/canlin/routing/RoutingService.h"
#include "hwmanager/canlin/routing/cUboxRouting.h"
#include "tests/hwmanager/hwmsupport/ModuleTestSupport.h"

using namespace hwmtest;
using namespace kelvrnhm;
using namespace kelvrnhm::canlin;

namespace {

class WithoutLibraries : public ModuleRegistryFixture {};

// A missing routing library shows up as a failed property read or a failed Connect, not as a
// failure to build or open the module.
TEST_F(WithoutLibraries, RoutingCallsFailAndConnectCannotMakeASession) {
  AddModule(kModuleName, "module");
  Rescan();
  cDevice* module = DeviceNamed(kModuleName);
  ASSERT_NE(module, nullptr);
  cEnsStatus open;
  // Opening must succeed here, because the two property reads below need an open module to get as
  // far as the routing service.
  ASSERT_TRUE(registry->OpenDevice(SlotOf(kModuleName), nullptr, open, true)) << Hex(open);
  cEnsStatus state;
  uint32_t value = 0, size = 0;
  module->GetDeviceProperty(0, kPropDeviceState, sizeof value, &value, &size, state);
  EXPECT_EQ(state.GetCode(), kelvrnhm_14_0::kRoutingServiceMissing);
  EXPECT_EQ(state.GetKind(), cEnsStatus::kKindSystemService);
  char text[64] = {};
  cEnsStatus terminal;
  module->GetDeviceProperty(0, kPropStartTriggerTerminal, sizeof text, text, &size, terminal);
  EXPECT_EQ(terminal.GetCode(), kelvrnhm_14_0::kRoutingServiceMissing);
  cEnsStatus closed;
  registry->CloseDevice(SlotOf(kModuleName), closed);

  kelvrnhm_14_0::cUboxRouting routing;
  cEnsStatus status;
  // A direct Connect answers with the session error instead of the missing-service code that the
  // property reads give.
  routing.Connect("/C1/Slot1/Convert", "/C1/Slot2/Convert", status);
  EXPECT_EQ(status.GetCode(), kelvornErrHwRoutingSessionFailed);
  EXPECT_FALSE(routing.IsOpen());
  // Two refused reads and a failed Connect have gone before, yet the count is 1: a failed load is
  // remembered and not tried again.
  EXPECT_EQ(kelvrnhm_14_0::RoutingService().LoadAttempts(), 1u);
}

TEST_F(WithoutLibraries, ControllerModulesGetRateZeroAndNoActions) {
  AddModule("rbox-a", "controller");
  Rescan();
  auto* module = dynamic_cast<kelvrnhm_14_0::cDeviceRbox*>(DeviceNamed("rbox-a"));
  ASSERT_NE(module, nullptr);
  // A missing controller bus is no error for the module: its status stays empty and the rate is 0.
  EXPECT_TRUE(module->GetStatus().IsEmpty()) << Hex(module->GetStatus());
  EXPECT_EQ(module->GetScanRate(), 0u);
  EXPECT_FALSE(producer->GetScanRateLink().HasInterface());
  // With a rate of 0 the board is sent no begin or complete action at all.
  EXPECT_TRUE(Calls("rbox-a").empty());
}

}  // namespace
