// A board scanned by two programs at once, the other one making the lock
// folders first: the board opens and its ports read.
#include <gtest/gtest.h>

#include <string>

#include "hwmanager/core/osdep/NamedMutex.h"
#include "tests/hwmanager/device/DeviceTestSupport.h"
#include "support/FolderMadeMeanwhile.h"

using namespace hwmtest;
using namespace kelvrnhm;

namespace {

class LockFolderRace : public DeviceFixture {
 protected:
  void TearDown() override {
    tFolderMadeMeanwhile::Off();
    DeviceFixture::TearDown();
  }
};

// The scan of a program that has just opened the system: its devices are
// what the program's property reads are answered from.
TEST_F(LockFolderRace, ABoardScannedWhileAnotherProgramMakesTheLockFoldersOpens) {
  keltest::ScopedEnv fresh("KELVBXTMPSHAREDFILEDIR", dir.file("shared"));  // lock folders not made yet
  tFolderMadeMeanwhile::On(kel::vbx::osdep::Mutex::LockFolder().c_str());
  AddBoard("a", kPxiCanLowSpeed, 2);
  Rescan();
  EXPECT_EQ(tFolderMadeMeanwhile::Raced(), 1);
  cDevice* device = DeviceNamed("a");
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(device->GetStatus().IsEmpty()) << Hex(device->GetStatus());
  cEnsStatus status;
  EXPECT_TRUE(registry->OpenDevice(SlotOf("a"), nullptr, status, true)) << Hex(status);
  if (status.IsNonFatal()) opened.push_back(SlotOf("a"));
  EXPECT_EQ(Word(device, 0, kPropPortProtocol, status), kProtocolCan);
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);
}

}  // namespace
