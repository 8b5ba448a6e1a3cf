// The system-information object over simulated boards.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "hwmanager/core/system/cHwSystem.h"
#include "tests/hwmanager/device/DeviceTestSupport.h"

using namespace hwmtest;
using namespace kelvrnhm;

namespace {

// Builds the system-information object over a registry of simulated boards and checks its property
// reads, refusals, FPGA loads, self tests and LEDs. Boards and their state are prepared first;
// creating the object then opens the devices, and destroying it closes them again. Callers name a
// device by a reference counted from 0 over the registered devices, which is not the registry's
// slot number. Results are checked both through the object and in the boards' own state.
class SystemInfo : public DeviceFixture {
 protected:
  void TearDown() override {
    // The object was built on a plain pointer to the registry, so it has to go before the base
    // fixture takes the registry down.
    object.reset();
    DeviceFixture::TearDown();
  }
  void Make() {
    cEnsStatus status;
    object = std::make_unique<cHwSystem>(registry.get(), status);
    // A failed assertion here leaves only this helper, not the calling test, which goes on to use
    // the object.
    ASSERT_TRUE(status.IsEmpty()) << Hex(status);
  }
  // Returns 0 when the read fails without writing a value, so a caller has to look at the status
  // to tell that from a real 0.
  uint32_t DeviceWord(uint32_t ref, uint32_t id, cEnsStatus& status) {
    uint32_t value = 0, size = 0;
    object->GetDeviceProperty(ref, id, 4, &value, &size, &status);
    return value;
  }
  std::unique_ptr<cHwSystem> object;
};

TEST_F(SystemInfo, ReferencesAreDenseOverTheRegisteredDevices) {
  AddBoard("a", kPxiCanLowSpeed, 1);
  AddBoard("b", kPxiCanLowSpeed, 2);
  AddBoard("c", kPxiLin, 3, "lin");
  Rescan();
  std::string error;
  ASSERT_TRUE(system->RemoveBoard("b", error));
  Rescan();
  ASSERT_EQ(registry->GetDeviceCount(), 3u);  // the middle slot is empty
  Make();
  EXPECT_EQ(object->GetVersion(), 10u);
  EXPECT_STREQ(object->GetDeviceInterfaceName(), "vornDeviceInterface_ens");
  EXPECT_TRUE(object->ReservedSlot15());
  // Three slots but two boards: creating the object opened those two and passed over the empty
  // slot.
  EXPECT_EQ(registry->GetOpenCount(), 2);

  cEnsStatus status;
  // The 99s mark entries that must stay untouched. Two references of 4 bytes give a size of 8, and
  // refs[2] still holds 99.
  uint32_t refs[8] = {99, 99, 99};
  uint32_t size = 0;
  object->GetSystemProperty(kPropSystemDeviceList, sizeof refs, refs, &size, &status);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(refs[0], 0u);
  EXPECT_EQ(refs[1], 1u);
  EXPECT_EQ(refs[2], 99u);
  // Room for one entry yields one entry and size 4, not an error.
  object->GetSystemProperty(kPropSystemDeviceList, 4, refs, &size, &status);
  EXPECT_EQ(size, 4u);
  // Without a buffer the call reports the size only: 8 bytes, not the 32 offered.
  object->GetSystemProperty(kPropSystemDeviceList, sizeof refs, nullptr, &size, &status);
  EXPECT_EQ(size, 8u);
  uint32_t count = 0;
  object->GetSystemProperty(kPropSystemDeviceCount, 4, &count, &size, &status);
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);
  EXPECT_EQ(DeviceWord(0, kPropSerialNumber, status), DeviceNamed("a")->GetSerialNumber());
  // Reference 1 is board c, although the slot between a and c still exists in the registry.
  EXPECT_EQ(DeviceWord(1, kPropSerialNumber, status), DeviceNamed("c")->GetSerialNumber());

  uint32_t ports[8] = {};
  object->GetDeviceProperty(1, kPropDevicePortList, sizeof ports, ports, &size, &status);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(ports[2], 2u);
  // The size is limited by the room given even without a buffer: three ports need 12 bytes, but 8
  // are offered and 8 reported.
  object->GetDeviceProperty(1, kPropDevicePortList, 8, nullptr, &size, &status);
  EXPECT_EQ(size, 8u);
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);

  object.reset();
  EXPECT_EQ(registry->GetOpenCount(), 0);
}

TEST_F(SystemInfo, RefusedCalls) {
  AddBoard("a", kPciCanHighSpeed, 1);
  // The board was added without a rescan, so creating the object has to find it; reference 0 is
  // valid in the cases below.
  Make();
  struct tCase {
    const char* name;
    std::function<void(cEnsStatus*)> call;
    int32_t code;
  };
  uint32_t value = 0, size = 0;
  // With one board, reference 1 is already beyond the list. A room of 3 bytes is one short of the
  // 4-byte values asked for.
  const tCase cases[] = {
      {"unknown system property", [&](cEnsStatus* s) { object->GetSystemProperty(0xE10099, 4, &value, &size, s); },
       kelvornPropertyClassNotHandled},
      {"device count without room", [&](cEnsStatus* s) { object->GetSystemProperty(kPropSystemDeviceCount, 3, &value, &size, s); },
       cEnsStatus::kInternalErrorCode},
      {"reference beyond the list", [&](cEnsStatus* s) { object->GetDeviceProperty(1, kPropSerialNumber, 4, &value, &size, s); },
       kelvornErrInvalidReference},
      {"led beyond the list", [&](cEnsStatus* s) { object->StartLedBlink(5, 0, s); }, kelvornErrInvalidReference},
      {"logical number without room", [&](cEnsStatus* s) { object->GetPortProperty(0, 0, kPropPortLogicalNumber, 3, &value, &size, s); },
       cEnsStatus::kInternalErrorCode},
      {"FPGA load on a PCI board", [&](cEnsStatus* s) { object->LoadFpga(0, "", s); }, cEnsStatus::kInternalErrorCode},
      {"FPGA image from memory on a board", [&](cEnsStatus* s) { object->LoadFpgaFromImage(0, &value, 4, s); },
       cEnsStatus::kInternalErrorCode},
      {"reset, refused by the accessor", [&](cEnsStatus* s) { object->ResetDevice(0, s); }, cEnsStatus::kInternalErrorCode},
  };
  for (const tCase& c : cases) {
    // A new status for each case, so none can pass on a code left by the one before.
    cEnsStatus status;
    c.call(&status);
    EXPECT_EQ(status.GetCode(), c.code) << c.name << " " << Hex(status);
  }
}

TEST_F(SystemInfo, LogicalNumbersAndTheirRegistrationFailures) {
  AddBoard("can", kPxiCanLowSpeed, 2);
  AddBoard("pxie", kPxieBoard, 1);  // transceiver word set below
  Rescan();
  SetValue("pxie", "transceiver", 0, 0x4000E);  // dongle 4, no transceiver: protocol 0
  Make();
  int32_t numbers[2] = {};
  uint32_t size = 0;
  for (uint32_t port = 0; port < 2; ++port) {
    cEnsStatus status;
    object->GetPortProperty(0, port, kPropPortLogicalNumber, 4, &numbers[port], &size, &status);
    EXPECT_TRUE(status.IsEmpty()) << Hex(status);
    EXPECT_EQ(size, 4u);
  }
  // Logical numbers start at 1 and differ between the ports of one board.
  EXPECT_GE(numbers[0], 1);
  EXPECT_NE(numbers[0], numbers[1]);
  int32_t transceiverNumber = 0;
  cEnsStatus status;
  object->GetPortProperty(0, 1, kPropPortNumberIfTransceiver, 4, &transceiverNumber, &size, &status);
  EXPECT_EQ(transceiverNumber, numbers[1]);  // a fixed transceiver reports dongle 4

  // A recognisable start value: the failed registration must report its error and leave the
  // caller's variable alone.
  int32_t unregistered = 1234;
  cEnsStatus failed;
  object->GetPortProperty(1, 0, kPropPortLogicalNumber, 4, &unregistered, &size, &failed);
  EXPECT_EQ(failed.GetCode(), kelvornErrInterfaceNotFound);
  EXPECT_EQ(unregistered, 1234);
}

TEST_F(SystemInfo, PacketTimeGoesToEveryChassisModule) {
  AddBoard("m1", 0x1111, 1, "can", "module");
  AddBoard("pci", kPciCanHighSpeed, 1);
  AddBoard("m2", 0x1112, 1, "can", "module");
  Make();
  const uint32_t packetTime = 0x321;
  cEnsStatus status;
  // One call with a single reference has to reach both module boards, while the PCI board stays
  // without the value.
  object->SetDeviceProperty(1, kPropModulePacketTime, 4, &packetTime, &status);
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);
  // Searches the board's table of stored values and skips entries not in use. It returns 0 if the
  // key was never stored, which cannot be confused with 0x321.
  auto stored = [&](const std::string& board) {
    const kelsim::tBoardState state = State(board);
    for (const auto& kv : state.deviceValues)
      if (kv.inUse && kv.key == kPropModulePacketTime) return kv.value;
    return 0u;
  };
  EXPECT_EQ(stored("m1"), packetTime);
  EXPECT_EQ(stored("m2"), packetTime);
  EXPECT_EQ(stored("pci"), 0u);
}

TEST_F(SystemInfo, ADeviceThatFailedToOpenKeepsAReferenceButIsNotUsable) {
  AddBoard("gone", kPciCanHighSpeed, 1);
  Rescan();
  kelsim::tBoardInfo info;
  std::string error;
  ASSERT_TRUE(system->FindBoard("gone", info, error));
  // Removing the node file after the scan leaves the board registered but impossible to open.
  // Creating the object must still succeed.
  ASSERT_EQ(::unlink(info.nodePath.c_str()), 0);
  Make();
  cEnsStatus status;
  // The hardware id is answered without an open device; the FPGA state is not and reports the
  // device as not open. The LED call refuses the reference itself.
  EXPECT_EQ(DeviceWord(0, kPropHardwareId, status), kPciCanHighSpeed);
  EXPECT_TRUE(status.IsEmpty());
  cEnsStatus read;
  DeviceWord(0, kPropFpgaState, read);
  EXPECT_EQ(read.GetCode(), kelvornErrHwDeviceNotOpen);
  cEnsStatus led;
  object->StartLedBlink(0, 0, &led);
  EXPECT_EQ(led.GetCode(), kelvornErrInvalidReference);
}

TEST_F(SystemInfo, FpgaImagesSelfTestAndLeds) {
  AddBoard("pxie", kPxieBoard, 1);
  AddBoard("pci", kPciCanHighSpeed, 1);
  Rescan();
  SetValue("pxie", "fpga-version", -1, fpgaVersion);
  SetValue("pxie", "transceiver", 0, 0x40001);
  tImageParams image;
  image.imageVersion = fpgaVersion;
  WriteImage("ensPxie8512_6PortFpga.enb", image);
  WriteImage("ensCan1PortFpga.enb", image);
  Make();
  // The order of the two boards is not assumed: the reference is found by comparing device
  // pointers, and the other one is 1 - pxie.
  const uint32_t pxie = DeviceNamed("pxie") == object->GetDevice(0) ? 0 : 1;
  const uint32_t pci = 1 - pxie;

  cEnsStatus status;
  EXPECT_EQ(DeviceWord(pxie, kPropFpgaImageVersion, status), fpgaVersion);
  // "" loads the catalogue image, even when that version runs already.
  object->LoadFpga(pxie, "", &status);
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);
  EXPECT_EQ(State("pxie").counters.deviceImage.completed, 1u);
  cEnsStatus named;
  // This express board accepts only the empty name; a named file is refused even before it matters
  // whether it exists.
  object->LoadFpga(pxie, "other.enb", &named);
  EXPECT_EQ(named.GetCode(), cEnsStatus::kInternalErrorCode);

  // A self test on a PCI board loads the image first, forced.
  SetValue("pci", "port-state", -1, 2);
  EXPECT_TRUE(object->BeginTest(pci, &status)) << Hex(status);
  EXPECT_EQ(State("pci").counters.deviceImage.completed, 1u);
  uint32_t percent = 0;
  object->TestDevice(pci, &percent, &status);
  // The first step of the test reports 50 percent, and ending it there still counts as passed.
  EXPECT_EQ(percent, 50u);
  EXPECT_TRUE(object->EndTest(pci, &status));
  EXPECT_EQ(State("pci").values.selfTestActive, 0u);

  object->StartLedBlink(pci, 0, &status);
  EXPECT_EQ(State("pci").ports[0].ledOn, 1u);
  object->StopLedBlink(pci, 0, &status);
  EXPECT_EQ(State("pci").ports[0].ledOn, 0u);
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);

  // Only the companion: its version.
  ASSERT_EQ(::unlink((imageFolder + "/ensPxie8512_6PortFpga.enb").c_str()), 0);
  tImageParams companion;
  // Differs from fpgaVersion, so the value read below can only come from the companion file, which
  // carries no image data.
  companion.imageVersion = 0xC0C0;
  companion.data = {};
  WriteImage("ensPxie8512_6PortFpga.enh", companion);
  EXPECT_EQ(DeviceWord(pxie, kPropFpgaImageVersion, status), 0xC0C0u);
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);
}

// Only a test that began can pass: a start that failed (no image to load)
// or no start at all stops as not passed, without an error of the stop.
TEST_F(SystemInfo, SelfTestThatNeverRanDoesNotPass) {
  AddBoard("pci", kPciCanHighSpeed, 1);
  Rescan();
  SetValue("pci", "port-state", -1, 2);
  Make();
  cEnsStatus stopped;
  // No test was started, so the answer is false, but the status stays empty.
  EXPECT_FALSE(object->EndTest(0, &stopped));
  EXPECT_TRUE(stopped.IsEmpty()) << Hex(stopped);

  cEnsStatus started;
  // No image has been written yet, so the forced load at the start of the test fails. The stop
  // after it must not take this attempt for a running test.
  EXPECT_FALSE(object->BeginTest(0, &started));
  EXPECT_EQ(started.GetCode(), kelvornErrModuleNotLoadable) << Hex(started);
  cEnsStatus afterFailure;
  EXPECT_FALSE(object->EndTest(0, &afterFailure));
  EXPECT_TRUE(afterFailure.IsEmpty()) << Hex(afterFailure);

  tImageParams image;
  image.imageVersion = fpgaVersion;
  // The same object finds the image as soon as it exists, since the file is looked up at each
  // start.
  WriteImage("ensCan1PortFpga.enb", image);
  cEnsStatus status;
  ASSERT_TRUE(object->BeginTest(0, &status)) << Hex(status);
  EXPECT_TRUE(object->EndTest(0, &status)) << Hex(status);
  // Stopped once: a second stop has no test to report.
  EXPECT_FALSE(object->EndTest(0, &status));
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);
}

}  // namespace
