/*
 * Runs the device proxy against a fake driver that stands in for the system calls. The fixture
 * prepares a node file, a test opens it through the proxy, and the fake records the paths, flags,
 * requests and mappings it receives. To provoke a failure, a test sets an errno in the fake just
 * before the call and then compares the status with the code expected for it. Results come back
 * through the caller's status object, so a test that needs to tell two calls apart gives them
 * separate ones.
 */
#include "hwmanager/core/apal/tDeviceInterfaceProxy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "hwmanager/support/FakeDriver.h"
#include "kelvornStatus.h"
#include "support/TestSupport.h"

using namespace nKELAPAL000;

namespace {

class DeviceInterfaceProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    node = dir.file("kelcan0");
    keltest::FakeDriver::WriteNode(node);
  }
  // Declared before the fake and therefore destroyed after it: the directory with the node
  // outlives the driver double.
  keltest::TempDir dir;
  keltest::FakeDriver fake;
  std::string node;
};

TEST_F(DeviceInterfaceProxyTest, OpenCloseLifecycle) {
  tDeviceInterfaceProxy proxy;
  EXPECT_FALSE(proxy.isOpen());
  EXPECT_EQ(proxy.close(), 0);  // closed: nothing to do
  tStatus status;
  proxy.open(node.c_str(), status);
  ASSERT_EQ(status.code, 0);
  EXPECT_TRUE(proxy.isOpen());
  // The mask leaves just the access mode, so further open flags may change without breaking this
  // check.
  EXPECT_EQ(fake.openFlags.at(0) & O_ACCMODE, O_RDWR);
  EXPECT_EQ(proxy.close(), 0);
  EXPECT_FALSE(proxy.isOpen());
  // One closed descriptor after two calls to close() shows that the first, made before the open,
  // never reached the driver.
  EXPECT_EQ(fake.closedFds.size(), 1u);
}

TEST_F(DeviceInterfaceProxyTest, DestructorClosesAnOpenNode) {
  {
    // The inner scope ends the proxy's life before the count is read. Nothing here calls close(),
    // so the one closed descriptor comes from the destructor.
    tDeviceInterfaceProxy proxy;
    tStatus status;
    proxy.open(node.c_str(), status);
    ASSERT_TRUE(proxy.isOpen());
  }
  EXPECT_EQ(fake.closedFds.size(), 1u);
}

TEST_F(DeviceInterfaceProxyTest, OpenFailureMapsErrno) {
  tDeviceInterfaceProxy proxy;
  tStatus status;
  proxy.open(dir.file("missing").c_str(), status);
  EXPECT_FALSE(proxy.isOpen());
  EXPECT_EQ(status.code, MapErrnoToKelapalCode(ENOENT));
  // The line above would also pass if the mapping gave zero or a positive number; this one pins
  // failures to negative codes.
  EXPECT_LT(status.code, 0);
  EXPECT_STREQ(status.file, "tDeviceInterfaceProxy");
}

// A node the user may not open and a device taken away under its open
// handle get statuses that say so; other failures keep the platform code.
TEST_F(DeviceInterfaceProxyTest, DeniedAndGoneDevicesAreNamed) {
  struct Case {
    const char* call;
    int err;
    int64_t code;
  };
  // EACCES and EPERM share one code on open, as ENODEV and ENXIO do on ioctl. ENOENT and EIO are
  // the counterparts that must still go through the general errno mapping.
  const Case cases[] = {
      {"open", EACCES, kelvornErrDeviceAccessDenied}, {"open", EPERM, kelvornErrDeviceAccessDenied},
      {"open", ENOENT, MapErrnoToKelapalCode(ENOENT)}, {"ioctl", ENODEV, kelvornErrHwDeviceNotOpen},
      {"ioctl", ENXIO, kelvornErrHwDeviceNotOpen},     {"ioctl", EIO, MapErrnoToKelapalCode(EIO)},
      {"map", ENODEV, kelvornErrHwDeviceNotOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " errno " + std::to_string(c.err));
    tDeviceInterfaceProxy proxy;
    tStatus status;
    const std::string call = c.call;
    if (call == "open") {
      // The errno is set around the tested call alone and cleared afterwards; left in place, it
      // would make the open of a later case fail.
      fake.openErrno = c.err;
      proxy.open(node.c_str(), status);
      fake.openErrno = 0;
    } else {
      // The open reports into its own status, so that the one checked at the end holds nothing but
      // the result of the ioctl or the map.
      tStatus opened;
      proxy.open(node.c_str(), opened);
      ASSERT_EQ(opened.code, 0);
      if (call == "ioctl") {
        fake.ioctlErrno = c.err;
        uint8_t out[8];
        proxy.ioctl(0x207B21, nullptr, 0, out, sizeof out, status);
        fake.ioctlErrno = 0;
      } else {
        fake.mmapErrno = c.err;
        tMappingRecord mapping{};
        EXPECT_EQ(proxy.map(1, 4096, 0, mapping, status), nullptr);
        fake.mmapErrno = 0;
      }
    }
    EXPECT_EQ(status.code, c.code);
  }
}

TEST_F(DeviceInterfaceProxyTest, NodePathIsResolvedBelowTheSimulatedRoot) {
  keltest::writeFile(dir.file("dev/kel/can0"), "");
  keltest::FakeDriver::WriteNode(dir.file("dev/kel/can0"));
  keltest::ScopedEnv env("KELVORN_SYSROOT", dir.path());
  tDeviceInterfaceProxy proxy;
  tStatus status;
  proxy.open("/dev/kel/can0", status);
  EXPECT_EQ(status.code, 0);
  ASSERT_EQ(fake.openedPaths.size(), 1u);
  EXPECT_EQ(fake.openedPaths[0], dir.file("dev/kel/can0"));
}

TEST_F(DeviceInterfaceProxyTest, IoctlFillsTheArgumentRecord) {
  tDeviceInterfaceProxy proxy;
  tStatus status;
  proxy.open(node.c_str(), status);
  // Input and output differ in length, 12 against 8 bytes, so a mix-up of the two sizes would show
  // in the record and in the return value.
  const uint8_t input[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  uint8_t output[8] = {};
  EXPECT_EQ(proxy.ioctl(0x207B02, input, sizeof input, output, sizeof output, status), 8u);
  EXPECT_EQ(status.code, 0);
  ASSERT_EQ(fake.requests.size(), 1u);
  const auto& r = fake.requests[0];
  EXPECT_EQ(r.number, 0x207B02u);
  EXPECT_EQ(r.input, std::vector<uint8_t>(input, input + 12));
  EXPECT_EQ(r.outputSize, 8u);
  EXPECT_EQ(r.reserved, 0u);
  EXPECT_EQ(r.bytesReturnedBefore, 0u);
}

TEST_F(DeviceInterfaceProxyTest, IoctlFailuresAndAFailedStatus) {
  tDeviceInterfaceProxy proxy;
  tStatus openStatus;
  proxy.open(node.c_str(), openStatus);
  struct Case {
    int err;
    int64_t code;
  };
  // EIO has a mapping of its own. 200 lies above the errno values Linux defines and must end in
  // the general fault code.
  for (const Case c : {Case{EIO, MapErrnoToKelapalCode(EIO)}, Case{200, kelapalerr_osFault}}) {
    fake.ioctlErrno = c.err;
    tStatus status;
    uint8_t out[8];
    EXPECT_EQ(proxy.ioctl(0x207B21, nullptr, 0, out, sizeof out, status), 0u);
    EXPECT_EQ(status.code, c.code);
  }
  fake.ioctlErrno = 0;
  // The loop above has already left requests in the fake, so the check compares against this count
  // instead of zero.
  const size_t before = fake.requests.size();
  tStatus failed;
  // A status that already holds an error turns the ioctl into a no-op: it returns 0, sends no
  // request and leaves the -7 in place.
  failed.SetCode(-7, "x", "y", 1);
  uint8_t out[8];
  EXPECT_EQ(proxy.ioctl(0x207B21, nullptr, 0, out, sizeof out, failed), 0u);
  EXPECT_EQ(fake.requests.size(), before);
  EXPECT_EQ(failed.code, -7);
}

TEST_F(DeviceInterfaceProxyTest, MapUsesPageIndexAndAccessFlag) {
  tDeviceInterfaceProxy proxy;
  tStatus status;
  proxy.open(node.c_str(), status);
  // The proxy takes a page index while the fake records byte offsets, so the expected values need
  // the page size of the running system. With 4096-byte pages, index 1024 becomes offset 4194304.
  const long page = ::sysconf(_SC_PAGESIZE);
  struct Case {
    uint32_t pageIndex;
    uint32_t writable;
    long offset;
    int prot;
  };
  const Case cases[] = {
      {1024, 0, 1024 * page, PROT_READ},
      {8192 + 5, 1, (8192 + 5) * page, PROT_READ | PROT_WRITE},
      {0x12345, 2, 0x2345 * page, PROT_READ},  // low 16 bits only; only 1 means writable
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pageIndex);
    tMappingRecord mapping;
    void* p = proxy.map(c.pageIndex, 100, c.writable, mapping, status);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mapping.address, p);
    EXPECT_EQ(mapping.length, 100u);
    // Looking up by offset with at() throws if the mapping was made at another offset, which fails
    // the test.
    EXPECT_EQ(fake.mapOffsets.at(c.offset), p);
    EXPECT_EQ(fake.mapProtections.at(c.offset), c.prot);
    // The local p keeps the address, because unmap clears it in the record.
    proxy.unmap(mapping);
    EXPECT_EQ(mapping.address, nullptr);
    EXPECT_EQ(fake.unmapped.back(), p);
  }
  // Unmapping an empty record does nothing.
  tMappingRecord empty;
  const size_t unmaps = fake.unmapped.size();
  proxy.unmap(empty);
  EXPECT_EQ(fake.unmapped.size(), unmaps);
}

TEST_F(DeviceInterfaceProxyTest, MapFailureLeavesTheRecordEmpty) {
  tDeviceInterfaceProxy proxy;
  tStatus status;
  proxy.open(node.c_str(), status);
  fake.mmapErrno = ENOMEM;
  tMappingRecord mapping;
  // A non-null start value makes the check meaningful: a null address afterwards proves that the
  // failed map cleared the record, not that it left it untouched.
  mapping.address = &mapping;
  EXPECT_EQ(proxy.map(3, 64, 1, mapping, status), nullptr);
  EXPECT_EQ(mapping.address, nullptr);
  EXPECT_EQ(status.code, MapErrnoToKelapalCode(ENOMEM));
}

TEST_F(DeviceInterfaceProxyTest, ReadAndWriteOnAClosedProxyReportBadDescriptor) {
  tDeviceInterfaceProxy proxy;
  tStatus status;
  char buffer[4];
  EXPECT_EQ(proxy.read(buffer, sizeof buffer, status), -1);
  EXPECT_EQ(status.code, MapErrnoToKelapalCode(EBADF));
  // The first status now holds the failure of the read, so the write gets a new one to show its
  // own result.
  tStatus second;
  EXPECT_EQ(proxy.write(buffer, sizeof buffer, second), -1);
  EXPECT_EQ(second.code, MapErrnoToKelapalCode(EBADF));
}

}  // namespace
