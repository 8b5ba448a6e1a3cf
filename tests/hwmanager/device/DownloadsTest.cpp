// FPGA and port firmware downloads of devices and ports.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "hwmanager/core/osdep/NamedMutex.h"
#include "hwmanager/core/port/cDevPort.h"
#include "tests/hwmanager/device/DeviceTestSupport.h"

using namespace hwmtest;
using namespace kelvrnhm;
using Clock = std::chrono::steady_clock;

namespace {

// Runs FPGA and port firmware downloads through a device and its ports, and reads the simulated
// board's own counters to see what really reached it. A test opens a board, puts its state words
// into the wanted condition, makes the call and then compares the completed loads, received bytes
// and checksums. The counters are not reset between the steps of a test, so later expectations
// build on earlier ones and steps cannot be reordered freely. The standard images are written
// before a test body runs, and some tests then delete or replace them.
class Downloads : public DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    WriteStandardImages();
  }
  // Takes a new snapshot of the board on each call, so the count is current. It counts completed
  // loads, so a refused download leaves it unchanged.
  uint32_t FpgaLoads(const std::string& board) { return State(board).counters.deviceImage.completed; }
  uint32_t FirmwareLoads(const std::string& board, int port) { return State(board).ports[port].firmware.completed; }
};

TEST_F(Downloads, StartingPortsLoadsTheFpgaOnceAndEachPortsFirmwareOnce) {
  cDevice* device = OpenBoard("can", kPxiCanLowSpeed, 2);
  ASSERT_NE(device, nullptr);
  SetValue("can", "port-state", -1, 0);  // freshly powered: no port runs firmware
  // Sizes and patterns must equal the content of the standard images, since the byte counts and
  // sums the board received are compared with them below.
  const std::vector<uint8_t> fpgaData = PatternData(5000), firmwareData = PatternData(2500);

  cDevPort* port = nullptr;
  cEnsStatus status;
  ASSERT_TRUE(device->InitApplication(0, 1, &port, status, true, true)) << Hex(status);
  EXPECT_EQ(port, device->GetPort(0));
  kelsim::tBoardState state = State("can");
  EXPECT_EQ(state.counters.deviceImage.completed, 1u);
  EXPECT_EQ(state.counters.deviceImage.received, fpgaData.size());
  EXPECT_EQ(state.counters.deviceImage.checksum, ByteSum(fpgaData));
  EXPECT_EQ(state.ports[0].firmware.completed, 1u);
  EXPECT_EQ(state.ports[0].firmware.received, firmwareData.size());
  EXPECT_EQ(state.ports[0].firmware.checksum, ByteSum(firmwareData));
  // The configuration number is the second argument of InitApplication, here 1.
  EXPECT_EQ(state.ports[0].firmware.configId, 1u);
  EXPECT_EQ(state.ports[0].portState, kPortStateReady);

  // The second port: the FPGA runs the image with a port up, only firmware.
  ASSERT_TRUE(device->InitApplication(1, 1, &port, status, true, true)) << Hex(status);
  EXPECT_EQ(FpgaLoads("can"), 1u);
  EXPECT_EQ(FirmwareLoads("can", 1), 1u);
  // The first port again: nothing.
  ASSERT_TRUE(device->InitApplication(0, 1, &port, status, true, true)) << Hex(status);
  EXPECT_EQ(FpgaLoads("can"), 1u);
  EXPECT_EQ(FirmwareLoads("can", 0), 1u);
  // Each successful start counts, also the repeated one on port 0: ports 0, 1 and 0 give three
  // applications. The unloads below therefore name port 0 twice.
  EXPECT_EQ(device->GetApplicationCount(), 3);
  for (int p : {0, 1, 0}) device->UnloadApplication(p);
}

TEST_F(Downloads, AMissingImageFailsTheStartAndUndoesTheApplication) {
  cDevice* device = OpenBoard("can", kPxiCanLowSpeed, 1);
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(::unlink((imageFolder + "/ensCan1PortFpga.enb").c_str()), 0);
  // Starts as a non-null value, so the null check below proves that the failed call cleared it.
  cDevPort* port = reinterpret_cast<cDevPort*>(1);
  cEnsStatus status;
  EXPECT_FALSE(device->InitApplication(0, 1, &port, status, true, true));
  EXPECT_EQ(status.GetCode(), kelvornErrModuleNotLoadable);
  EXPECT_EQ(port, nullptr);
  // The FPGA image is needed before the firmware, so the start fails with the application already
  // to be taken back: count and open flag return to 0 and no firmware is sent.
  EXPECT_EQ(device->GetApplicationCount(), 0);
  EXPECT_EQ(State("can").ports[0].applicationOpen, 0u);
  EXPECT_EQ(FirmwareLoads("can", 0), 0u);
  // Bad port indexes.
  for (int32_t index : {-1, 1, 6}) {
    // The board has one port, so 0 is the only valid index; -1 lies below the range and 1 is the
    // first value past it.
    cEnsStatus refused;
    EXPECT_FALSE(device->InitApplication(index, 1, &port, refused, true, true));
    EXPECT_EQ(refused.GetCode(), cEnsStatus::kInternalErrorCode);
  }
}

// One row of the decision table: the board's condition, then the expected answer and status code.
// A code of 0 means that no error is reported, whichever way the answer goes.
struct tDecisionCase {
  const char* name;
  uint32_t hardwareId;
  uint32_t fpgaState;
  bool versionMatches;
  uint32_t port0State;
  bool forced;
  bool expected;
  int32_t code;
};

// On the PCI board a ready FPGA with the right version is still reloaded when its port state is 0,
// while states 1 and 2 prevent that. Express and module boards are not updated unless forced: a
// wrong state or version comes back as an error with the answer false. A forced call answers true
// without an error, even in a state that is otherwise refused.
TEST_F(Downloads, WhetherTheFpgaNeedsAnUpdate) {
  const uint32_t image = 0x4400;
  const tDecisionCase cases[] = {
      {"ready, same version, port up", kPciCanHighSpeed, 0xF00D0001, true, 2, false, false, 0},
      {"ready, same version, port loading", kPciCanHighSpeed, 0xF00D0000, true, 1, false, false, 0},
      {"ready, same version, no port up", kPciCanHighSpeed, 0xF00D0000, true, 0, false, true, 0},
      {"ready, other version", kPciCanHighSpeed, 0xF00D0000, false, 2, false, true, 0},
      {"not ready", kPciCanHighSpeed, 0x12345678, true, 2, false, true, 0},
      {"other end state", kPciCanHighSpeed, 0xDEADBEEF, true, 2, false, false, 0},
      {"forced", kPciCanHighSpeed, 0xF00D0000, true, 2, true, true, 0},
      {"express, ready, same", kPcieBoard, 0xF00D0000, true, 0, false, false, 0},
      {"express, other end state", kPcieBoard, 0xDEADBEEF, true, 0, false, false, kelvornErrHwFpgaNotReady},
      {"express, forced", kPcieBoard, 0xDEADBEEF, true, 0, true, true, 0},
      {"express, other version", kPxieBoard, 0xF00D0000, false, 0, false, false, kelvornErrHwFpgaVersionMismatch},
      {"module, not ready", kModule9880, 0, true, 0, false, false, kelvornErrHwFpgaNotReady},
  };
  int n = 0;
  for (const tDecisionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own board, b0, b1 and so on, so no state carries over from the row before.
    const std::string board = "b" + std::to_string(n++);
    cDevice* device = OpenBoard(board, c.hardwareId, 1);
    ASSERT_NE(device, nullptr);
    SetValue(board, "fpga-state", -1, c.fpgaState);
    // A mismatch is one version off: the board reports 0x4401 while the image has 0x4400.
    SetValue(board, "fpga-version", -1, c.versionMatches ? image : image + 1);
    SetValue(board, "port-state", 0, c.port0State);
    uint32_t busKind = 0;
    cEnsStatus status;
    EXPECT_EQ(device->NeedsFpgaUpdate(c.forced, image, &busKind, status), c.expected);
    EXPECT_EQ(status.GetCode(), c.code) << Hex(status);
    // The bus kind is filled in for every row, including those that end with an error.
    EXPECT_EQ(busKind, c.hardwareId == kPciCanHighSpeed ? kBusKindPci
                       : c.hardwareId == kModule9880   ? kBusKindModule
                       : c.hardwareId == kPcieBoard    ? kBusKindPciExpress
                                                       : kBusKindPxiExpress);
  }
}

TEST_F(Downloads, ForcedUpdatesWriteTheImageAndOthersOnlyWhenNeeded) {
  cDevice* device = OpenBoard("can", kPciCanHighSpeed, 1);
  ASSERT_NE(device, nullptr);
  SetValue("can", "port-state", 0, 2);
  const std::string path = imageFolder + "/ensCan1PortFpga.enb";
  cEnsStatus status;
  // An update that turns out not to be needed still returns true; only the load count shows that
  // nothing was written.
  EXPECT_TRUE(device->DeviceFpgaUpdate(path, status, false));
  EXPECT_EQ(FpgaLoads("can"), 0u);
  EXPECT_TRUE(device->DeviceFpgaUpdate(path, status, true));
  EXPECT_EQ(FpgaLoads("can"), 1u);
  // An empty path does nothing and succeeds.
  EXPECT_TRUE(device->DeviceFpgaUpdate("", status, true));
  EXPECT_EQ(FpgaLoads("can"), 1u);
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);
  // A damaged image is not written.
  tImageParams broken;
  // Forcing skips the question whether an update is needed, but not the check of the image itself.
  broken.wrongChecksum = true;
  WriteImage("broken.enb", broken);
  cEnsStatus damaged;
  EXPECT_FALSE(device->DeviceFpgaUpdate(imageFolder + "/broken.enb", damaged, true));
  EXPECT_EQ(damaged.GetCode(), kelvornErrHwImageInvalid);
  EXPECT_EQ(FpgaLoads("can"), 1u);
  // From memory.
  const std::vector<uint8_t> image = MakeImage(tImageParams{});
  cEnsStatus memory;
  EXPECT_TRUE(device->DeviceFpgaUpdateFromImage(image.data(), static_cast<uint32_t>(image.size()), memory, true));
  EXPECT_EQ(FpgaLoads("can"), 2u);
  cEnsStatus none;
  // A null image with a non-zero size is refused with an error, unlike the empty path above, which
  // succeeds.
  EXPECT_FALSE(device->DeviceFpgaUpdateFromImage(nullptr, 100, none, true));
  EXPECT_EQ(none.GetCode(), cEnsStatus::kInternalErrorCode);
}

TEST_F(Downloads, AForcedUpdateWaitsForTheDeviceMutex) {
  cDevice* device = OpenBoard("can", kPciCanHighSpeed, 1);
  ASSERT_NE(device, nullptr);
  char name[96];
  // The name must match the device's own mutex exactly: prefix, hardware id and serial number,
  // both in hex without leading zeros and joined by an underscore. With any other name the two
  // sides would not block each other and the update would not wait.
  std::snprintf(name, sizeof name, "%s%x_%x", cDevice::kDeviceMutexPrefix, kPciCanHighSpeed,
                boardInfo.serialNumber);
  std::atomic<bool> held{false};
  // 99 is a count this test cannot reach, so a 0 at the end can only come from the holder thread.
  std::atomic<uint32_t> loadsWhenReleased{99};
  std::thread holder([&] {
    kel::vbx::osdep::Mutex* mutex = nullptr;
    kel::vbx::osdep::Mutex::create(mutex, kel::vbx::WideString::FromLocalText(name));
    kel::vbx::osdep::Mutex::lock(mutex);
    held = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Read while the mutex is still held. After the unlock the waiting update could finish first,
    // and the count would prove nothing.
    loadsWhenReleased = FpgaLoads("can");
    kel::vbx::osdep::Mutex::unlock(mutex);
    kel::vbx::osdep::Mutex::destroy(mutex);
  });
  while (!held) std::this_thread::yield();
  const auto start = Clock::now();
  cEnsStatus status;
  EXPECT_TRUE(device->DeviceFpgaUpdate(imageFolder + "/ensCan1PortFpga.enb", status, true)) << Hex(status);
  // The holder sleeps 300 ms, but the clock starts only after this thread has seen the flag. The
  // 100 ms of slack covers that delay.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
  holder.join();
  EXPECT_EQ(loadsWhenReleased, 0u);
  EXPECT_EQ(FpgaLoads("can"), 1u);
}

TEST_F(Downloads, APortHeldElsewhereFailsTheUpdateLockAfterItsTimeOut) {
  cDevice* device = OpenBoard("can", kPciCanHighSpeed, 2);
  ASSERT_NE(device, nullptr);
  std::atomic<bool> held{false}, release{false};
  // Port 1 is held by another thread until release is set, so it stays taken during the failed
  // attempt and the probe that follows.
  std::thread holder([&] {
    cEnsStatus status;
    device->GetPort(1)->LockPort(0, &status);
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    device->GetPort(1)->UnlockPort(&status);
  });
  while (!held) std::this_thread::yield();
  const auto start = Clock::now();
  EXPECT_FALSE(device->LockForUpdate(100));
  // Slightly less than the 100 ms asked for, to allow for timer rounding.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(90));
  // Nothing stays locked: port 0 and the device mutex are free again.
  std::atomic<bool> port0Free{false};
  // Tried from a separate thread, because a lock that lets its owner in again would hide one left
  // behind by this thread.
  std::thread probe([&] {
    cEnsStatus status;
    port0Free = device->GetPort(0)->LockPort(50, &status);
    if (port0Free) device->GetPort(0)->UnlockPort(&status);
  });
  probe.join();
  EXPECT_TRUE(port0Free);
  release = true;
  holder.join();
  // With port 1 released the same call succeeds. Only then is there something to give back, so the
  // failed call above has no matching unlock.
  EXPECT_TRUE(device->LockForUpdate(100));
  device->UnlockAfterUpdate();
}

TEST_F(Downloads, WaitingForTheFpga) {
  cDevice* device = OpenBoard("can", kPciCanHighSpeed, 1);
  ASSERT_NE(device, nullptr);
  // All three end states count as ready here, including 0xDEADBEEF, which NeedsFpgaUpdate reports
  // as not ready on an express board.
  for (uint32_t state : {0xF00D0000u, 0xF00D0001u, 0xDEADBEEFu}) {
    SetValue("can", "fpga-state", -1, state);
    cEnsStatus status;
    EXPECT_TRUE(device->WaitFpgaReady(status, 3)) << std::hex << state;
  }
  SetValue("can", "fpga-state", -1, 0);
  const auto start = Clock::now();
  cEnsStatus status;
  EXPECT_FALSE(device->WaitFpgaReady(status, 3));
  // The second argument is a time in milliseconds: a state that never becomes ready must use up
  // all 3 before the call gives up.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(3));
  EXPECT_EQ(status.GetCode(), cEnsStatus::kInternalErrorCode);
  EXPECT_EQ(status.GetFileId(), kFileIdDevice);
}

// Adds nothing to its base; it only groups the firmware tests under a suite name of their own
// while keeping the images and counters.
class PortFirmware : public Downloads {};

TEST_F(PortFirmware, DownloadedOnlyWhenThePortDoesNotRunTheImagesVersion) {
  cDevice* device = OpenBoard("can", kPciCanHighSpeed, 1);
  ASSERT_NE(device, nullptr);
  cDevPort* port = device->GetPort(0);
  const std::string path = imageFolder + "/vornPciCanFirmware.enb";
  struct tCase {
    uint32_t portState;
    uint32_t loadedVersion;
    bool download;
  };
  // Only state 2 together with the image's version avoids the download. A different version, or
  // state 0 or 3 with the right version, leads to one.
  const tCase cases[] = {
      {2, firmwareVersion, false},
      {2, firmwareVersion + 1, true},
      {0, firmwareVersion, true},
      {3, firmwareVersion, true},
  };
  // Running total, because the board's counter is not reset between rows: 0, 1, 2, 3.
  uint32_t loads = 0;
  for (const tCase& c : cases) {
    // Set again for each row, since a download in the row before may have changed what the port
    // reports.
    SetValue("can", "port-state", 0, c.portState);
    SetValue("can", "firmware-version", 0, c.loadedVersion);
    cEnsStatus check;
    EXPECT_EQ(port->IsFirmwareVersionDifferent(firmwareVersion, check), c.download);
    cEnsStatus status;
    port->ApplyPortFirmware(7, path, status);
    EXPECT_TRUE(status.IsEmpty()) << Hex(status);
    loads += c.download ? 1 : 0;
    EXPECT_EQ(FirmwareLoads("can", 0), loads) << c.portState << " " << c.loadedVersion;
  }
  EXPECT_EQ(State("can").ports[0].firmware.configId, 7u);
  // An empty path skips the download entirely.
  SetValue("can", "port-state", 0, 0);
  cEnsStatus status;
  // Port state 0 would call for a download if a path were given, so the unchanged count is due to
  // the empty path alone.
  port->ApplyPortFirmware(7, "", status);
  EXPECT_TRUE(status.IsEmpty());
  EXPECT_EQ(FirmwareLoads("can", 0), loads);
}

TEST_F(PortFirmware, ConfigurableBoardsCheckTheTransceiverFirst) {
  cDevice* device = OpenBoard("pxie", kPxieBoard, 1);
  ASSERT_NE(device, nullptr);
  tImageParams firmware;
  firmware.firmwareVersion = firmwareVersion;
  WriteImage("vornPxie8512CanFirmware.enb", firmware);
  const std::string path = imageFolder + "/vornPxie8512CanFirmware.enb";
  struct tCase {
    uint32_t word;
    uint32_t third;
    uint32_t fourth;
    int32_t code;
  };
  // The order of the checks shows in the codes: the transceiver word comes first, then the third
  // attribute, then the fourth, and both attributes must be 1. The first row has 0 in both
  // attributes and still reports the port as not ready.
  const tCase cases[] = {
      {0x30001, 0, 0, kelvornErrHwPortNotReady},
      {0x40001, 2, 0, kelvornErrHwTransceiverAttrThree},
      {0x40001, 1, 2, kelvornErrHwTransceiverAttrFour},
      {0x40001, 1, 1, 0},
  };
  for (const tCase& c : cases) {
    SetValue("pxie", "transceiver", 0, c.word);
    // Attributes are counted from one in the error names, so the third and fourth are at index 2
    // and 3. Port state 0 makes sure that a row passing the checks really downloads.
    Modify("pxie", [&](kelsim::tBoardState& s) {
      s.ports[0].transceiverAttr[2] = c.third;
      s.ports[0].transceiverAttr[3] = c.fourth;
      s.ports[0].portState = 0;
    });
    cEnsStatus status;
    device->GetPort(0)->ApplyPortFirmware(1, path, status);
    EXPECT_EQ(status.GetCode(), c.code) << std::hex << c.word;
    // The counter adds up over the rows, so the accepted row has to be the last one.
    EXPECT_EQ(FirmwareLoads("pxie", 0), c.code == 0 ? 1u : 0u);
  }
}

TEST_F(PortFirmware, ImagesLoadedOnRequest) {
  cDevice* device = OpenBoard("can", kPciCanHighSpeed, 1);
  ASSERT_NE(device, nullptr);
  SetValue("can", "port-state", 0, 2);
  tImageParams custom;
  // 7000 bytes differ from the 5000 and 2500 of the standard images, so the count received
  // identifies this file.
  custom.data = PatternData(7000);
  WriteImage("custom.enb", custom);
  cEnsStatus status;
  device->GetPort(0)->UpdateFirmwareFromFile(0, (imageFolder + "/custom.enb").c_str(), &status);
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);
  const kelsim::tBoardState state = State("can");
  // Such a load is counted under the port's image counter, not under its firmware counter.
  EXPECT_EQ(state.ports[0].image.completed, 1u);
  EXPECT_EQ(state.ports[0].image.received, 7000u);
  EXPECT_EQ(state.ports[0].image.checksum, ByteSum(custom.data));
  cEnsStatus missing;
  device->GetPort(0)->UpdateFirmwareFromFile(0, (imageFolder + "/none.enb").c_str(), &missing);
  EXPECT_EQ(missing.GetCode(), kelvornErrModuleNotLoadable);
}

}  // namespace
