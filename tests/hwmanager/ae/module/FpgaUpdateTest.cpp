// The FPGA update of an automotive-Ethernet device: the image is verified
// and written through the accessor's inert image slots under the locks;
// the board is asked nothing and changes nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hwmanager/ae/catalog/cAeBoardCatalog.h"
#include "hwmanager/ae/hwmAeBuild.h"
#include "hwmanager/ae/module/AeProgramRoot.h"
#include "hwmanager/ae/registry/cAeDeviceProducer.h"
#include "hwmanager/core/device/cDevice.h"
#include "hwmanager/core/entry/HwmBuild.h"
#include "hwmanager/core/registry/cDeviceRegistry.h"
#include "kelvornStatus.h"
#include "tests/hwmanager/hwmsupport/ImageBytes.h"

namespace {

using namespace kelvrnhm_ae_1_0;

// Opens device 0 of a registry built over one simulated two-port board. The steps depend on each
// other: the build is selected and the board created before the registry scans, and the scan must
// find the board before it can be opened. TearDown goes backwards through them.
class AeFpgaUpdate : public keltest::AeProgramFixture {
 protected:
  void SetUp() override {
    AeProgramFixture::SetUp();
    // The selection outlives this fixture object, so TearDown has to put kCanLinBuild back for
    // whatever runs next in the process.
    kelvrnhm::SelectHwmBuild(kAeBuild);
    kelsim::ae::tAeBoardSetup setup;
    setup.name = "fpga";
    setup.ports = 2;
    setup.pciDeviceId = 31261;
    std::string created, error;
    ASSERT_TRUE(kelsim::ae::CreateAeBoard(*m_system, setup, created, error)) << error;
    m_registry = std::make_unique<cDeviceRegistry>(AeBoardCatalog(), kAeBuild.interfaceName,
                                                   std::make_unique<cAeDeviceProducer>());
    cEnsStatus status;
    m_registry->UpdateHardware(status);
    ASSERT_TRUE(status.IsNonFatal()) << std::hex << status.GetCode();
    // Opening and closing both use index 0, so exactly one device has to be present.
    ASSERT_EQ(m_registry->GetDeviceCount(), 1u);
    ASSERT_TRUE(m_registry->OpenDevice(0, &m_device, status, true)) << std::hex << status.GetCode();
    ASSERT_NE(m_device, nullptr);
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when an assertion in SetUp failed, so the device may never
    // have been opened. A non-null device implies that the registry exists.
    if (m_device != nullptr) {
      cEnsStatus closed;
      m_registry->CloseDevice(0, closed);
    }
    // The registry goes before the base class removes the boards, because its devices were opened
    // on them.
    m_registry.reset();
    kelvrnhm::SelectHwmBuild(kelvrnhm::kCanLinBuild);
    AeProgramFixture::TearDown();
  }
  std::string WriteImageFile(const std::string& name, const hwmtest::tImageParams& params) {
    const std::string path = keltest::AeProgramRoot() + "/" + name;
    hwmtest::WriteBytes(path, hwmtest::MakeImage(params));
    return path;
  }

  std::unique_ptr<cDeviceRegistry> m_registry;
  // Obtained from the registry and given back through CloseDevice; the fixture never deletes it.
  cDevice* m_device = nullptr;
};

TEST_F(AeFpgaUpdate, AnImageIsVerifiedAndTheBoardIsAskedNothing) {
  hwmtest::tImageParams good;
  // The chunks are 1024, 1024 and 952 bytes, so a partly filled last chunk is covered too.
  good.data = hwmtest::PatternData(3000);  // three chunks of at most 1024 bytes
  // Only the checksum differs from the good image, which ties the kelvornErrHwImageInvalid result
  // to that one check.
  hwmtest::tImageParams corrupt = good;
  corrupt.wrongChecksum = true;
  const std::string goodPath = WriteImageFile("good.enb", good);
  const std::string corruptPath = WriteImageFile("corrupt.enb", corrupt);
  const std::vector<uint8_t> memoryImage = hwmtest::MakeImage(good);

  // The code is the expected status, and the update must return true exactly when it is 0. An
  // empty path counts as success, while a path to a file that does not exist is an error. The
  // memory case ignores its path.
  struct Case {
    const char* what;
    bool fromMemory;
    std::string path;
    bool forced;
    int32_t code;
  } cases[] = {
      {"file, forced", false, goodPath, true, 0},
      {"file, not forced", false, goodPath, false, 0},
      {"no path", false, "", true, 0},
      {"memory image", true, "", true, 0},
      {"checksum mismatch", false, corruptPath, true, kelvornErrHwImageInvalid},
      {"missing file", false, keltest::AeProgramRoot() + "/none.enb", true, kelvornErrModuleNotLoadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The count is taken anew for each case, so requests sent while the board was scanned and
    // opened do not matter.
    const uint64_t before = BoardRequests("fpga");
    cEnsStatus status;
    const bool done = c.fromMemory ? m_device->DeviceFpgaUpdateFromImage(
                                         memoryImage.data(), static_cast<uint32_t>(memoryImage.size()), status, c.forced)
                                   : m_device->DeviceFpgaUpdate(c.path, status, c.forced);
    EXPECT_EQ(status.GetCode(), c.code) << std::hex << status.GetCode();
    EXPECT_EQ(done, c.code == 0);
    EXPECT_EQ(BoardRequests("fpga"), before) << "the update sent requests to the board";
  }
}

}  // namespace
