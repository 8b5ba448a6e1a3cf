// The automotive-Ethernet module as the driver manager loads it by name,
// beside the CAN/LIN module in the same process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "hwmanager/ae/catalog/cAeBoardCatalog.h"
#include "hwmanager/ae/module/AeProgramRoot.h"
#include "hwmanager/core/hwmIds.h"
#include "kelvrndm.h"

namespace {

nVORNDM120::iDm2ApiIF* AeDriverManager() {
  static nVORNDM120::iDm2ApiIF* const api = []() -> nVORNDM120::iDm2ApiIF* {
    void* library = dlopen(KELVRNDM_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) return nullptr;
    auto acquire = reinterpret_cast<tEnsAcquireInterfaceFn>(dlsym(library, "KELVORN_EnsAcquireDmInterface"));
    void* object = nullptr;
    cEnsStatus status;
    if (acquire != nullptr) acquire(nVORNDM120::kDmApiVersion, 0, nullptr, &object, &status);
    return static_cast<nVORNDM120::iDm2ApiIF*>(object);
  }();
  return api;
}

class AeDriverManagerPath : public keltest::AeProgramFixture {
 protected:
  // The configuration store keeps its file in the product data folder.
  void SetUp() override {
    AeProgramFixture::SetUp();
    std::filesystem::create_directories(keltest::AeProgramRoot() + "/var/lib/kel-vorn");
  }
};

TEST_F(AeDriverManagerPath, HardwareSystemListsTheEthernetBoardBesideACanBoard) {
  ASSERT_NE(AeDriverManager(), nullptr) << dlerror();
  kelsim::ae::tAeBoardSetup ae;
  ae.name = "ae0";
  ae.ports = 2;
  ae.pciDeviceId = 31261;
  std::string created, error;
  ASSERT_TRUE(kelsim::ae::CreateAeBoard(*m_system, ae, created, error)) << error;
  kelsim::tBoardParams can;
  can.name = "can0";
  can.hardwareId = 0x1101;
  kelsim::tBoardInfo info;
  ASSERT_TRUE(m_system->CreateBoard(can, info, error)) << error;

  // A registered plug-in configuration makes the driver manager load the
  // hardware managers, each by its name.
  nVORNDM120::iDmConfig config;
  config.moduleId = nVORNDM120::kModulePlugIn;
  config.configurationFlag = 1;
  int32_t configIndex = -1;
  cEnsStatus status;
  AeDriverManager()->RegisterConfig(&config, &configIndex, &status);
  ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  nVORNDM120::iHwSystemEnsIF3* hw = nullptr;
  AeDriverManager()->OpenHwSystem(0, &hw, &status);
  ASSERT_NE(hw, nullptr) << std::hex << status.GetCode();
  uint32_t systemRef = 0;
  hw->CreateHwSysSession(&systemRef, &status);
  uint32_t devices[8] = {};
  uint32_t count = 8;
  hw->GetDeviceRef(systemRef, &count, devices, &status);
  ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  EXPECT_EQ(count, 2u);
  // Device name -> protocols and logical numbers of its interfaces.
  std::map<std::string, std::multiset<uint32_t>> protocols;
  std::map<std::string, std::set<int32_t>> numbers;
  for (uint32_t d = 0; d < count; ++d) {
    char name[64] = {};
    uint32_t size = 0;
    hw->GetProperty(devices[d], kelvrnhm::kPropDeviceName, sizeof name, name, &size, &status);
    uint32_t interfaces[8] = {};
    uint32_t interfaceCount = 8;
    hw->GetInterfaceRef(devices[d], &interfaceCount, interfaces, &status);
    for (uint32_t i = 0; i < interfaceCount; ++i) {
      uint32_t protocol = 0;
      hw->GetProperty(interfaces[i], kelvrnhm::kPropPortProtocol, 4, &protocol, &size, &status);
      protocols[name].insert(protocol);
      int32_t number = -1;
      hw->GetProperty(interfaces[i], kelvrnhm::kPropPortLogicalNumber, 4, &number, &size, &status);
      numbers[name].insert(number);
    }
  }
  EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  const std::multiset<uint32_t> ethernet{kelvrnhm_ae_1_0::kAeProtocolEthernet, kelvrnhm_ae_1_0::kAeProtocolEthernet};
  EXPECT_EQ(protocols["ae0"], ethernet);
  EXPECT_EQ(protocols["can0"].count(kelvrnhm::kProtocolCan), 2u);
  // Every port has a logical number of its protocol; Ethernet ports of
  // boards of earlier tests of this program keep theirs.
  EXPECT_EQ(numbers["can0"], (std::set<int32_t>{1, 2}));
  ASSERT_EQ(numbers["ae0"].size(), 2u);
  for (int32_t number : numbers["ae0"]) EXPECT_TRUE(number >= 1 && number <= 200) << number;
  hw->CloseHwSysSession(systemRef);
  AeDriverManager()->CloseHwSystem(hw, &status);
  AeDriverManager()->RemoveConfig(configIndex, &status);
}

}  // namespace
