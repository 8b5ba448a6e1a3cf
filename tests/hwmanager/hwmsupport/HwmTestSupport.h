#pragma once
// Helpers of the hardware-manager tests: a simulated system in a temporary root with the CAN/LIN registry and
// the real hardware-configuration store bound to it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hwmanager/canlin/catalog/cCanLinBoardCatalog.h"
#include "hwmanager/core/config/cHwConfigLink.h"
#include "hwmanager/core/device/cDevice.h"
#include "hwmanager/core/hwmIds.h"
#include "hwmanager/core/registry/cDeviceRegistry.h"
#include "simulation/kerneldriver/SimSystem.h"
#include "tests/hwmanager/hwmsupport/ImageBytes.h"
#include "support/TestSupport.h"

namespace hwmtest {

inline constexpr const char kConfigModule[] = "libkelvrnhc.so.2";

// Hardware ids of catalogue rows the tests use.
inline constexpr uint32_t kPxiCanLowSpeed = 0x1101;  // F1: PXI, CAN, FPGA "ensCan1PortFpga.enb"
inline constexpr uint32_t kPxiLin = 0x1107;          // F7: PXI, LIN
inline constexpr uint32_t kPciCanHighSpeed = 0x110B; // F11: PCI, CAN
inline constexpr uint32_t kUsbCan = 0x1114;          // F20
inline constexpr uint32_t kModule9880 = 0x1201;      // C1: configurable module
inline constexpr uint32_t kPxieBoard = 0x1203;       // C3: configurable PXI Express
inline constexpr uint32_t kPcieBoard = 0x1205;       // C5: configurable PCI Express

// One simulated root for the whole test program, set before any static
// initialiser runs: the configuration store resolves its folders once, when
// it is loaded. It is removed when the tests end.
class ProgramSysroot : public ::testing::Environment {
 public:
  void SetUp() override { keltest::writeFile(DataFolder() + "/.keep", ""); }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(Root(), ignored);
  }
  static std::string Root() { return std::getenv("KELVORN_SYSROOT"); }
  // The product data folder, home of the hardware-configuration file.
  static std::string DataFolder() { return Root() + "/var/lib/kel-vorn"; }
  static std::string ConfigurationFile() { return DataFolder() + "/kelVorn.xml"; }
};

__attribute__((constructor(101))) inline void SetProgramSysroot() {
  static bool done = false;
  if (done) return;
  done = true;
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kelvorn-hwm-XXXXXX";
  if (::mkdtemp(pattern.data())) ::setenv("KELVORN_SYSROOT", pattern.c_str(), 1);
}

inline ::testing::Environment* const kProgramSysroot = ::testing::AddGlobalTestEnvironment(new ProgramSysroot);

// The program's simulated root, emptied of boards and configuration after
// each test, and an image folder of the test's own. The registry and its
// link are those of the CAN/LIN build.
class SimulatedSystemFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    shared = std::make_unique<keltest::ScopedEnv>("KELVBXTMPSHAREDFILEDIR", std::nullopt);
    system = std::make_unique<kelsim::cSimSystem>(ProgramSysroot::Root());
    imageFolder = dir.file("images");
    keltest::writeFile(imageFolder + "/.keep", "");
  }
  void TearDown() override { RemoveEverything(); }

  void RemoveEverything() {
    std::vector<kelsim::tBoardInfo> boards;
    std::string error;
    system->ListBoards(boards, error);
    for (const kelsim::tBoardInfo& board : boards) system->RemoveBoard(board.name, error);
    ::unlink(ProgramSysroot::ConfigurationFile().c_str());
  }

  kelsim::tBoardInfo AddBoard(const std::string& name, uint32_t hardwareId, uint32_t ports = 2,
                              const std::string& kind = "can", const std::string& bus = "pci",
                              std::optional<uint32_t> serial = std::nullopt) {
    kelsim::tBoardParams params;
    params.kind = kind;
    params.name = name;
    params.bus = bus;
    params.ports = ports;
    params.hardwareId = hardwareId;
    params.serialNumber = serial;
    params.fpgaVersion = fpgaVersion;
    params.firmwareVersion = firmwareVersion;
    kelsim::tBoardInfo info;
    std::string error;
    EXPECT_TRUE(system->CreateBoard(params, info, error)) << error;
    return info;
  }

  void SetValue(const std::string& board, const std::string& key, int32_t port, uint32_t value) {
    std::string error;
    ASSERT_TRUE(system->SetValue(board, key, port, value, error)) << error;
  }

  kelsim::tBoardState State(const std::string& board) {
    auto state = std::make_unique<kelsim::tBoardState>();
    std::string error;
    EXPECT_TRUE(system->ReadState(board, *state, error)) << error;
    return *state;
  }

  // The images the catalogue names for the tests' boards, with versions
  // matching what the simulated boards report.
  void WriteImage(const std::string& name, tImageParams params) {
    WriteBytes(imageFolder + "/" + name, MakeImage(params));
  }
  void WriteStandardImages() {
    tImageParams fpga;
    fpga.imageVersion = fpgaVersion;
    fpga.data = PatternData(5000);
    tImageParams firmware;
    firmware.firmwareVersion = firmwareVersion;
    firmware.data = PatternData(2500);
    for (const char* name : {"ensCan1PortFpga.enb", "ensLin2PortsFpga.enb", "ensCan2PortsFpga.enb"})
      WriteImage(name, fpga);
    for (const char* name : {"vornPciCanFirmware.enb", "vornPciLinFirmware.enb"}) WriteImage(name, firmware);
  }

  keltest::TempDir dir;
  std::unique_ptr<keltest::ScopedEnv> shared;
  std::unique_ptr<kelsim::cSimSystem> system;
  std::string imageFolder;
  uint32_t fpgaVersion = 0x00070001;
  uint32_t firmwareVersion = 0x00030002;
};

// The fixture with a registry whose configuration link holds one use.
class RegistryFixture : public SimulatedSystemFixture {
 protected:
  void SetUp() override {
    SimulatedSystemFixture::SetUp();
    registry = std::make_unique<cDeviceRegistry>(kelvrnhm::canlin::CanLinBoardCatalog(),
                                                 kelvrnhm::kCanLinInterfaceName, Producer());
    cEnsStatus status;
    ASSERT_TRUE(registry->GetConfigLink().Acquire(kConfigModule, imageFolder.c_str(), status))
        << std::hex << status.GetCode();
  }
  void TearDown() override {
    if (registry) {
      cEnsStatus status;
      registry->GetConfigLink().Release(status);
      registry.reset();
    }
    SimulatedSystemFixture::TearDown();
  }

  // The registry's device producer (null: the core's).
  virtual std::unique_ptr<iDeviceProducer> Producer() { return nullptr; }

  // The slot of the device with that driver folder name, -1 when none.
  int32_t SlotOf(const std::string& name) {
    for (uint32_t i = 0; i < registry->GetDeviceCount(); ++i) {
      cDevice* device = registry->GetDevice(static_cast<int32_t>(i));
      if (device != nullptr && device->GetDeviceName() == name) return static_cast<int32_t>(i);
    }
    return -1;
  }
  cDevice* DeviceNamed(const std::string& name) {
    const int32_t slot = SlotOf(name);
    return slot < 0 ? nullptr : registry->GetDevice(slot);
  }
  void Rescan() {
    cEnsStatus status;
    registry->UpdateHardware(status);
    ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
  }

  std::unique_ptr<cDeviceRegistry> registry;
};

inline std::string Hex(const cEnsStatus& status) {
  char text[64];
  std::snprintf(text, sizeof text, "code 0x%08X info 0x%08X", static_cast<uint32_t>(status.GetCode()),
                status.GetInfo());
  return text;
}

}  // namespace hwmtest
