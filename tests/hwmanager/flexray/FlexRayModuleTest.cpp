// libkelvrnhm_flexray.so.1 beside libkelvrnhm.so.1 in one process, loaded
// as the driver manager loads them, on simulated FlexRay and CAN boards.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "hwmanager/core/dob/iDobEnsIF.h"
#include "hwmanager/core/port/iDevPortEnsIF.h"
#include "hwmanager/core/proxy/tMessageAddress.h"
#include "hwmanager/flexray/hwmFlexRayIds.h"
#include "kelvrndm.h"
#include "tests/hwmanager/hwmsupport/HwmTestSupport.h"

using namespace hwmtest;

namespace {

// The entry points of one library. Two of these exist side by side, and an object must be released
// through the one that acquired it.
struct tManager {
  tEnsAcquireInterfaceFn acquire = nullptr;
  tEnsReleaseInterfaceFn release = nullptr;
};

// Both libraries export the same two names, so each is looked up through its own handle; a search
// over the whole process could return the other library's function. When the library cannot be
// opened, both pointers stay null and SetUp reports it.
tManager OpenManager(const char* path) {
  tManager manager;
  if (void* handle = dlopen(path, RTLD_NOW | RTLD_GLOBAL)) {
    manager.acquire = reinterpret_cast<tEnsAcquireInterfaceFn>(dlsym(handle, "KELVORN_EnsAcquireHwmInterface"));
    manager.release = reinterpret_cast<tEnsReleaseInterfaceFn>(dlsym(handle, "KELVORN_EnsReleaseHwmInterface"));
  }
  return manager;
}

// Loaded on first use and kept for the whole process, like the FlexRay library below. SetUp asks
// for this one first, so the two are loaded in the same order in each run.
const tManager& CanLinManager() {
  static const tManager manager = OpenManager(KELVRNHM_LIBRARY);
  return manager;
}
const tManager& FlexRayManager() {
  static const tManager manager = OpenManager(KELVRNHM_FLEXRAY_LIBRARY);
  return manager;
}

std::string HexOf(const cEnsStatus& status) {
  std::ostringstream text;
  text << std::hex << status.GetCode();
  return text.str();
}

// Runs both managers over one simulated system. The two FlexRay images are written next to the
// standard ones under the names that the FlexRay catalogue returns, with versions taken from the
// fixture's own values.
class FlexRayManagerFixture : public SimulatedSystemFixture {
 protected:
  void SetUp() override {
    SimulatedSystemFixture::SetUp();
    ASSERT_NE(CanLinManager().acquire, nullptr);
    ASSERT_NE(FlexRayManager().acquire, nullptr) << dlerror();
    WriteStandardImages();
    tImageParams fpga;
    fpga.imageVersion = fpgaVersion;
    fpga.data = PatternData(4000);
    WriteImage("ensFlexRay2PortsFpga.enb", fpga);
    tImageParams firmware;
    firmware.firmwareVersion = firmwareVersion;
    firmware.data = PatternData(2000);
    WriteImage("vornFlexRayFirmware.enb", firmware);
  }

  // Takes the manager as a parameter because both libraries accept the same descriptor. Which
  // boards the result lists depends on the library that was asked.
  nVORNDM120::iHwSysInfoEnsIF* AcquireSystem(const tManager& manager, cEnsStatus& status) {
    nVORNDM120::tHwmSystemInfoDescriptor descriptor;
    descriptor.folder = imageFolder.c_str();
    descriptor.hwConfigModule = kConfigModule;
    void* out = nullptr;
    manager.acquire(nVORNDM120::kSystemInfoType, sizeof descriptor, &descriptor, &out, &status);
    return static_cast<nVORNDM120::iHwSysInfoEnsIF*>(static_cast<::iEnsIF*>(out));
  }

  iDevPortEnsIF* AcquireFlexRayPort(uint32_t number, cEnsStatus& status) {
    nVORNDM120::tHwmDevPortDescriptor descriptor;
    descriptor.protocol = kelvrnhm::kProtocolFlexRay;
    descriptor.portNumber = number;
    descriptor.configurationFlag = 1;
    descriptor.folder = imageFolder.c_str();
    descriptor.hwConfigModule = kConfigModule;
    // Tests add their boards after the fixture is set up, so the lookup is allowed to scan again.
    descriptor.rescan = 1;
    void* out = nullptr;
    FlexRayManager().acquire(nVORNDM120::kDevicePortType, sizeof descriptor, &descriptor, &out, &status);
    return static_cast<iDevPortEnsIF*>(static_cast<::iEnsIF*>(out));
  }

  void Release(const tManager& manager, ::iEnsIF* object, cEnsStatus& status) { manager.release(object, &status); }

  static uint32_t DeviceWord(nVORNDM120::iHwSysInfoEnsIF* system, uint32_t ref, uint32_t id, cEnsStatus& status) {
    // Starts with all bits set, so a property that was not written cannot pass for 0, which is a
    // real expected value for the bus type.
    uint32_t value = 0xFFFFFFFF;
    uint32_t size = 0;
    system->GetDeviceProperty(ref, id, sizeof value, &value, &size, &status);
    return value;
  }

  // The list property works in bytes: room for 16 references is offered as 64 bytes, and a
  // returned size of 16 means four references. If nothing is written the size stays 0 and the list
  // is empty.
  static std::vector<uint32_t> DeviceRefs(nVORNDM120::iHwSysInfoEnsIF* system, cEnsStatus& status) {
    std::vector<uint32_t> refs(16);
    uint32_t size = 0;
    system->GetSystemProperty(kelvrnhm::kPropSystemDeviceList, uint32_t(refs.size() * 4), refs.data(), &size,
                              &status);
    refs.resize(size / 4);
    return refs;
  }
};

TEST_F(FlexRayManagerFixture, TheLibraryExportsExactlyItsTwoEntryPoints) {
  int exitStatus = -1;
  const std::string symbols =
      keltest::runCommand(std::string("nm -D --defined-only '") + KELVRNHM_FLEXRAY_LIBRARY + "'", &exitStatus);
  ASSERT_EQ(exitStatus, 0);
  std::set<std::string> names;
  std::istringstream lines(symbols);
  std::string address, kind, name;
  while (lines >> address >> kind >> name)
    if (kind == "T" || kind == "D" || kind == "B" || kind == "R") names.insert(name);
  // The names are the same as in the CAN/LIN library, which lets the driver manager load either
  // one in the same way.
  EXPECT_EQ(names, (std::set<std::string>{"KELVORN_EnsAcquireHwmInterface", "KELVORN_EnsReleaseHwmInterface"}));
}

// Each manager lists only the boards of its device-interface type; the
// FlexRay one answers its catalogue and bus-tag tables.
TEST_F(FlexRayManagerFixture, EachManagerListsOnlyItsOwnBoards) {
  AddBoard("can1", kPxiCanLowSpeed);
  struct tBoard {
    const char* name;
    uint32_t hardwareId;
    const char* bus;
    uint32_t serial;
    uint32_t busKind;  // catalogue
    uint32_t busType;  // from the tag
    const char* model;
  };
  // The bus kind follows the hardware id, while the bus type follows the bus the board is attached
  // to. The last two rows pull them apart: fr3 is a PXI board on USB, with kind 2 and type 3, and
  // fr4 sits on a module bus that this build does not know, so its type is 0.
  const tBoard boards[] = {
      {"fr1", kelvrnhm::flexray::kPciFlexRayBoard, "pci", 0x5001, 1, 1, "KEL PCI-8465 FlexRay"},
      {"fr2", kelvrnhm::flexray::kPxiFlexRayBoard, "pci", 0x5002, 2, 1, "KEL PXI-8465 FlexRay"},
      {"fr3", kelvrnhm::flexray::kPxiFlexRayBoard, "usb", 0x5003, 2, 3, "KEL PXI-8465 FlexRay"},
      {"fr4", kelvrnhm::flexray::kPciFlexRayBoard, "module", 0x5004, 1, 0, "KEL PCI-8465 FlexRay"},
  };
  for (const tBoard& board : boards) AddBoard(board.name, board.hardwareId, 2, "flexray", board.bus, board.serial);

  cEnsStatus status;
  nVORNDM120::iHwSysInfoEnsIF* canSystem = AcquireSystem(CanLinManager(), status);
  // Acquired while the CAN/LIN system object is still held, so both managers look at the same five
  // boards at the same time.
  nVORNDM120::iHwSysInfoEnsIF* flexSystem = AcquireSystem(FlexRayManager(), status);
  ASSERT_NE(canSystem, nullptr) << HexOf(status);
  ASSERT_NE(flexSystem, nullptr) << HexOf(status);
  EXPECT_STREQ(canSystem->GetDeviceInterfaceName(), "vornDeviceInterface_ens");
  EXPECT_STREQ(flexSystem->GetDeviceInterfaceName(), "vornFlexrayDeviceInterface_ens");

  const std::vector<uint32_t> canRefs = DeviceRefs(canSystem, status);
  ASSERT_EQ(canRefs.size(), 1u);
  EXPECT_EQ(DeviceWord(canSystem, canRefs[0], kelvrnhm::kPropHardwareId, status), kPxiCanLowSpeed);

  const std::vector<uint32_t> flexRefs = DeviceRefs(flexSystem, status);
  ASSERT_EQ(flexRefs.size(), 4u);
  // The order of the listed devices is not assumed. Each reference is matched to its row by serial
  // number, so the serials in the table must differ.
  std::map<uint32_t, const tBoard*> bySerial;
  for (const tBoard& board : boards) bySerial[board.serial] = &board;
  for (uint32_t ref : flexRefs) {
    const uint32_t serial = DeviceWord(flexSystem, ref, kelvrnhm::kPropSerialNumber, status);
    // Fatal on purpose: for an unknown serial the map access below would insert a null pointer and
    // then dereference it.
    ASSERT_EQ(bySerial.count(serial), 1u) << std::hex << serial;
    const tBoard& board = *bySerial[serial];
    SCOPED_TRACE(board.name);
    EXPECT_EQ(DeviceWord(flexSystem, ref, kelvrnhm::kPropBusKind, status), board.busKind);
    EXPECT_EQ(DeviceWord(flexSystem, ref, kelvrnhm::kPropBusType, status), board.busType);
    EXPECT_EQ(DeviceWord(flexSystem, ref, kelvrnhm::kPropModelNumber, status), 8465u);
    char model[64] = {};
    uint32_t size = 0;
    flexSystem->GetDeviceProperty(ref, kelvrnhm::kPropModelName, sizeof model, model, &size, &status);
    EXPECT_STREQ(model, board.model);
    uint32_t protocol = 0;
    flexSystem->GetPortProperty(ref, 0, kelvrnhm::kPropPortProtocol, sizeof protocol, &protocol, &size, &status);
    EXPECT_EQ(protocol, kelvrnhm::kProtocolFlexRay);
    EXPECT_TRUE(status.IsEmpty()) << HexOf(status);
  }
  // Each object goes back through the manager that created it.
  Release(FlexRayManager(), flexSystem, status);
  Release(CanLinManager(), canSystem, status);
  EXPECT_TRUE(status.IsEmpty()) << HexOf(status);
}

// A FlexRay port loads its firmware whatever its transceiver reports, names
// the FlexRay interface type, and routes terminals by number only.
TEST_F(FlexRayManagerFixture, PortsLoadWithoutTransceiverChecksAndNamedTerminalsOnlyTrace) {
  AddBoard("fr1", kelvrnhm::flexray::kPciFlexRayBoard, 2, "flexray");
  SetValue("fr1", "port-state", -1, 0);
  SetValue("fr1", "transceiver", -1, 0x2000E);  // would refuse a configurable board's port
  cEnsStatus status;
  iDevPortEnsIF* port = AcquireFlexRayPort(1, status);
  ASSERT_NE(port, nullptr) << HexOf(status);
  EXPECT_STREQ(port->GetDeviceInterfaceName(), "vornFlexrayDeviceInterface_ens");
  const int index = port->GetPortIndex();
  // Counted per port, while the FPGA download in the next line is counted once for the whole
  // board.
  EXPECT_EQ(State("fr1").ports[index].firmware.completed, 1u);
  EXPECT_EQ(State("fr1").counters.deviceImage.completed, 1u);

  iDobEnsIF* ico = nullptr;
  port->GetIco(&ico, &status);
  ASSERT_NE(ico, nullptr) << HexOf(status);
  const kelvrnpi::tMessageAddress address{};
  iDobEnsIF* object = nullptr;
  // The new object is created with the handle of the ICO, so the ICO is released only after this
  // call. That release comes before the assertion on the result, so it also happens when creation
  // failed.
  port->CreateDob(&address, 3, 1, 0, 0, ico->GetObjectHandle(), &object, &status);
  port->ReleaseIco(&status);
  ASSERT_NE(object, nullptr) << HexOf(status);

  // Terminals given by name, null names included, must leave the status empty and make no
  // connection on the board. The counter below is what shows that nothing was routed.
  object->Connect("PXI_Trig0", "RTSI1", status);
  object->Disconnect("PXI_Trig0", "RTSI1", status);
  object->Connect(nullptr, nullptr, status);
  EXPECT_TRUE(status.IsEmpty()) << HexOf(status);
  EXPECT_EQ(State("fr1").ports[index].terminalConnections, 0u);
  // The status is handed back as it came, a held warning included.
  cEnsStatus warning;
  warning.SetWarning(7, 1, 1, 0x3FF63001);
  const cEnsStatus before = warning;
  object->Connect("a", "b", warning);
  EXPECT_EQ(warning, before);

  // The same operation with terminal numbers does reach the board: the connection count rises to 1
  // and falls back to 0 after the matching Disconnect.
  object->Connect(3, 5, status);
  EXPECT_TRUE(status.IsEmpty()) << HexOf(status);
  EXPECT_EQ(State("fr1").ports[index].terminalConnections, 1u);
  object->Disconnect(3, 5, status);
  EXPECT_EQ(State("fr1").ports[index].terminalConnections, 0u);

  // The object belongs to the port, so it is deleted while the port is still held.
  port->DeleteDob(object, &status);
  Release(FlexRayManager(), port, status);
  EXPECT_TRUE(status.IsEmpty()) << HexOf(status);
}

}  // namespace
