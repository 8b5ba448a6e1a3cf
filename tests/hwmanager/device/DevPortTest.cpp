// Use counts and locking of a device port.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "hwmanager/core/port/cDevPort.h"
#include "tests/hwmanager/device/DeviceTestSupport.h"

using namespace hwmtest;
using namespace kelvrnhm;

namespace {

// Gives each test an open two-port CAN board with the application of port 0 loaded, and keeps that
// port at hand.
class DevPort : public DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    device = OpenBoard("can", kPciCanHighSpeed, 2);
    ASSERT_NE(device, nullptr);
    cEnsStatus status;
    ASSERT_TRUE(device->LoadApplication(0, 1, status)) << Hex(status);
    port = device->GetPort(0);
    ASSERT_NE(port, nullptr);
  }
  void TearDown() override {
    // The device is null when set-up stopped early. The application has to go before the base
    // fixture takes the board down.
    if (device != nullptr) device->UnloadApplication(0);
    DeviceFixture::TearDown();
  }

  // Creates a data object under the port's interface object. The use taken by GetIco is given back
  // even when creation fails, so the helper leaves the use count as it found it and only the data
  // object keeps the interface object alive. Without an interface object it passes the parent
  // handle -1.
  iDobEnsIF* MakeQueue(cEnsStatus& status) {
    const kelvrnpi::tMessageAddress address{};
    iDobEnsIF* object = nullptr;
    iDobEnsIF* ico = nullptr;
    port->GetIco(&ico, &status);
    port->CreateDob(&address, 2, 1, 0, 0, ico != nullptr ? ico->GetObjectHandle() : -1, &object, &status);
    port->ReleaseIco(&status);
    return object;
  }

  cDevice* device = nullptr;
  cDevPort* port = nullptr;
};

TEST_F(DevPort, Identity) {
  EXPECT_EQ(port->GetVersion(), 8u);
  EXPECT_EQ(port->GetConstant(), 0u);
  EXPECT_EQ(port->GetPortIndex(), 0);
  EXPECT_EQ(port->GetDeviceIndex(), SlotOf("can"));
  EXPECT_STREQ(port->GetDeviceInterfaceName(), "vornDeviceInterface_ens");
  EXPECT_EQ(port->ReservedZero(), 0u);
  EXPECT_EQ(device->GetPort(1)->GetPortIndex(), 1);
}

TEST_F(DevPort, TheInterfaceObjectLivesWhileUsedOrParentOfDataObjects) {
  cEnsStatus status;
  iDobEnsIF* first = nullptr;
  iDobEnsIF* second = nullptr;
  port->GetIco(&first, &status);
  port->GetIco(&second, &status);
  ASSERT_NE(first, nullptr);
  // The second call hands out the same object and only raises the use count, so two releases are
  // needed to end it.
  EXPECT_EQ(first, second);
  EXPECT_EQ(port->GetIcoUses(), 2);
  port->ReleaseIco(&status);
  EXPECT_TRUE(port->HasIco());
  port->ReleaseIco(&status);
  EXPECT_FALSE(port->HasIco());
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);

  // A data object keeps it after the last release; deleting the object
  // then releases it.
  iDobEnsIF* queue = MakeQueue(status);
  ASSERT_NE(queue, nullptr) << Hex(status);
  EXPECT_EQ(port->GetIcoUses(), 0);
  EXPECT_EQ(port->GetDobCount(), 1);
  EXPECT_TRUE(port->HasIco());
  // The interface object ends only when both counts are 0. Uses are already 0 here, so taking the
  // data objects from 1 to 0 removes it.
  port->DeleteDob(queue, &status);
  EXPECT_EQ(port->GetDobCount(), 0);
  EXPECT_FALSE(port->HasIco());
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);
}

TEST_F(DevPort, Refusals) {
  const kelvrnpi::tMessageAddress address{};
  // A non-null start value, never dereferenced, shows that a refused creation sets its output to
  // null.
  iDobEnsIF* object = reinterpret_cast<iDobEnsIF*>(1);
  cEnsStatus status;
  // No interface object exists yet and the parent handle is -1, so there is nothing to attach the
  // data object to.
  port->CreateDob(&address, 2, 1, 0, 0, -1, &object, &status);
  EXPECT_EQ(status.GetCode(), cEnsStatus::kInternalErrorCode);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(port->GetDobCount(), 0);
  cEnsStatus deleteStatus;
  port->DeleteDob(nullptr, &deleteStatus);
  EXPECT_EQ(deleteStatus.GetCode(), cEnsStatus::kInternalErrorCode);
  // A failed creation gives its count back and leaves no interface object.
  cEnsStatus failing;
  iDobEnsIF* ico = nullptr;
  port->GetIco(&ico, &failing);
  port->ReleaseIco(&failing);
  port->CreateDob(nullptr, 2, 1, 0, 0, -1, &object, &failing);
  EXPECT_EQ(failing.GetCode(), cEnsStatus::kInternalErrorCode);
  EXPECT_EQ(port->GetDobCount(), 0);
}

TEST_F(DevPort, LockPortWaitsOrGivesUpAfterItsTimeOut) {
  std::atomic<bool> held{false}, release{false};
  // The lock is recursive, so only a second thread can make the main thread wait for it.
  std::thread holder([&] {
    cEnsStatus status;
    EXPECT_TRUE(port->LockPort(0, &status));
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Holding on for another 50 ms makes it likely that the waiting call below really has to
    // block.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    port->UnlockPort(&status);
  });
  while (!held) std::this_thread::yield();
  cEnsStatus status;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(port->LockPort(30, &status));
  // The bound is a little under the 30 ms time-out to allow for timer granularity.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
  // Time-out 0: waits as long as needed.
  release = true;
  EXPECT_TRUE(port->LockPort(0, &status));
  // Recursive for its holder.
  EXPECT_TRUE(port->LockPort(10, &status));
  // Two successful locks need two unlocks, both from this thread.
  port->UnlockPort(&status);
  port->UnlockPort(&status);
  holder.join();
}

}  // namespace
