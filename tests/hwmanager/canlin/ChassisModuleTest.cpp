// Chassis-module devices on simulated module boards, with the routing
// service double.
#include <gtest/gtest.h>

#include <cstring>

#include "hwmanager/canlin/hwmCanLinIds.h"
#include "hwmanager/canlin/routing/RoutingService.h"
#include "tests/hwmanager/canlin/DoubleControls.h"

using namespace hwmtest;
using namespace kelvrnhm;
using namespace kelvrnhm::canlin;
using kelvrnhm_14_0::cDeviceUbox;

namespace {

// Gives each test a routing double that knows one device, kModuleGuidBytes in chassis "C1" with no
// reset needed, and closes the devices a test opened through Module().
class ChassisModule : public ModuleRegistryFixture {
 protected:
  void SetUp() override {
    ModuleRegistryFixture::SetUp();
    // The double's controls are shared by the whole process, so devices and failures left by an
    // earlier test must go before the new device is added.
    RoutingDouble().reset();
    RoutingDouble().addDevice(kModuleGuidBytes, "C1", 0);
  }
  void TearDown() override {
    // Closing needs the registry and so comes before the base class is torn down. A new status for
    // each slot keeps a failed close from affecting the next one.
    for (int32_t slot : opened) {
      cEnsStatus status;
      registry->CloseDevice(slot, status);
    }
    ModuleRegistryFixture::TearDown();
  }

  // A module board found by a scan and opened as a session would.
  cDeviceUbox* Module(const std::string& name, const std::function<void(kelsim::tBoardParams&)>& adjust = {}) {
    AddModule(name, "module", adjust);
    Rescan();
    // The cast gives null both when the scan found no such device and when it built another type;
    // the expectation covers both.
    auto* device = dynamic_cast<cDeviceUbox*>(DeviceNamed(name));
    EXPECT_NE(device, nullptr);
    if (device == nullptr) return nullptr;
    cEnsStatus status;
    EXPECT_TRUE(registry->OpenDevice(SlotOf(name), nullptr, status, true)) << Hex(status);
    opened.push_back(SlotOf(name));
    return device;
  }

  static std::string Text(cDevice* device, uint32_t id, uint32_t* size, cEnsStatus& status) {
    // The buffer is zeroed and the call is told of one byte less than it has. The text therefore
    // ends in a zero byte, and a property that writes nothing comes back as "".
    char text[400] = {};
    device->GetDeviceProperty(0, id, sizeof text - 1, text, size, status);
    return text;
  }
  // Returns 0 when the property call writes nothing, so callers that care about failure look at
  // the status.
  static uint32_t Word(cDevice* device, uint32_t id, cEnsStatus& status) {
    uint32_t value = 0, size = 0;
    device->GetDeviceProperty(0, id, sizeof value, &value, &size, status);
    return value;
  }

  std::vector<int32_t> opened;
};

TEST_F(ChassisModule, PropertiesOfModulesInChassisOfBothCategories) {
  // Three distinct bytes make the order visible: the property must deliver 0x0C0B0A as 0A, 0B, 0C,
  // lowest byte first, with a size of 3 although the buffer has room for 4.
  cDeviceUbox* own = Module(kModuleName, [](kelsim::tBoardParams& s) { s.minorRevision = 0x0C0B0A; });
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(own->GetStatus().IsEmpty()) << Hex(own->GetStatus());
  EXPECT_EQ(own->GetProductCategory(), 1u);
  cEnsStatus status;
  uint32_t size = 0;
  EXPECT_EQ(Word(own, kPropBusType, status), kBusTypeChassisModule);
  EXPECT_EQ(Text(own, kPropChassisName, &size, status), "");
  EXPECT_EQ(Text(own, kPropStartTriggerTerminal, &size, status), "/C1/Slot2/Convert");
  // The size counts the terminating zero: "/C1/Slot2/Convert" has 17 characters, which gives 18.
  EXPECT_EQ(size, 18u);
  uint8_t minor[4] = {};
  own->GetDeviceProperty(0, kPropQseriesMinorRevision, sizeof minor, minor, &size, status);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(minor[0], 0x0A);
  EXPECT_EQ(minor[2], 0x0C);
  Word(own, kPropDeviceState, status);
  // The same status went through the calls above, so this one check covers them together.
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);

  // The chassis category decides the bus type and whether there is a chassis name. With the PCI
  // category, bus 3, device 0 and function 1 become "rbox:03:00:01", 13 characters and a
  // terminator.
  cDeviceUbox* linked = Module("Mod2{00112233-4455-6677-8899-AABBCCDDEEFF}", [](kelsim::tBoardParams& s) {
    s.chassisCategory = kChassisOnPciBus;
    s.chassisBus = 3;
    s.chassisDevice = 0;
    s.chassisFunction = 1;
  });
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(Word(linked, kPropBusType, status), kBusTypeControllerModule);
  EXPECT_EQ(Text(linked, kPropChassisName, &size, status), "rbox:03:00:01");
  EXPECT_EQ(size, 14u);
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);
}

TEST_F(ChassisModule, ChassisNumbersAbove255AreInternalErrors) {
  cDeviceUbox* linked = Module(kModuleName, [](kelsim::tBoardParams& s) {
    s.chassisCategory = kChassisOnPciBus;
    s.chassisBus = 256;
    s.chassisFunction = 300;
  });
  ASSERT_NE(linked, nullptr);
  cEnsStatus status;
  uint32_t size = 0;
  // The name stays empty because nothing is written to the zeroed buffer; the error names the
  // device's own source file by its id.
  EXPECT_EQ(Text(linked, kPropChassisName, &size, status), "");
  EXPECT_EQ(status.GetKind(), cEnsStatus::kKindInternal);
  EXPECT_EQ(status.GetFileId(), kFileIdUboxDevice);
}

TEST_F(ChassisModule, TheResetCheckGoesBeforeTheDeviceState) {
  cDeviceUbox* module = Module(kModuleName);
  ASSERT_NE(module, nullptr);
  struct tCase {
    const char* label;
    int32_t failure;  // of doesDeviceNeedReset
    int32_t needsReset;
    int32_t code;
    uint32_t kind;
  };
  // The service can ask for a reset in two ways, by its answer or by a dedicated failure code, and
  // both must give the same user error. Another failure, such as -5, keeps its code and is marked
  // as coming from the system service.
  const tCase cases[] = {
      {"needs a reset", 0, 1, kelvornErrHwDeviceNeedsReset, cEnsStatus::kKindUser},
      {"reset code", kelvrnhm_14_0::kRoutingDeviceNeedsReset, 0, kelvornErrHwDeviceNeedsReset, cEnsStatus::kKindUser},
      {"other failure", -5, 0, -5, cEnsStatus::kKindSystemService},
      {"no reset", 0, 0, 0, cEnsStatus::kKindNone},
  };
  for (const tCase& c : cases) {
    // The reset drops the previous case's failure along with the device, so the device is added
    // again with this case's answer. The module stays open throughout, which shows that the state
    // is asked for anew on each read.
    RoutingDouble().reset();
    RoutingDouble().addDevice(kModuleGuidBytes, "C1", c.needsReset);
    if (c.failure != 0) RoutingDouble().fail("doesDeviceNeedReset", c.failure);
    cEnsStatus status;
    Word(module, kPropDeviceState, status);
    EXPECT_EQ(status.GetCode(), c.code) << c.label;
    EXPECT_EQ(status.GetKind(), c.kind) << c.label;
  }
}

TEST_F(ChassisModule, ANameWithoutGuidAnswersNeitherStateNorTerminal) {
  cDeviceUbox* module = Module("plainmodule");
  ASSERT_NE(module, nullptr);
  cEnsStatus state;
  Word(module, kPropDeviceState, state);
  EXPECT_EQ(state.GetKind(), cEnsStatus::kKindInternal);
  EXPECT_EQ(state.GetFileId(), kFileIdUboxDevice);
  // The terminal query gets its own status. Both errors are internal, but the file ids differ: the
  // state fails in the device, the terminal in the route code.
  cEnsStatus terminal;
  uint32_t size = 0;
  Text(module, kPropStartTriggerTerminal, &size, terminal);
  EXPECT_EQ(terminal.GetKind(), cEnsStatus::kKindInternal);
  EXPECT_EQ(terminal.GetFileId(), kFileIdRouteTerminal);
  // A chassis the service does not know: its failure.
  RoutingDouble().reset();
  cDeviceUbox* unknown = Module("Other{00000000-0000-0000-0000-000000000001}");
  ASSERT_NE(unknown, nullptr);
  cEnsStatus failed;
  Text(unknown, kPropStartTriggerTerminal, &size, failed);
  EXPECT_EQ(failed.GetKind(), cEnsStatus::kKindSystemService);
}

TEST_F(ChassisModule, DataObjectsGetARoutingMember) {
  cDeviceUbox* module = Module(kModuleName);
  ASSERT_NE(module, nullptr);
  std::unique_ptr<iDobRouting> routing = module->CreateRouting();
  ASSERT_NE(routing, nullptr);
  cEnsStatus status;
  routing->Connect("/C1/Slot1/Convert", "/C1/Slot2/Convert", status);
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);
  EXPECT_TRUE(routing->IsOpen());
  // Destroying the routing member must end its session; nothing here disconnects it explicitly.
  routing.reset();
  EXPECT_EQ(RoutingDouble().openSessions(), 0u);
}

}  // namespace
