// The two exports of libkelvrnhm.so.1.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tests/hwmanager/endtoend/EndToEndSupport.h"

using namespace hwmtest;

namespace {

class EntryPoints : public ModuleFixture {};

// With these options nm prints an address, a kind and a name per symbol, which the loop reads in
// threes. Global code and data symbols are collected, and weak ones are passed over. The sets are
// compared for equality, so an additional export fails the test just as a missing one does.
TEST_F(EntryPoints, TheLibraryExportsExactlyItsTwoEntryPoints) {
  int exitStatus = -1;
  const std::string symbols =
      keltest::runCommand(std::string("nm -D --defined-only '") + KELVRNHM_LIBRARY + "'", &exitStatus);
  ASSERT_EQ(exitStatus, 0);
  std::set<std::string> names;
  std::istringstream lines(symbols);
  std::string address, kind, name;
  while (lines >> address >> kind >> name) {
    if (kind == "T" || kind == "D" || kind == "B" || kind == "R") names.insert(name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"KELVORN_EnsAcquireHwmInterface", "KELVORN_EnsReleaseHwmInterface"}));
}

TEST_F(EntryPoints, DescriptorSizesAndTypes) {
  AddFreshBoard("can", kPxiCanLowSpeed);
  nVORNDM120::tHwmDevPortDescriptor port;
  port.protocol = 1;
  port.portNumber = 77;  // unknown: the lookup itself answers
  port.configurationFlag = 1;
  port.folder = imageFolder.c_str();
  port.hwConfigModule = kConfigModule;
  nVORNDM120::tHwmSystemInfoDescriptor system;
  system.folder = imageFolder.c_str();
  system.hwConfigModule = kConfigModule;
  struct tCase {
    int32_t type;
    uint32_t size;
    const void* descriptor;
    int32_t code;
    bool object;
  };
  // Type 8 needs 40 bytes and type 10 needs 16; one byte less is refused as an internal error.
  // Port 77 does not exist, so "interface not found" shows that a size of 40 got past the size
  // check and reached the lookup. Types 4 and 9 are refused although their size would suit a port.
  const tCase cases[] = {
      {8, 39, &port, cEnsStatus::kInternalErrorCode, false},
      {8, 40, &port, kelvornErrInterfaceNotFound, false},
      {10, 15, &system, cEnsStatus::kInternalErrorCode, false},
      {10, 16, &system, 0, true},
      {4, 40, &port, cEnsStatus::kInternalErrorCode, false},
      {9, 40, &port, cEnsStatus::kInternalErrorCode, false},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.size));
    // Starts as a non-null marker, so the rows without an object also prove that acquire sets the
    // pointer to null when it refuses a size or type or finds no port.
    void* out = reinterpret_cast<void*>(0x1234);
    cEnsStatus status;
    HwmModule().acquire(static_cast<uint32_t>(c.type), c.size, c.descriptor, &out, &status);
    EXPECT_EQ(status.GetCode(), c.code) << Hex(status);
    if (c.code == cEnsStatus::kInternalErrorCode) {
      EXPECT_EQ(status.GetComponent(), 2u);
      EXPECT_EQ(status.GetFileId(), 17u);
    }
    EXPECT_EQ(out != nullptr, c.object);
    if (out != nullptr) {
      // An object reports as its version the type number it was requested with: 8 for a port, 10
      // for the system information.
      EXPECT_EQ(static_cast<::iEnsIF*>(out)->GetVersion(), static_cast<uint32_t>(c.type));
      cEnsStatus release;
      Release(static_cast<::iEnsIF*>(out), release);
      EXPECT_TRUE(release.IsEmpty()) << Hex(release);
    }
  }
}

// Covers calls that must be refused without touching the caller's data. Unlike a wrong size or
// type, a missing descriptor leaves the out pointer as it was, which the marker value 0x1234
// shows.
TEST_F(EntryPoints, NullArgumentsAndHeldErrors) {
  nVORNDM120::tHwmSystemInfoDescriptor system;
  system.folder = imageFolder.c_str();
  system.hwConfigModule = kConfigModule;
  cEnsStatus noOut;
  HwmModule().acquire(10, 16, &system, nullptr, &noOut);
  EXPECT_EQ(noOut.GetCode(), cEnsStatus::kInternalErrorCode);
  void* out = reinterpret_cast<void*>(0x1234);
  cEnsStatus noDescriptor;
  HwmModule().acquire(10, 16, nullptr, &out, &noDescriptor);
  EXPECT_EQ(noDescriptor.GetCode(), cEnsStatus::kInternalErrorCode);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
  // An error held already: nothing happens, the out pointer stays as it was.
  cEnsStatus held;
  held.SetError(7, 1, 1, kelvornErrInvalidReference);
  const cEnsStatus before = held;
  HwmModule().acquire(10, 16, &system, &out, &held);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(held, before);

  cEnsStatus releaseNull;
  HwmModule().release(nullptr, &releaseNull);
  EXPECT_EQ(releaseNull.GetCode(), cEnsStatus::kInternalErrorCode);
  EXPECT_EQ(releaseNull.GetFileId(), 17u);
  // Implements the interface but was not handed out by the library. Releasing it must give an
  // internal error.
  class cForeign final : public ::iEnsIF {
   public:
    uint32_t GetVersion() const override { return 5; }
    uint32_t GetConstant() const override { return 0; }
  } foreign;
  cEnsStatus releaseForeign;
  Release(&foreign, releaseForeign);
  EXPECT_EQ(releaseForeign.GetCode(), cEnsStatus::kInternalErrorCode);
}

// Both acquires return the same object, yet the board counts two applications. Each release takes
// one away, so the count goes from 2 to 1 to 0 and the port stays open until the last one.
TEST_F(EntryPoints, OnePortObjectPerPortAndOneReleasePerAcquire) {
  AddFreshBoard("can", kPxiCanLowSpeed);
  cEnsStatus status;
  iDevPortEnsIF* first = AcquirePort(kelvrnhm::kProtocolCan, 1, status);
  iDevPortEnsIF* second = AcquirePort(kelvrnhm::kProtocolCan, 1, status);
  ASSERT_NE(first, nullptr) << Hex(status);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->GetVersion(), 8u);
  const int port = first->GetPortIndex();
  EXPECT_EQ(Applications("can", port), 2u);

  // A release runs even when the caller's status holds an error, which stays.
  cEnsStatus held;
  held.SetError(7, 1, 1, kelvornErrInvalidReference);
  const cEnsStatus before = held;
  Release(first, held);
  EXPECT_EQ(held, before);
  EXPECT_EQ(Applications("can", port), 1u);
  Release(second, status);
  EXPECT_EQ(Applications("can", port), 0u);
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);
}

// The system object is acquired while no board exists, and the board is added after that scan.
// With rescan 0 the lookup relies on the old result and finds nothing; with rescan 1 the same
// request finds the port.
TEST_F(EntryPoints, WithoutTheRescanFlagAnUnknownPortIsNotLookedForAgain) {
  cEnsStatus scanned;
  ::iEnsIF* systemObject = AcquireSystem(scanned);  // scans an empty system
  ASSERT_NE(systemObject, nullptr);
  AddFreshBoard("late", kPxiCanLowSpeed);
  cEnsStatus status;
  EXPECT_EQ(AcquirePort(kelvrnhm::kProtocolCan, 1, status, 0), nullptr);
  EXPECT_EQ(status.GetCode(), kelvornErrInterfaceNotFound);
  cEnsStatus rescanned;
  iDevPortEnsIF* port = AcquirePort(kelvrnhm::kProtocolCan, 1, rescanned, 1);
  // Not a fatal assertion, so that the system object is still released below when the port was not
  // found.
  EXPECT_NE(port, nullptr) << Hex(rescanned);
  if (port != nullptr) Release(port, rescanned);
  Release(systemObject, rescanned);
  EXPECT_TRUE(rescanned.IsEmpty()) << Hex(rescanned);
}

}  // namespace
