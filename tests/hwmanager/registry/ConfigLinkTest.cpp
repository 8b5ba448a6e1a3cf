/*
 * Tests the use-counted link to the configuration module: loading and unloading, the image folder
 * it remembers, the image paths built from it, and the port numbers kept by its store. The first
 * successful Acquire loads the module and fixes the folder; later ones only raise the count until
 * the matching last Release unloads it. Lookups write to a caller's string or numbers and report
 * failure through the status.
 */
#include <gtest/gtest.h>

#include <string>

#include "hwmanager/canlin/catalog/cCanLinBoardCatalog.h"
#include "hwmanager/core/config/cHwConfigLink.h"
#include "tests/hwmanager/hwmsupport/HwmTestSupport.h"

using namespace hwmtest;

namespace {

class ConfigLink : public ::testing::Test {
 protected:
  void TearDown() override {
    // Gives back whatever uses a test left open, with a new status each round so that no earlier
    // error carries over. The configuration file goes last, so port numbers registered by one test
    // do not reach the next.
    while (link.GetUseCount() > 0) {
      cEnsStatus status;
      link.Release(status);
    }
    ::unlink(ProgramSysroot::ConfigurationFile().c_str());
  }

  cHwConfigLink link{kelvrnhm::canlin::CanLinBoardCatalog()};
};

TEST_F(ConfigLink, FolderLengthLimit) {
  // 256 characters is the longest folder accepted, and the path built from it below must hold it
  // uncut.
  const std::string longest(256, 'f');
  cEnsStatus status;
  EXPECT_TRUE(link.Acquire(kConfigModule, longest.c_str(), status));
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);
  std::string path;
  EXPECT_TRUE(link.GetFpgaImagePath(kPxiCanLowSpeed, 0, path, status));
  EXPECT_EQ(path, longest + "/ensCan1PortFpga.enb");

  // A separate link whose count starts at 0, so a refused Acquire can be seen to take no use.
  cHwConfigLink other(kelvrnhm::canlin::CanLinBoardCatalog());
  const std::string tooLong(257, 'f');
  // A null folder and one of 257 characters are refused with the same code.
  for (const char* folder : {static_cast<const char*>(nullptr), tooLong.c_str()}) {
    cEnsStatus refused;
    EXPECT_FALSE(other.Acquire(kConfigModule, folder, refused));
    EXPECT_EQ(refused.GetCode(), cEnsStatus::kInternalErrorCode);
    EXPECT_EQ(refused.GetFileId(), 13u);
    EXPECT_EQ(other.GetUseCount(), 0);
  }
}

TEST_F(ConfigLink, TheFirstAcquireFixesTheFolderUntilTheLastRelease) {
  cEnsStatus status;
  ASSERT_TRUE(link.Acquire(kConfigModule, "/first", status));
  // The link is already loaded, so neither this module name nor this folder takes effect; only the
  // count rises to 2.
  ASSERT_TRUE(link.Acquire("ignored-module.so", "/second", status));
  EXPECT_EQ(link.GetUseCount(), 2);
  std::string path;
  link.GetFpgaImagePath(kPxiLin, 0, path, status);
  EXPECT_EQ(path, "/first/ensLin2PortsFpga.enb");
  // Takes the count from 2 to 1, so the module stays loaded.
  link.Release(status);
  EXPECT_TRUE(link.IsLoaded());
  link.Release(status);
  EXPECT_FALSE(link.IsLoaded());
  EXPECT_EQ(link.GetUseCount(), 0);
  // After the count reached 0 a new folder is accepted.
  ASSERT_TRUE(link.Acquire(kConfigModule, "/third/", status));
  link.GetFwImagePath(kPxiLin, 0, 1, 0, path, status);
  // A folder ending in "/" gets no second separator.
  EXPECT_EQ(path, "/third/vornPciLinFirmware.enb");
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);
}

TEST_F(ConfigLink, ImagePaths) {
  struct tCase {
    const char* folder;
    const char* name;
    const char* expected;
  };
  // A null folder acts like an empty one, and a relative folder stays relative. A separator is
  // added only if the folder is not empty and does not already end in "/".
  const tCase cases[] = {
      {"", "a.enb", "a.enb"},
      {nullptr, "a.enb", "a.enb"},
      {"/img", "a.enb", "/img/a.enb"},
      {"/img/", "a.enb", "/img/a.enb"},
      {"rel", "a.enb", "rel/a.enb"},
  };
  for (const tCase& c : cases) {
    // Old text in the string must be replaced, not appended to.
    std::string path = "stale";
    cEnsStatus status;
    cHwConfigLink::BuildImageFilePath(path, c.folder, c.name, status);
    EXPECT_EQ(path, c.expected);
  }
  // With an empty folder the catalogue name alone.
  cEnsStatus status;
  ASSERT_TRUE(link.Acquire(kConfigModule, "", status));
  std::string path;
  EXPECT_TRUE(link.GetFpgaImagePath(kUsbCan, 0, path, status));
  EXPECT_EQ(path, "ensUsbFpga.enb");
}

TEST_F(ConfigLink, ImageNameLookupFailures) {
  cEnsStatus status;
  ASSERT_TRUE(link.Acquire(kConfigModule, "/img", status));
  std::string path = "stale";
  // Each failing lookup gets its own status, so an error from one cannot influence the next.
  cEnsStatus firmware;
  EXPECT_FALSE(link.GetFwImagePath(0x9999, 0, 1, 0, path, firmware));
  EXPECT_EQ(firmware.GetCode(), kelvornHwFwImageNameUnknown);
  EXPECT_EQ(firmware.GetKind(), cEnsStatus::kKindUser);
  EXPECT_EQ(firmware.GetFileId(), 13u);
  // A failed lookup clears the output, so a caller that ignores the result does not go on with an
  // old path.
  EXPECT_TRUE(path.empty());
  // Table kind 0 without a caller table fails the same way.
  cEnsStatus kindZero;
  EXPECT_FALSE(link.GetFwImagePath(kPxiLin, 0, 0, 0, path, kindZero));
  EXPECT_EQ(kindZero.GetCode(), kelvornHwFwImageNameUnknown);
  cEnsStatus fpga;
  EXPECT_FALSE(link.GetFpgaImagePath(0x9999, 0, path, fpga));
  EXPECT_EQ(fpga.GetCode(), kelvornHwFpgaImageNameUnknown);
}

TEST_F(ConfigLink, ReleaseWithoutAcquireAndStoreCallsWithoutUse) {
  cEnsStatus status;
  // An unmatched Release is ignored: no error is set and the count stays at 0 instead of going
  // negative.
  link.Release(status);
  EXPECT_TRUE(status.IsEmpty());
  EXPECT_EQ(link.GetUseCount(), 0);
  cEnsStatus portStatus;
  // The store is reached through the loaded module, so without an Acquire its calls end in an
  // internal error.
  link.RegisterPort(1, 0x1234, 0, portStatus);
  EXPECT_EQ(portStatus.GetCode(), cEnsStatus::kInternalErrorCode);
  int32_t number = 0;
  cEnsStatus numberStatus;
  link.GetNumberOfPort(0, 0x1234, &number, numberStatus);
  EXPECT_EQ(numberStatus.GetCode(), cEnsStatus::kInternalErrorCode);
}

TEST_F(ConfigLink, AModuleThatCannotBeLoadedLeavesTheLinkUnloaded) {
  for (const char* module : {"", "/nonexistent/libkelvrnhc.so.2", "libvornTrace.so.1"}) {
    SCOPED_TRACE(module);
    cEnsStatus status;
    EXPECT_FALSE(link.Acquire(module, "/img", status));
    EXPECT_TRUE(status.IsFatal());
    // A failed Acquire takes no use, so the caller owes no Release for it.
    EXPECT_EQ(link.GetUseCount(), 0);
    EXPECT_FALSE(link.IsLoaded());
  }
  // Afterwards the right module still loads.
  cEnsStatus status;
  EXPECT_TRUE(link.Acquire(kConfigModule, "/img", status)) << Hex(status);
}

TEST_F(ConfigLink, PortsRegisterAndResolveThroughTheStore) {
  cEnsStatus status;
  ASSERT_TRUE(link.Acquire(kConfigModule, "/img", status));
  // Two ports of the same device, told apart only by the port index 0 or 1.
  link.RegisterPort(kelvrnhm::kProtocolCan, 0xABC, 0, status);
  link.RegisterPort(kelvrnhm::kProtocolCan, 0xABC, 1, status);
  int32_t first = -1, second = -1;
  link.GetNumberOfPort(0, 0xABC, &first, status);
  link.GetNumberOfPort(1, 0xABC, &second, status);
  ASSERT_TRUE(status.IsEmpty()) << Hex(status);
  // Numbers start at 1, so the initial -1 would fail here too.
  EXPECT_GE(first, 1);
  EXPECT_NE(first, second);
  uint32_t port = 0, serial = 0;
  // The reverse lookup, from number to port and serial number. Port index 1 comes back as 2,
  // unlike the zero-based index used for registering.
  link.GetPortOfNumber(kelvrnhm::kProtocolCan, static_cast<uint32_t>(second), &port, &serial, status);
  EXPECT_EQ(port, 2u);  // counted from 1
  EXPECT_EQ(serial, 0xABCu);
  cEnsStatus unknown;
  // Numbers belong to one protocol: the CAN ports registered above do not make LIN number 1 known.
  link.GetPortOfNumber(kelvrnhm::kProtocolLin, 1, &port, &serial, unknown);
  EXPECT_EQ(unknown.GetCode(), kelvornErrInterfaceNotFound);
}

}  // namespace
