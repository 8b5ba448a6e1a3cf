/*
 * Checks the run-time binding to the PXI library and the device code that takes a board's chassis
 * and slot from it, against a test double. Double() loads that double by path first, so the
 * binding's later request by name reaches the same copy and both sides share its device list and
 * counters. That state lasts for the whole process, so tests that add devices reset it first. The
 * lookup and open handle counts show what the returned values cannot: that a call was skipped, or
 * that a handle was closed.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "foundation/status/kelerrStatus.h"
#include "hwmanager/core/device/cDevicePci.h"
#include "hwmanager/core/pxi/kelqpxi.h"
#include "tests/hwmanager/hwmsupport/HwmTestSupport.h"

using namespace hwmtest;
using namespace kelvrnhm;

namespace {

// The double's controls, from the copy the process loaded.
struct tDouble {
  // The pointers stay null when the double cannot be loaded or lacks a symbol, so tests assert on
  // reset before calling through them.
  void (*reset)() = nullptr;
  void (*addDevice)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) = nullptr;
  void (*failSessions)(int32_t) = nullptr;
  uint32_t (*openHandles)() = nullptr;
  uint32_t (*lookups)() = nullptr;
};

const tDouble& Double() {
  // Filled once, on first use. The handle is not closed, so the function pointers stay valid until
  // the process ends.
  static const tDouble controls = [] {
    tDouble d;
    // Opened by path: the system's own request by name then finds this copy.
    void* handle = dlopen(KEL_PXI_DOUBLE, RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr) return d;
    d.reset = reinterpret_cast<void (*)()>(dlsym(handle, "kelqpxidouble_Reset"));
    d.addDevice = reinterpret_cast<void (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)>(
        dlsym(handle, "kelqpxidouble_AddDevice"));
    d.failSessions = reinterpret_cast<void (*)(int32_t)>(dlsym(handle, "kelqpxidouble_FailSessions"));
    d.openHandles = reinterpret_cast<uint32_t (*)()>(dlsym(handle, "kelqpxidouble_OpenHandles"));
    d.lookups = reinterpret_cast<uint32_t (*)()>(dlsym(handle, "kelqpxidouble_Lookups"));
    return d;
  }();
  return controls;
}

TEST(PxiLibraryBinding, LoadsAndResolvesEveryFunction) {
  // Besides checking the double, this call loads it, which has to happen before the binding below
  // asks for the library by name.
  ASSERT_NE(Double().reset, nullptr);
  kelerr::Status status;
  kelqpxi::DynamicQPXILibrary library(status);
  EXPECT_FALSE(status.IsFatal()) << status.GetJson();
  EXPECT_TRUE(library.IsLoaded());
  EXPECT_EQ(library.ResolvedCount(), kelqpxi::DynamicQPXILibrary::kFunctionCount);
}

TEST(PxiLibraryBinding, AMissingLibraryOrFunctionLeavesNothingToCall) {
  {
    kelerr::Status status;
    kelqpxi::DynamicQPXILibrary library(status, "/nonexistent/libkelqpxi.so.1");
    EXPECT_EQ(status.GetCode(), kelapalerr_invalidParameter);
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.ResolvedCount(), 0);
  }
  {
    // The incomplete build lacks "kelqpxi_ItemIterator_end", the twelfth.
    kelerr::Status status;
    kelqpxi::DynamicQPXILibrary library(status, KEL_PXI_DOUBLE_INCOMPLETE);
    EXPECT_EQ(status.GetCode(), kelapalerr_invalidParameter);
    // Resolution stops at the first missing function, so the count is the eleven found before the
    // twelfth.
    EXPECT_EQ(library.ResolvedCount(), 11);
  }
  {
    // A status holding an error: nothing is loaded.
    kelerr::Status status(-1);
    kelqpxi::DynamicQPXILibrary library(status);
    EXPECT_FALSE(library.IsLoaded());
  }
}

TEST(PxiLibraryBinding, SessionsAndItemsCloseTheirHandlesAndHonourTheStatus) {
  Double().reset();
  // The arguments are bus 4, device 9, function 1, chassis 2 and slot 6.
  Double().addDevice(4, 9, 1, 2, 6);
  kelerr::Status loadStatus;
  kelqpxi::DynamicQPXILibrary library(loadStatus);
  {
    int32_t status = 0;
    kelqpxi::SimpleSession session(&library, &status);
    ASSERT_NE(session.GetHandle(), 0u);
    // The first address word has the bus in its upper half; the second has the function in its
    // upper half and the device in its lower, so function 1 of device 9 is (1 << 32) | 9.
    kelqpxi::SimpleItem item(&library, session.openDeviceByAddr(uint64_t{4} << 32, (uint64_t{1} << 32) | 9, &status));
    EXPECT_EQ(item.getU32Attribute(kelqpxi::kAttributeChassisNumber, &status), 2u);
    EXPECT_EQ(item.getU32Attribute(kelqpxi::kAttributeSlotNumber, &status), 6u);
    EXPECT_EQ(status, 0);
    // One handle for the session and one for the item. Both objects end with this block, and the
    // count must then be back at 0.
    EXPECT_EQ(Double().openHandles(), 2u);
    // A negative status on entry: no call.
    int32_t failed = -5;
    // Taken before the calls with a failed status, so an unchanged count proves they never reached
    // the library.
    const uint32_t lookups = Double().lookups();
    EXPECT_EQ(session.openDeviceByAddr(uint64_t{4} << 32, 9, &failed), 0u);
    EXPECT_EQ(item.getU32Attribute(kelqpxi::kAttributeChassisNumber, &failed), 0u);
    EXPECT_EQ(Double().lookups(), lookups);
    EXPECT_EQ(failed, -5);
    // An unknown address: the library's failure.
    int32_t unknown = 0;
    EXPECT_EQ(session.openDeviceByAddr(uint64_t{5} << 32, 9, &unknown), 0u);
    EXPECT_LT(unknown, 0);
  }
  EXPECT_EQ(Double().openHandles(), 0u);
  int32_t status = -1;
  kelqpxi::SimpleSession unopened(&library, &status);
  EXPECT_EQ(unopened.GetHandle(), 0u);
}

class PciDevice : public RegistryFixture {
 protected:
  void SetUp() override {
    RegistryFixture::SetUp();
    ASSERT_NE(Double().reset, nullptr);
    // Clears devices and forced session failures left by an earlier test in the same process.
    Double().reset();
  }
  cDevicePci* Board(const std::string& name, uint32_t hardwareId) {
    AddBoard(name, hardwareId, 1);
    Rescan();
    // Null when no device has that name or when it is of another class, so callers assert on the
    // result.
    return dynamic_cast<cDevicePci*>(DeviceNamed(name));
  }
  static std::string ChassisName(cDevice* device, uint32_t* size, cEnsStatus& status) {
    // Filled with x so that an empty result proves a terminator was written; an untouched buffer
    // would come back as x's.
    char text[16] = "xxxxxxxxxxxxxx";
    device->GetDeviceProperty(0, kPropChassisName, sizeof text, text, size, status);
    return text;
  }
};

TEST_F(PciDevice, APxiBoardTakesChassisAndSlotFromTheLibrary) {
  // Simulated boards sit at PCI bus 1, device 0, function 0.
  Double().addDevice(1, 0, 0, 3, 7);
  cDevicePci* device = Board("pxi", kPxiCanLowSpeed);
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(device->HasPxiLibrary());
  cEnsStatus status;
  uint32_t size = 0;
  EXPECT_EQ(ChassisName(device, &size, status), "PXI3");
  // Four characters of "PXI3" and the terminator.
  EXPECT_EQ(size, 5u);
  uint32_t slot = 0;
  device->GetDeviceProperty(0, kPropSlotNumber, 4, &slot, &size, status);
  EXPECT_EQ(slot, 7u);
  EXPECT_EQ(size, 4u);
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);
  EXPECT_EQ(Double().openHandles(), 0u);
  // A chassis name needs room for its terminator.
  char small[4];
  cEnsStatus tooSmall;
  device->GetDeviceProperty(0, kPropChassisName, sizeof small, small, &size, tooSmall);
  EXPECT_EQ(tooSmall.GetCode(), cEnsStatus::kInternalErrorCode);
}

TEST_F(PciDevice, LibraryFailuresAreDroppedAndOtherBoardsAreNotLookedUp) {
  // The double knows no device yet, so the lookup fails. The caller sees an empty name of size 1,
  // the terminator alone, and no error.
  cDevicePci* unknown = Board("pxi", kPxiCanLowSpeed);
  ASSERT_NE(unknown, nullptr);
  cEnsStatus status;
  uint32_t size = 0;
  EXPECT_EQ(ChassisName(unknown, &size, status), "");
  EXPECT_EQ(size, 1u);
  Double().failSessions(-9);
  EXPECT_EQ(ChassisName(unknown, &size, status), "");
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);
  // Lifted again, or the PXI Express lookup at the end would fail too.
  Double().failSessions(0);

  // Registered before the plain PCI board is asked, so its empty name cannot come from a missing
  // entry; the unchanged lookup count confirms that no query was made.
  Double().addDevice(1, 0, 0, 3, 7);
  cDevicePci* pci = Board("pci", kPciCanHighSpeed);
  ASSERT_NE(pci, nullptr);
  const uint32_t lookups = Double().lookups();
  EXPECT_EQ(ChassisName(pci, &size, status), "");
  EXPECT_EQ(Double().lookups(), lookups);
  // A PXI Express board is looked up.
  cDevicePci* express = Board("pxie", kPxieBoard);
  ASSERT_NE(express, nullptr);
  EXPECT_EQ(ChassisName(express, &size, status), "PXI3");
  EXPECT_EQ(Double().openHandles(), 0u);
}

}  // namespace
