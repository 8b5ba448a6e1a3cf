// The three hardware managers loaded into one process as the driver manager
// loads them: each holds its own copy of the core (build selection,
// registry, device objects) and sees only the boards of its own type.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwmanager/ae/module/AeProgramRoot.h"
#include "hwmanager/core/hwmIds.h"
#include "kelvrndm.h"

namespace {

constexpr char kConfigModule[] = "libkelvrnhc.so.2";

// One row of the test table. The first four fields are given with the row; Load fills the two
// entry points, which stay null until then.
struct tManager {
  const char* library;
  const char* interfaceName;
  const char* board;
  uint32_t protocol;
  tEnsAcquireInterfaceFn acquire = nullptr;
  tEnsReleaseInterfaceFn release = nullptr;
};

class ThreeManagers : public keltest::AeProgramFixture {
 protected:
  // The library is opened with RTLD_LOCAL, so its symbols do not serve the libraries loaded after
  // it, and dlsym on its own handle finds its own entry points although all three export the same
  // names. The handle is not closed here, which keeps the two function pointers valid for the rest
  // of the test. A failed ASSERT leaves only this function, so the caller has to wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  static void Load(tManager& manager) {
    void* handle = dlopen(manager.library, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    manager.acquire = reinterpret_cast<tEnsAcquireInterfaceFn>(dlsym(handle, "KELVORN_EnsAcquireHwmInterface"));
    manager.release = reinterpret_cast<tEnsReleaseInterfaceFn>(dlsym(handle, "KELVORN_EnsReleaseHwmInterface"));
    ASSERT_TRUE(manager.acquire != nullptr && manager.release != nullptr);
  }
  // Returns null when the library hands out no object; the reason is then in status.
  static nVORNDM120::iHwSysInfoEnsIF* AcquireSystem(const tManager& manager, cEnsStatus& status) {
    nVORNDM120::tHwmSystemInfoDescriptor descriptor;
    descriptor.folder = "";
    descriptor.hwConfigModule = kConfigModule;
    void* out = nullptr;
    manager.acquire(nVORNDM120::kSystemInfoType, sizeof descriptor, &descriptor, &out, &status);
    // The void pointer is taken as the base interface first and only then cast down. A direct cast
    // to the derived type would skip any pointer adjustment between the two.
    return static_cast<nVORNDM120::iHwSysInfoEnsIF*>(static_cast<::iEnsIF*>(out));
  }
};

TEST_F(ThreeManagers, EachKeepsItsOwnBuildAndBoards) {
  std::string created, error;
  kelsim::ae::tAeBoardSetup ae;
  ae.name = "three-ae";
  ae.pciDeviceId = 31261;  // in the catalogue
  ASSERT_TRUE(kelsim::ae::CreateAeBoard(*m_system, ae, created, error)) << error;
  // The names become three-can and three-flexray, which the table below expects as the device
  // names.
  for (const char* kind : {"can", "flexray"}) {
    kelsim::tBoardParams board;
    board.kind = kind;
    board.name = std::string("three-") + kind;
    kelsim::tBoardInfo info;
    ASSERT_TRUE(m_system->CreateBoard(board, info, error)) << error;
  }

  tManager managers[] = {
      {KELVRNHM_LIBRARY, "vornDeviceInterface_ens", "three-can", kelvrnhm::kProtocolCan},
      {KELVRNHM_FLEXRAY_LIBRARY, "vornFlexrayDeviceInterface_ens", "three-flexray", kelvrnhm::kProtocolFlexRay},
      {KELVRNHM_AE_LIBRARY, "ae_ae", "three-ae", 6},
  };
  // All three are loaded before any is used.
  for (tManager& manager : managers) ASSERT_NO_FATAL_FAILURE(Load(manager));
  // Filled in the order of the table, so systems[i] belongs to managers[i] in the loops below.
  std::vector<nVORNDM120::iHwSysInfoEnsIF*> systems;
  for (const tManager& manager : managers) {
    cEnsStatus status;
    systems.push_back(AcquireSystem(manager, status));
    ASSERT_NE(systems.back(), nullptr) << manager.library << std::hex << " " << status.GetCode();
  }
  for (size_t i = 0; i < systems.size(); ++i) {
    const tManager& manager = managers[i];
    SCOPED_TRACE(manager.library);
    nVORNDM120::iHwSysInfoEnsIF* system = systems[i];
    EXPECT_STREQ(system->GetDeviceInterfaceName(), manager.interfaceName);
    cEnsStatus status;
    uint32_t count = 0, size = 0;
    system->GetSystemProperty(kelvrnhm::kPropSystemDeviceCount, sizeof count, &count, &size, &status);
    // Three boards exist by now, so a count of 1 shows that the other two types were left out.
    ASSERT_EQ(count, 1u);
    char name[64] = {};
    system->GetDeviceProperty(0, kelvrnhm::kPropDeviceName, sizeof name, name, &size, &status);
    EXPECT_EQ(std::string(name), manager.board);
    for (uint32_t port = 0; port < 2; ++port) {
      uint32_t protocol = 0;
      // Starts at -1, so a call that writes nothing fails the check for at least 1.
      int32_t number = -1;
      system->GetPortProperty(0, port, kelvrnhm::kPropPortProtocol, sizeof protocol, &protocol, &size, &status);
      system->GetPortProperty(0, port, kelvrnhm::kPropPortLogicalNumber, sizeof number, &number, &size, &status);
      EXPECT_EQ(protocol, manager.protocol);
      EXPECT_GE(number, 1);
    }
    EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  }
  // Each object goes back to the library that made it, and only after all three were used side by
  // side.
  for (size_t i = 0; i < systems.size(); ++i) {
    cEnsStatus release;
    managers[i].release(systems[i], &release);
    EXPECT_TRUE(release.IsEmpty()) << managers[i].library << std::hex << " " << release.GetCode();
  }
}

}  // namespace
