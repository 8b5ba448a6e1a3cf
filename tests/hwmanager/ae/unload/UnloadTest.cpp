// libkelvrnhm_ae.so.1 loaded, used on a simulated board and unloaded again,
// as the driver manager does when its last plug-in configuration goes:
// nothing the module allocated may stay behind unreachable. A program of its
// own, so that no other test keeps the module loaded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <string>

#include "hwmanager/ae/module/AeProgramRoot.h"
#include "hwmanager/core/hwmIds.h"
#include "kelvrndm.h"

namespace {

TEST(AeUnload, AModuleUnloadedAfterUseLeavesNothingBehind) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "built without LeakSanitizer";
#else
  ASSERT_FALSE(keltest::AeProgramRoot().empty());
  kelsim::cSimSystem simulated(keltest::AeProgramRoot());
  kelsim::ae::tAeBoardSetup setup;
  setup.name = "unload-ae";
  setup.pciDeviceId = 31261;
  std::string created, error;
  ASSERT_TRUE(kelsim::ae::CreateAeBoard(simulated, setup, created, error)) << error;

  void* module = dlopen(KELVRNHM_AE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto acquire = reinterpret_cast<tEnsAcquireInterfaceFn>(dlsym(module, "KELVORN_EnsAcquireHwmInterface"));
  auto release = reinterpret_cast<tEnsReleaseInterfaceFn>(dlsym(module, "KELVORN_EnsReleaseHwmInterface"));
  ASSERT_TRUE(acquire != nullptr && release != nullptr);
  // The system object scans the board and opens it through the device seam.
  nVORNDM120::tHwmSystemInfoDescriptor descriptor;
  descriptor.folder = "";
  descriptor.hwConfigModule = "libkelvrnhc.so.2";
  void* out = nullptr;
  cEnsStatus status;
  acquire(nVORNDM120::kSystemInfoType, sizeof descriptor, &descriptor, &out, &status);
  auto* system = static_cast<nVORNDM120::iHwSysInfoEnsIF*>(static_cast<::iEnsIF*>(out));
  ASSERT_NE(system, nullptr) << std::hex << status.GetCode();
  uint32_t count = 0, size = 0;
  system->GetSystemProperty(kelvrnhm::kPropSystemDeviceCount, sizeof count, &count, &size, &status);
  EXPECT_EQ(count, 1u);
  release(system, &status);
  EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();

  ASSERT_EQ(dlclose(module), 0) << dlerror();
  ASSERT_EQ(dlopen(KELVRNHM_AE_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module stayed loaded";
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "memory of the unloaded module leaked (report above)";
  simulated.RemoveBoard(created, error);
#endif
}

}  // namespace
