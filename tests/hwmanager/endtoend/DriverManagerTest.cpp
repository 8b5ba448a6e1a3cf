// The CAN/LIN hardware manager as the driver manager loads and uses it.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <thread>

#include "hwmanager/canlin/hwmCanLinIds.h"
#include "hwmanager/canlin/routing/RoutingService.h"
#include "tests/hwmanager/endtoend/EndToEndSupport.h"
#include "tests/hwmanager/hwmsupport/RoutingDouble.h"

using namespace hwmtest;
using nVORNDM120::iDm2ApiIF;
using nVORNDM120::iDm2PlugInIF;
using nVORNDM120::iDmConfig;
using nVORNDM120::iHwSystemEnsIF3;
using nVORNDM120::kDmApiVersion;
using nVORNDM120::kModulePlugIn;
using nVORNDM120::kSessionLockArgument;

namespace {

// Both members stay null when a library could not be opened, and SetUp turns a null api into a
// failed assertion.
struct tDm {
  iDm2ApiIF* api = nullptr;
  void* (*services)() = nullptr;
};

// The static local runs the loading once per process, so every test shares one driver manager.
// Neither library is closed again here, which keeps the function pointers and the api object
// usable in later tests.
const tDm& Dm() {
  static const tDm dm = [] {
    tDm d;
    // The session plug-in double is opened first: the driver manager's
    // request for "libkelvrnpi.so.1" then finds it by its name.
    void* plugIn = dlopen(KEL_HWM_TEST_PLUGIN, RTLD_NOW | RTLD_GLOBAL);
    void* library = dlopen(KELVRNDM_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    if (plugIn == nullptr || library == nullptr) return d;
    d.services = reinterpret_cast<void* (*)()>(dlsym(plugIn, "kelhwmtest_PlugInServices"));
    auto acquire = reinterpret_cast<tEnsAcquireInterfaceFn>(dlsym(library, "KELVORN_EnsAcquireDmInterface"));
    void* object = nullptr;
    cEnsStatus status;
    // This status is local and dropped, so a failed acquire shows up to callers as an api that is
    // still null.
    if (acquire != nullptr) acquire(kDmApiVersion, 0, nullptr, &object, &status);
    d.api = static_cast<iDm2ApiIF*>(object);
    return d;
  }();
  return dm;
}

// Where a logical port lives.
struct tPortPlace {
  std::string board;
  // Zero-based position of the port in its board's interface list, not its logical number. The
  // tests compare it with GetPortIndex and use it to index the simulated board's ports.
  uint32_t port;
};

// Registers a configuration that points at the image folder, then has the driver manager open the
// plug-in double. Tests look ports up through the services object that the double received on that
// occasion.
class DriverManager : public ModuleFixture {
 protected:
  void SetUp() override {
    ModuleFixture::SetUp();
    ASSERT_NE(Dm().api, nullptr) << dlerror();
    iDmConfig config;
    config.moduleId = kModulePlugIn;
    config.configurationFlag = 1;
    std::snprintf(config.folder, sizeof config.folder, "%s", imageFolder.c_str());
    cEnsStatus status;
    Dm().api->RegisterConfig(&config, &configIndex, &status);
    // This must come before the services are read. The double stores the services pointer inside
    // its own acquire entry point, and that pointer is null until then.
    Dm().api->GetPlugInInterface(configIndex, &plugIn, &status);
    // One status runs through both calls above, so a single check covers the registration and the
    // plug-in request.
    ASSERT_TRUE(status.IsEmpty()) << Hex(status);
    services = static_cast<iDm2PlugInIF*>(Dm().services());
    ASSERT_NE(services, nullptr);
  }
  void TearDown() override {
    cEnsStatus status;
    // TearDown also runs when SetUp stopped at a fatal assertion, so plugIn can still be null
    // here. The plug-in goes back before the configuration it was obtained with is removed.
    if (plugIn != nullptr) Dm().api->ReleasePlugInInterface(plugIn, &status);
    Dm().api->RemoveConfig(configIndex, &status);
    ModuleFixture::TearDown();
  }

  // The driver manager declares its own type for the port interface. The cast only changes the
  // view of the same pointer, so the two declarations have to agree in layout. The result is null
  // when no port was handed out; each port that was handed out needs one GiveBack, even when two
  // lookups return the same object.
  iDevPortEnsIF* Lookup(uint32_t protocol, uint32_t number, cEnsStatus& status) {
    nVORNDM120::iDevPortEnsIF* port = nullptr;
    services->GetDevicePortInterface(protocol, number, 1, &port, &status);
    return reinterpret_cast<iDevPortEnsIF*>(port);
  }
  void GiveBack(iDevPortEnsIF* port, cEnsStatus& status) {
    services->ReleaseDevicePortInterface(reinterpret_cast<nVORNDM120::iDevPortEnsIF*>(port), &status);
  }

  // The logical numbers of every port, read through a hardware-system session.
  std::map<std::pair<uint32_t, uint32_t>, tPortPlace> PortMap(uint32_t* deviceCount = nullptr) {
    // Keyed by protocol and logical number. Two ports with the same key would overwrite each
    // other, so a test that checks the map's size also checks that the numbers are unique.
    std::map<std::pair<uint32_t, uint32_t>, tPortPlace> places;
    iHwSystemEnsIF3* hw = nullptr;
    cEnsStatus status;
    Dm().api->OpenHwSystem(0, &hw, &status);
    EXPECT_NE(hw, nullptr) << Hex(status);
    // A gtest ASSERT cannot be used in a function that returns a value, so a null system is
    // reported by the EXPECT above and ends the walk with an empty map.
    if (hw == nullptr) return places;
    uint32_t systemRef = 0;
    hw->CreateHwSysSession(&systemRef, &status);
    uint32_t devices[16] = {};
    // Goes in as the capacity of the devices array and comes back as the number of devices listed.
    // interfaceCount below works the same way with 8.
    uint32_t count = 16;
    hw->GetDeviceRef(systemRef, &count, devices, &status);
    if (deviceCount != nullptr) *deviceCount = count;
    for (uint32_t d = 0; d < count; ++d) {
      char name[64] = {};
      uint32_t size = 0;
      hw->GetProperty(devices[d], kelvrnhm::kPropDeviceName, sizeof name, name, &size, &status);
      uint32_t interfaces[8] = {};
      uint32_t interfaceCount = 8;
      hw->GetInterfaceRef(devices[d], &interfaceCount, interfaces, &status);
      EXPECT_EQ(interfaceCount, 2u) << name;
      for (uint32_t i = 0; i < interfaceCount; ++i) {
        uint32_t protocol = 0, number = 0;
        hw->GetProperty(interfaces[i], kelvrnhm::kPropPortProtocol, 4, &protocol, &size, &status);
        hw->GetProperty(interfaces[i], kelvrnhm::kPropPortLogicalNumber, 4, &number, &size, &status);
        // The loop index i becomes the port's place on the board, so this relies on the interface
        // list being in port order. The tests check that against GetPortIndex.
        places[{protocol, number}] = tPortPlace{name, i};
      }
    }
    // The same status went through every call of the walk, so this one check covers them all.
    EXPECT_TRUE(status.IsEmpty()) << Hex(status);
    // The session is closed while the hardware system it was created from is still open.
    hw->CloseHwSysSession(systemRef);
    Dm().api->CloseHwSystem(hw, &status);
    return places;
  }

  int32_t configIndex = -1;
  ::iEnsIF* plugIn = nullptr;
  iDm2PlugInIF* services = nullptr;
};

// Three boards with two ports each must give six logical ports. Numbers run separately for each
// protocol, so the CAN ports are 1 to 4 and the LIN ports start again at 1.
TEST_F(DriverManager, TwoCanBoardsAndALinBoard) {
  AddFreshBoard("can-a", hwmtest::kPxiCanLowSpeed);
  AddFreshBoard("can-b", hwmtest::kPxiCanLowSpeed);
  AddFreshBoard("lin-a", hwmtest::kPxiLin, "lin");

  uint32_t devices = 0;
  const auto places = PortMap(&devices);
  EXPECT_EQ(devices, 3u);
  ASSERT_EQ(places.size(), 6u);
  for (uint32_t number = 1; number <= 4; ++number) EXPECT_EQ(places.count({1, number}), 1u) << "CAN" << number;
  for (uint32_t number = 1; number <= 2; ++number) EXPECT_EQ(places.count({3, number}), 1u) << "LIN" << number;
  EXPECT_EQ(places.at({3, 1}).board, "lin-a");

  // CAN1 and CAN2: each port's firmware once, each board's FPGA once.
  cEnsStatus status;
  iDevPortEnsIF* can1 = Lookup(1, 1, status);
  iDevPortEnsIF* can2 = Lookup(1, 2, status);
  ASSERT_TRUE(can1 != nullptr && can2 != nullptr) << Hex(status);
  EXPECT_STREQ(can1->GetDeviceInterfaceName(), "vornDeviceInterface_ens");
  EXPECT_EQ(can1->GetVersion(), 8u);
  // CAN1 and CAN2 may sit on one board or on two, and the test does not assume which. The load
  // counters are kept per board and per port, so the expected value of 1 holds in both cases.
  const tPortPlace first = places.at({1, 1}), second = places.at({1, 2});
  EXPECT_EQ(can1->GetPortIndex(), static_cast<int32_t>(first.port));
  EXPECT_EQ(can2->GetPortIndex(), static_cast<int32_t>(second.port));
  EXPECT_EQ(FpgaLoads(first.board), 1u);
  EXPECT_EQ(FpgaLoads(second.board), 1u);
  EXPECT_EQ(FirmwareLoads(first.board, first.port), 1u);
  EXPECT_EQ(FirmwareLoads(second.board, second.port), 1u);
  // Asked again: the same object, nothing loaded again.
  iDevPortEnsIF* again = Lookup(1, 1, status);
  EXPECT_EQ(again, can1);
  EXPECT_EQ(FpgaLoads(first.board), 1u);
  EXPECT_EQ(FirmwareLoads(first.board, first.port), 1u);

  // A session lock through the driver manager's view of the port.
  auto* view = reinterpret_cast<nVORNDM120::iDevPortEnsIF*>(can1);
  EXPECT_TRUE(view->LockPort(kSessionLockArgument, &status));
  view->UnlockPort(&status);

  // Three lookups were made on two ports, so three objects go back. CAN1 is returned twice, and
  // its application count drops to 0 only if both returns are counted.
  for (iDevPortEnsIF* port : {again, can2, can1}) GiveBack(port, status);
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);
  EXPECT_EQ(Applications(first.board, first.port), 0u);
  // A LIN port.
  iDevPortEnsIF* lin = Lookup(3, 2, status);
  ASSERT_NE(lin, nullptr) << Hex(status);
  EXPECT_EQ(FirmwareLoads("lin-a", lin->GetPortIndex()), 1u);
  GiveBack(lin, status);
  // No such port.
  cEnsStatus unknown;
  // The four CAN ports use the numbers 1 to 4, so 5 is the first free one. The lookup gets its own
  // status to keep the expected error out of the one used above.
  EXPECT_EQ(Lookup(1, 5, unknown), nullptr);
  EXPECT_EQ(unknown.GetCode(), kelvornErrInterfaceNotFound);
}

// Two starter processes wait for the same file and then acquire CAN1 at about the same moment.
// Both must succeed, while the board's counter must show a single firmware download.
TEST_F(DriverManager, TwoProcessesStartingTheSamePortDownloadOnce) {
  AddFreshBoard("can-a", hwmtest::kPxiCanLowSpeed);
  const auto places = PortMap();
  // The board has two ports, 0 and 1, so 1 - place.port below names the other one: 0 gives 1 and 1
  // gives 0.
  const tPortPlace place = places.at({1, 1});
  // The other port runs already, so the FPGA is left alone and only the
  // port's firmware is at stake.
  SetValue(place.board, "port-state", static_cast<int32_t>(1 - place.port), 2);
  // The start file does not exist yet. Each starter polls for it, which takes process start and
  // library loading out of the race.
  const std::string go = dir.file("go");
  std::ostringstream command;
  // Each starter gets protocol 1, logical number 1, the image folder, the start file and a hold
  // time of 300 ms. The hold keeps the first process on the port while the second acquires it. The
  // trailing ampersand makes them the shell jobs %1 and %2.
  for (int i = 0; i < 2; ++i)
    command << "'" << KEL_HWM_PORT_STARTER << "' 1 1 '" << imageFolder << "' '" << go << "' 300 & ";
  // The half second lets both starters reach their wait loop before touch releases them. Each job
  // is waited for by itself because a single wait for both would not give two exit codes.
  command << "sleep 0.5; touch '" << go << "'; wait %1; a=$?; wait %2; b=$?; echo exits $a $b";
  int exitStatus = -1;
  const std::string output = keltest::runCommand(command.str() + " 2>&1", &exitStatus);
  // The starters print their status lines into the same output, so the exit codes are searched for
  // rather than compared with the whole text.
  EXPECT_NE(output.find("exits 0 0"), std::string::npos) << output;
  EXPECT_EQ(FirmwareLoads(place.board, place.port), 1u) << output;
  EXPECT_EQ(FpgaLoads(place.board), 0u);
  EXPECT_EQ(Applications(place.board, place.port), 0u);
}

TEST_F(DriverManager, ABoardRemovedWhileOpenIsPrunedOnceClosed) {
  AddFreshBoard("can-a", hwmtest::kPxiCanLowSpeed);
  AddFreshBoard("can-b", hwmtest::kPxiCanLowSpeed);
  const auto places = PortMap();
  const tPortPlace held = places.at({1, 1});
  // Logical numbers start at 1, so 0 can stand for "no other port found".
  uint32_t otherNumber = 0;
  // Finds the second port on the board that holds CAN1. The protocol in the key is not compared
  // because both boards here are CAN.
  for (const auto& [key, place] : places)
    if (place.board == held.board && place.port != held.port) otherNumber = key.second;
  ASSERT_NE(otherNumber, 0u);

  cEnsStatus status;
  iDevPortEnsIF* port = Lookup(1, 1, status);
  ASSERT_NE(port, nullptr) << Hex(status);
  std::string error;
  ASSERT_TRUE(system->RemoveBoard(held.board, error)) << error;
  // A hardware-system session rescans: the removed board is not listed.
  uint32_t devices = 0;
  // Two boards with two ports each gave four entries; with one board removed, two ports on one
  // device remain.
  EXPECT_EQ(PortMap(&devices).size(), 2u);
  EXPECT_EQ(devices, 1u);
  // The other port of the removed board is not found, even after the rescan
  // the driver manager asks for.
  cEnsStatus gone;
  iDevPortEnsIF* other = Lookup(1, otherNumber, gone);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(gone.GetCode(), kelvornErrInterfaceNotFound);
  // Reached only when the expectation above has failed; the port is then given back so that it
  // does not stay open into the rest of the test.
  if (other != nullptr) GiveBack(other, gone);
  // The port held stays usable until it is given back.
  EXPECT_EQ(port->GetPortIndex(), static_cast<int32_t>(held.port));
  GiveBack(port, status);
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);
  const auto after = PortMap(&devices);
  EXPECT_EQ(devices, 1u);
  EXPECT_EQ(after.size(), 2u);
}

// The routing service double, opened before the hardware manager first asks
// for it; none in the run that goes without it.
const tRoutingDouble& RoutingService() {
  static const tRoutingDouble service = OpenRoutingDouble(RoutingDoubleUnlessWithout(KEL_CSRU_DOUBLE));
  return service;
}

// Chassis-module boards seen through a hardware-system session.
class ChassisModules : public DriverManager {
 protected:
  static constexpr uint8_t kGuid[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                        0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  // The same identifier as kGuid in text form, so the two have to change together: the board names
  // carry the text, and the routing double is given the bytes. The first three groups are
  // byte-swapped against the array, so 33 22 11 00 there is written 00112233 here.
  static constexpr const char kGuidText[] = "{00112233-4455-6677-8899-AABBCCDDEEFF}";

  // The routing double learns the device before the boards are created and the hardware system is
  // opened, so it can answer from the first question on.
  void SetUp() override {
    DriverManager::SetUp();
    if (RoutingService().Loaded()) {
      RoutingService().reset();
      RoutingService().addDevice(kGuid, "C1", 0);
    }
    // The three modules differ only in category and chassis bus. Category 1 is expected as a
    // chassis module and category 2 as a controller module. Bus 256 is one more than a byte can
    // hold and serves the failure case of the chassis name.
    AddModule("Own" + std::string(kGuidText), 1, 3);
    AddModule("Linked" + std::string(kGuidText), 2, 3);
    AddModule("Wide" + std::string(kGuidText), 2, 256);
    Dm().api->OpenHwSystem(0, &hw, &opened);
    ASSERT_NE(hw, nullptr) << Hex(opened);
    hw->CreateHwSysSession(&systemRef, &opened);
    uint32_t devices[16] = {};
    uint32_t count = 16;
    hw->GetDeviceRef(systemRef, &count, devices, &opened);
    for (uint32_t d = 0; d < count; ++d) {
      char name[64] = {};
      uint32_t size = 0;
      hw->GetProperty(devices[d], kelvrnhm::kPropDeviceName, sizeof name, name, &size, &opened);
      // Cuts the name at the opening brace, so "Own{0011...}" is filed as "Own" and tests need not
      // repeat the identifier.
      refs[std::string(name).substr(0, std::string(name).find('{'))] = devices[d];
    }
    ASSERT_EQ(refs.size(), 3u) << Hex(opened);
  }
  // The hardware system is closed before the base class removes the configuration it was opened
  // under. A null hw means that opening failed and there is nothing to close.
  void TearDown() override {
    cEnsStatus status;
    if (hw != nullptr) {
      hw->CloseHwSysSession(systemRef);
      Dm().api->CloseHwSystem(hw, &status);
    }
    DriverManager::TearDown();
  }

  void AddModule(const std::string& name, uint32_t category, uint32_t chassisBus) {
    kelsim::tBoardParams params;
    params.name = name;
    params.bus = "module";
    params.hardwareId = 0x1112;
    params.slotNumber = 2;
    params.chassisCategory = category;
    params.chassisBus = chassisBus;
    params.chassisFunction = 1;
    params.minorRevision = 0x0C0B0A;
    params.fpgaVersion = fpgaVersion;
    params.firmwareVersion = firmwareVersion;
    kelsim::tBoardInfo info;
    std::string error;
    // A fatal assertion in a helper leaves only the helper, so SetUp would carry on. Its check for
    // three entries in refs then stops the test.
    ASSERT_TRUE(system->CreateBoard(params, info, error)) << error;
  }

  // The buffer is zeroed and offered one byte short, so the text ends in a null character even
  // when the property fills all 255 bytes. An unknown board name makes refs.at throw.
  std::string Text(const char* board, uint32_t id, uint32_t* size, cEnsStatus& status) {
    char text[256] = {};
    hw->GetProperty(refs.at(board), id, sizeof text - 1, text, size, &status);
    return text;
  }
  uint32_t Word(const char* board, uint32_t id, cEnsStatus& status) {
    uint32_t value = 0, size = 0;
    hw->GetProperty(refs.at(board), id, sizeof value, &value, &size, &status);
    return value;
  }

  iHwSystemEnsIF3* hw = nullptr;
  uint32_t systemRef = 0;
  cEnsStatus opened;
  std::map<std::string, uint32_t> refs;
};

TEST_F(ChassisModules, PropertiesOfModulesInChassisOfBothCategories) {
  if (!RoutingService().Loaded()) GTEST_SKIP() << "this run goes without the routing service";
  cEnsStatus status;
  uint32_t size = 0;
  EXPECT_EQ(Word("Own", kelvrnhm::kPropBusType, status), kelvrnhm::kBusTypeChassisModule);
  EXPECT_EQ(Word("Linked", kelvrnhm::kPropBusType, status), kelvrnhm::kBusTypeControllerModule);
  EXPECT_EQ(Text("Own", kelvrnhm::kPropChassisName, &size, status), "");
  EXPECT_EQ(Text("Linked", kelvrnhm::kPropChassisName, &size, status), "rbox:03:00:01");
  // C1 is the name given to the routing double and slot 2 comes from AddModule. The text has 17
  // characters, and the reported size of 18 includes the terminating null.
  EXPECT_EQ(Text("Own", kelvrnhm::kPropStartTriggerTerminal, &size, status), "/C1/Slot2/Convert");
  EXPECT_EQ(size, 18u);
  uint8_t minor[3] = {};
  hw->GetProperty(refs.at("Own"), kelvrnhm::canlin::kPropQseriesMinorRevision, sizeof minor, minor, &size, &status);
  EXPECT_EQ(size, 3u);
  // AddModule sets the minor revision to 0x0C0B0A, and the property returns it with the lowest
  // byte first: 0x0A, 0x0B, 0x0C.
  EXPECT_EQ(minor[0], 0x0A);
  EXPECT_EQ(minor[2], 0x0C);
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);
  // A separate status, because this read is meant to fail and the status above was expected to
  // stay empty.
  cEnsStatus wide;
  Text("Wide", kelvrnhm::kPropChassisName, &size, wide);
  EXPECT_EQ(wide.GetKind(), cEnsStatus::kKindInternal);
}

// Reading the device state reports the outcome of the reset check through the status. A set reset
// flag and the routing service's own "needs reset" code both end as the same hardware-manager
// error, while another failure such as -5 comes through unchanged.
TEST_F(ChassisModules, TheDeviceStateFollowsTheResetCheck) {
  struct tCase {
    const char* label;
    int32_t failure;
    int32_t needsReset;
    int32_t code;
  };
  const tCase cases[] = {
      {"no reset", 0, 0, 0},
      {"reset needed", 0, 1, kelvornErrHwDeviceNeedsReset},
      {"reset code", kelvrnhm_14_0::kRoutingDeviceNeedsReset, 0, kelvornErrHwDeviceNeedsReset},
      {"other failure", -5, 0, -5},
  };
  // Without the routing service the state cannot be checked, and the read must report the missing
  // service instead of succeeding.
  if (!RoutingService().Loaded()) {
    cEnsStatus status;
    Word("Own", kelvrnhm::kPropDeviceState, status);
    EXPECT_EQ(status.GetCode(), kelvrnhm_14_0::kRoutingServiceMissing);
    EXPECT_EQ(status.GetKind(), cEnsStatus::kKindSystemService);
    return;
  }
  for (const tCase& c : cases) {
    RoutingService().reset();
    RoutingService().addDevice(kGuid, "C1", c.needsReset);
    // A failure of 0 means that the check itself succeeds and the needsReset flag passed to
    // addDevice decides the outcome.
    if (c.failure != 0) RoutingService().fail("doesDeviceNeedReset", c.failure);
    cEnsStatus status;
    Word("Own", kelvrnhm::kPropDeviceState, status);
    EXPECT_EQ(status.GetCode(), c.code) << c.label;
  }
}

}  // namespace
