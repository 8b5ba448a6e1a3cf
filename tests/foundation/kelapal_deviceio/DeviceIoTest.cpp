/*
 * Checks that device calls go either to the operating system or to a simulated backend, depending
 * on the content of the node that is opened. DeviceOpen makes the choice, and later calls on the
 * descriptor follow it. The backend is either a fake that records what reaches it or a library
 * loaded by name. Failed opens are also checked for a kept errno and for descriptors left behind.
 */
#include "foundation/kelapal/deviceio/kelDeviceIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "hwmanager/core/apal/tIoctlArgument.h"
#include "hwmanager/support/FakeDriver.h"
#include "support/TestSupport.h"

using namespace nKELAPAL000;

namespace {

// The count includes "." and ".." and the descriptor opened for the listing itself. These are the
// same in each call, so the difference between two counts is still exact.
int CountOpenDescriptors() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (d != nullptr && ::readdir(d) != nullptr) ++n;
  if (d != nullptr) ::closedir(d);
  return n;
}

class DeviceIoTest : public ::testing::Test {
 protected:
  keltest::TempDir dir;
};

TEST_F(DeviceIoTest, OrdinaryFilesGoToTheOperatingSystem) {
  // Nothing here should reach the fake. It is present so that a call routed the wrong way leaves a
  // trace for the checks after the loop.
  keltest::FakeDriver fake;
  // No magic, a magic-like prefix that differs, and a file shorter than the magic.
  for (const std::string content : {"plain device bytes", "KELSIMNX and more", "KELS"}) {
    SCOPED_TRACE(content);
    const std::string path = dir.file("node");
    keltest::writeFile(path, content);
    const int fd = DeviceOpen(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    char buffer[64] = {};
    // Getting the full content from its first byte shows that examining the file for the magic did
    // not move the read position.
    ASSERT_EQ(DeviceRead(fd, buffer, sizeof buffer), static_cast<long>(content.size()));
    EXPECT_EQ(std::string(buffer), content);
    void* p = DeviceMmap(nullptr, content.size(), PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(p, MAP_FAILED);
    EXPECT_EQ(std::memcmp(p, content.data(), content.size()), 0);
    EXPECT_EQ(DeviceMunmap(p, content.size()), 0);
    EXPECT_EQ(DeviceClose(fd), 0);
  }
  EXPECT_TRUE(fake.openedPaths.empty());
  EXPECT_TRUE(fake.unmapped.empty());
}

TEST_F(DeviceIoTest, MissingPathFailsWithTheSystemError) {
  errno = 0;
  EXPECT_EQ(DeviceOpen(dir.file("absent").c_str(), O_RDWR), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(DeviceOpen(nullptr, O_RDWR), -1);
}

TEST_F(DeviceIoTest, SimulatedNodeRoutesEveryCallToTheBackend) {
  keltest::FakeDriver fake;
  const std::string node = dir.file("kelcan0");
  keltest::FakeDriver::WriteNode(node);

  const int fd = DeviceOpen(node.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fake.openedPaths.size(), 1u);
  EXPECT_EQ(fake.openedPaths[0], node);
  // The mask leaves the access mode to compare and drops flags such as O_CLOEXEC.
  EXPECT_EQ(fake.openFlags[0] & O_ACCMODE, O_RDWR);
  // The caller holds a real descriptor, closed on exec.
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);

  tIoctlArgument arg{};
  EXPECT_EQ(DeviceIoctl(fd, 0x207B05, &arg), 0);
  ASSERT_EQ(fake.requests.size(), 1u);
  EXPECT_EQ(fake.requests[0].number, 0x207B05u);

  fake.readData = {1, 2, 3};
  uint8_t in[8] = {};
  // The backend has 3 bytes for a buffer of 8, and its short count must come back unchanged.
  EXPECT_EQ(DeviceRead(fd, in, sizeof in), 3);
  EXPECT_EQ(in[2], 3);
  const uint8_t out[] = {9, 8};
  EXPECT_EQ(DeviceWrite(fd, out, sizeof out), 2);
  EXPECT_EQ(fake.written, std::vector<uint8_t>({9, 8}));

  void* window = DeviceMmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 4096 * 1024L);
  ASSERT_NE(window, MAP_FAILED);
  EXPECT_EQ(fake.mapOffsets.at(4096 * 1024L), window);
  // Unmapping passes no descriptor, so the address alone has to lead back to the backend that made
  // the mapping.
  EXPECT_EQ(DeviceMunmap(window, 4096), 0);
  ASSERT_EQ(fake.unmapped.size(), 1u);
  EXPECT_EQ(fake.unmapped[0], window);

  EXPECT_EQ(DeviceClose(fd), 0);
  // The backend's own number, 1001, is what it gets back on close, not the descriptor the caller
  // holds.
  EXPECT_EQ(fake.closedFds, std::vector<int>({1001}));
  // The reserved descriptor is gone as well.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

TEST_F(DeviceIoTest, TwoOpensOfOneNodeAreSeparateDescriptors) {
  keltest::FakeDriver fake;
  const std::string node = dir.file("kellin0");
  keltest::FakeDriver::WriteNode(node);
  const int a = DeviceOpen(node.c_str(), O_RDWR);
  const int b = DeviceOpen(node.c_str(), O_RDWR);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_NE(a, b);
  DeviceClose(b);
  DeviceClose(a);
  // The second open is closed first, so the order 1002, 1001 shows that each descriptor leads to
  // its own backend number.
  EXPECT_EQ(fake.closedFds, std::vector<int>({1002, 1001}));
}

TEST_F(DeviceIoTest, BackendOpenFailureKeepsErrnoAndLeaksNothing) {
  keltest::FakeDriver fake;
  fake.openErrno = EBUSY;
  const std::string node = dir.file("kelcan1");
  keltest::FakeDriver::WriteNode(node);
  // Counted after the node is written and before the open, so a descriptor reserved for the caller
  // and not released on failure shows up as one more.
  const int before = CountOpenDescriptors();
  errno = 0;
  EXPECT_EQ(DeviceOpen(node.c_str(), O_RDWR), -1);
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(CountOpenDescriptors(), before);
}

TEST_F(DeviceIoTest, SimulatedNodeWithoutSimulatorLibraryIsNoDevice) {
  // No fake is created in this test, so the open has to look for the library, and a name that
  // cannot be loaded must give ENODEV.
  DeviceIoSetLibraryForTesting("libkel_no_such_simulator.so.0");
  const std::string node = dir.file("kelcan2");
  keltest::FakeDriver::WriteNode(node);
  const int before = CountOpenDescriptors();
  errno = 0;
  EXPECT_EQ(DeviceOpen(node.c_str(), O_RDWR), -1);
  EXPECT_EQ(errno, ENODEV);
  EXPECT_EQ(CountOpenDescriptors(), before);
  DeviceIoSetLibraryForTesting(nullptr);
}

TEST_F(DeviceIoTest, SimulatorBackendIsLoadedByName) {
  DeviceIoSetLibraryForTesting(KEL_TEST_DEVICEIO_MODULE);
  const std::string node = dir.file("kelcan3");
  keltest::FakeDriver::WriteNode(node);
  const int fd = DeviceOpen(node.c_str(), O_RDWR);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  tIoctlArgument arg{};
  EXPECT_EQ(DeviceIoctl(fd, 0x207B01, &arg), 0);
  // The test module writes this marker on each ioctl, so finding it proves that the loaded library
  // answered.
  EXPECT_EQ(arg.bytesReturned, 0x5EA1u);
  // A mapping refused by the backend reports its errno.
  errno = 0;
  EXPECT_EQ(DeviceMmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0), MAP_FAILED);
  EXPECT_EQ(errno, ENODEV);
  EXPECT_EQ(DeviceClose(fd), 0);
  DeviceIoSetLibraryForTesting(nullptr);
}

}  // namespace
