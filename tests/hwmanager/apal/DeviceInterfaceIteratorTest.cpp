/*
 * Walks a driver tree built in a temporary folder and checks which devices the iterator finds and
 * what it reads from them. Each test points KELVORN_SYSROOT at that tree before it constructs the
 * iterator, because the root is taken from the environment. The iterator then stands on one device
 * at a time, and the reads for name, path and properties apply to that device. Errors come back
 * through the status passed along, and a status that has already failed suppresses further reads.
 */
#include "hwmanager/core/apal/tDeviceInterfaceIterator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/TestSupport.h"

using namespace nKELAPAL000;

namespace {

// The interface folders are named with this type, a backslash and a number.
constexpr const char kType[] = "vornDeviceInterface_ens";

// A driver tree below a simulated root.
class DeviceInterfaceIteratorTest : public ::testing::Test {
 protected:
  void SetUp() override { root = dir.path(); }

  // Creates one interface of a device and returns the device's folder rather than the interface's,
  // since the property folders lie beside deviceInterfaces.
  std::string AddInterface(const std::string& device, const std::string& folder, const std::string& nodePath) {
    const std::string base = root + "/proc/driver/kel/" + device;
    const std::string path = base + "/deviceInterfaces/" + folder;
    keltest::writeFile(path + "/interfacePath", nodePath);
    return base;
  }

  keltest::TempDir dir;
  std::string root;
};

// The same status goes through the constructor and each name read, so the caller can check the
// whole walk once at its end.
std::vector<std::string> DriverNames(const char* type, tStatus& status) {
  std::vector<std::string> names;
  tDeviceInterfaceIterator it(type, status);
  for (; !it.isDone(); it.next()) {
    tBasicString name;
    it.getDriverName(name, status);
    names.emplace_back(name.c_str());
  }
  return names;
}

TEST_F(DeviceInterfaceIteratorTest, NoDeviceOfTheTypeIsEmptyAndClean) {
  keltest::ScopedEnv env("KELVORN_SYSROOT", root);
  // A device of another type is there, so the empty result comes from the type filter and not from
  // a missing tree.
  AddInterface("kelflex0", "vornFlexrayDeviceInterface_ens\\0", "/dev/kel/flex0");
  tStatus status;
  tDeviceInterfaceIterator it(kType, status);
  EXPECT_TRUE(it.isDone());
  EXPECT_EQ(status.code, 0);
}

TEST_F(DeviceInterfaceIteratorTest, ListsOnlyFoldersOfTheTypeWithABackslash) {
  keltest::ScopedEnv env("KELVORN_SYSROOT", root);
  AddInterface("kelcan0", std::string(kType) + "\\0", "/dev/kel/can0");
  AddInterface("kelcan1", std::string(kType) + "\\7", "/dev/kel/can1");
  AddInterface("kelflex0", "vornFlexrayDeviceInterface_ens\\0", "/dev/kel/flex0");
  AddInterface("kelodd", std::string(kType) + "_0", "/dev/kel/odd");  // no backslash
  // The name matches here, but it belongs to a plain file, so this entry must be left out like the
  // one without a backslash.
  keltest::writeFile(root + "/proc/driver/kel/kelfile/deviceInterfaces/" + kType + "\\0", "a file, not a folder");
  tStatus status;
  EXPECT_EQ(DriverNames(kType, status), (std::vector<std::string>{"kelcan0", "kelcan1"}));
  EXPECT_EQ(status.code, 0);
}

TEST_F(DeviceInterfaceIteratorTest, RootWithGlobCharactersIsTakenLiterally) {
  // Set before the environment variable, which takes its value from root. Read as a pattern, this
  // name would match something like sys1x but not the folder itself, so an unescaped root would
  // find no device.
  root = dir.file("sys[1]*?");
  keltest::ScopedEnv env("KELVORN_SYSROOT", root);
  AddInterface("kelcan0", std::string(kType) + "\\0", "/dev/kel/can0");
  tStatus status;
  EXPECT_EQ(DriverNames(kType, status), std::vector<std::string>{"kelcan0"});
}

TEST_F(DeviceInterfaceIteratorTest, InterfacePathLengthLimit) {
  keltest::ScopedEnv env("KELVORN_SYSROOT", root);
  struct Case {
    size_t length;
    int64_t code;
  };
  // The buffer holds 256 bytes with the terminator: 255 characters just fit and 256 do not. An
  // empty file is no error and gives an empty path with a used count of 1.
  for (const Case c : {Case{255, 0}, Case{256, kelapalerr_bufferTooSmall}, Case{0, 0}}) {
    SCOPED_TRACE(c.length);
    const std::string content(c.length, 'p');
    AddInterface("kelcan0", std::string(kType) + "\\0", content);
    tStatus status;
    tDeviceInterfaceIterator it(kType, status);
    ASSERT_FALSE(it.isDone());
    tInterfacePath path;
    // A marker value: success has to replace it, while the failing case has to leave it at 99.
    path.used = 99;
    it.getInterfacePath(path, status);
    EXPECT_EQ(status.code, c.code);
    if (c.code == 0) {
      // The used count includes the terminator.
      EXPECT_EQ(path.used, c.length + 1);
      EXPECT_EQ(std::string(path.text), content);
    } else {
      EXPECT_EQ(path.used, 99u);
      EXPECT_STREQ(status.component, "kelvrnhm");
      EXPECT_STREQ(status.file, "linuxDevEnumHelper");
    }
  }
}

TEST_F(DeviceInterfaceIteratorTest, InterfacePathIsUsedUnchanged) {
  keltest::ScopedEnv env("KELVORN_SYSROOT", root);
  // The trailing newline has to survive, as the file's content is taken as it is and not trimmed.
  AddInterface("kelcan0", std::string(kType) + "\\0", "/dev/kel/can0\n");
  tStatus status;
  tDeviceInterfaceIterator it(kType, status);
  tInterfacePath path;
  it.getInterfacePath(path, status);
  EXPECT_EQ(std::string(path.text), "/dev/kel/can0\n");
}

TEST_F(DeviceInterfaceIteratorTest, MissingInterfacePathFile) {
  keltest::ScopedEnv env("KELVORN_SYSROOT", root);
  ::mkdir((root + "/proc").c_str(), 0755);
  // Another file makes the interface folder exist without its interfacePath. The device is
  // therefore still listed, and the error appears only when the path is read.
  keltest::writeFile(root + "/proc/driver/kel/kelcan0/deviceInterfaces/" + kType + "\\0/other", "");
  tStatus status;
  tDeviceInterfaceIterator it(kType, status);
  ASSERT_FALSE(it.isDone());
  tInterfacePath path;
  it.getInterfacePath(path, status);
  EXPECT_EQ(status.code, kelapalerr_resourceNotFound);
}

TEST_F(DeviceInterfaceIteratorTest, PropertiesAreRawBytesOfTheDeviceFolder) {
  keltest::ScopedEnv env("KELVORN_SYSROOT", root);
  const std::string device = AddInterface("kelcan0", std::string(kType) + "\\0", "/dev/kel/can0");
  const uint32_t busTag = 0x00C0FFEE;
  // The four bytes are written as they lie in memory, and the read below must give the same number
  // back without any text conversion.
  keltest::writeFile(device + "/busProperties/BusType", std::string(reinterpret_cast<const char*>(&busTag), 4));
  keltest::writeFile(device + "/deviceProperties/SerialNumber", std::string("\x01\x02\x03\x04\x05\x06", 6));

  tStatus status;
  tDeviceInterfaceIterator it(kType, status);
  uint32_t tag = 0;
  size_t size = 0;
  it.getBusProperty("BusType", &tag, sizeof tag, &size, status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(tag, busTag);
  EXPECT_EQ(size, 4u);

  struct Case {
    const char* name;
    // False passes a null buffer, which asks for the size only.
    bool buffer;
    size_t capacity;
    int64_t code;
    size_t size;
  };
  // When the buffer is missing or too small, the full size of 6 is still reported, so a caller can
  // ask first and allocate then. An unknown property reports 0.
  const Case cases[] = {
      {"SerialNumber", true, 6, 0, 6},                          // exact fit
      {"SerialNumber", false, 0, kelapalerr_bufferTooSmall, 6},  // size query
      {"SerialNumber", true, 5, kelapalerr_bufferTooSmall, 6},
      {"NoSuchProperty", true, 16, kelapalerr_resourceNotFound, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.capacity));
    // A new status for each row, since a failure left from the row before would suppress the next
    // read.
    tStatus s;
    unsigned char buffer[16] = {};
    size_t got = 0;
    it.getDeviceProperty(c.name, c.buffer ? buffer : nullptr, c.capacity, &got, s);
    EXPECT_EQ(s.code, c.code);
    EXPECT_EQ(got, c.size);
    if (c.code == 0) {
      EXPECT_EQ(std::memcmp(buffer, "\x01\x02\x03\x04\x05\x06", 6), 0);
    }
  }
}

TEST_F(DeviceInterfaceIteratorTest, FailedStatusReadsNothing) {
  keltest::ScopedEnv env("KELVORN_SYSROOT", root);
  const std::string device = AddInterface("kelcan0", std::string(kType) + "\\0", "/dev/kel/can0");
  keltest::writeFile(device + "/busProperties/BusType", "abcd");
  tStatus status;
  status.SetCode(-1, "test", "here", 1);
  tDeviceInterfaceIterator it(kType, status);
  // The device is found in spite of the failed status, so the reads below are held back by the
  // status and not by the end of the list.
  ASSERT_FALSE(it.isDone());
  char buffer[4] = {'x', 'x', 'x', 'x'};
  // Marker values again: both the size and the buffer must come back unchanged, and the status
  // must keep its first error.
  size_t size = 77;
  it.getBusProperty("BusType", buffer, sizeof buffer, &size, status);
  tInterfacePath path;
  it.getInterfacePath(path, status);
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(path.used, 0u);
  EXPECT_EQ(status.code, -1);
}

TEST_F(DeviceInterfaceIteratorTest, PropertyReadAfterTheEndHasNoFolder) {
  keltest::ScopedEnv env("KELVORN_SYSROOT", root);
  tStatus status;
  tDeviceInterfaceIterator it(kType, status);
  ASSERT_TRUE(it.isDone());
  size_t size = 0;
  // On a device this call would be a size query. Past the end there is no folder to look in, so
  // the answer is resourceNotFound, reported by the iterator itself.
  it.getBusProperty("BusType", nullptr, 0, &size, status);
  EXPECT_EQ(status.code, kelapalerr_resourceNotFound);
  EXPECT_STREQ(status.file, "tDeviceInterfaceIterator");
}

}  // namespace
