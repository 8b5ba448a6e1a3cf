/*
 * Tests how the registry turns driver entries into devices, keeps them in slots across scans, and
 * leads from a logical port number back to a device and port. The fixture creates boards as files
 * under a driver root; Rescan reads them, and the tests then compare slots, counts and pointers. A
 * slot's index stays valid while its board is present or open, and an emptied slot is used again.
 * Two tests replace the wait between property read attempts, which is shared state and has to be
 * reset before real timing is measured.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <set>
#include <string>

#include "hwmanager/core/apal/tDeviceInterfaceIterator.h"
#include "hwmanager/core/port/cDevPort.h"
#include "tests/hwmanager/hwmsupport/HwmTestSupport.h"

using namespace hwmtest;
using namespace kelvrnhm;

namespace {

class DeviceRegistry : public RegistryFixture {
 protected:
  std::string DeviceFolder(const std::string& board) { return system->DriverRoot() + "/" + board; }
  // Overwrites a property with the four raw bytes of the value in host byte order, not with text.
  void WriteWord(const std::string& board, const std::string& file, uint32_t value) {
    keltest::writeFile(DeviceFolder(board) + "/" + file, std::string(reinterpret_cast<const char*>(&value), 4));
  }
  // Logical numbers of every port of a device.
  std::vector<int32_t> Numbers(cDevice* device) {
    // GetPortStatus returns the logical number of the port, and a problem shows only in the
    // status, which is therefore checked for each port.
    std::vector<int32_t> numbers;
    for (uint32_t port = 0; port < device->GetPortCount(); ++port) {
      cEnsStatus status;
      numbers.push_back(device->GetPortStatus(static_cast<int32_t>(port), status));
      EXPECT_TRUE(status.IsEmpty()) << Hex(status);
    }
    return numbers;
  }
};

TEST_F(DeviceRegistry, ScanRegistersEveryBoardAndNumbersItsPorts) {
  AddBoard("can-a", kPxiCanLowSpeed);
  AddBoard("can-b", kPciCanHighSpeed, 2);
  AddBoard("lin-a", kPxiLin, 2, "lin");
  Rescan();
  ASSERT_EQ(registry->GetDeviceCount(), 3u);
  // A set drops duplicates, so the later comparison with {1, 2, 3, 4} also proves that no two
  // ports share a number, without depending on the order in which boards were scanned.
  std::set<int32_t> canNumbers;
  for (const char* name : {"can-a", "can-b"}) {
    cDevice* device = DeviceNamed(name);
    ASSERT_NE(device, nullptr) << name;
    EXPECT_EQ(device->GetPortCount(), 2u);
    EXPECT_EQ(device->GetRegistryIndex(), SlotOf(name));
    for (int32_t number : Numbers(device)) canNumbers.insert(number);
  }
  EXPECT_EQ(canNumbers, (std::set<int32_t>{1, 2, 3, 4}));
  const std::vector<int32_t> lin = Numbers(DeviceNamed("lin-a"));
  // LIN counts from 1 again, independently of the four CAN numbers.
  EXPECT_EQ(std::set<int32_t>(lin.begin(), lin.end()), (std::set<int32_t>{1, 2}));

  // Every logical number leads back to its device and port.
  for (const char* name : {"can-a", "can-b", "lin-a"}) {
    cDevice* device = DeviceNamed(name);
    // The protocol follows from the board name, which starts with "lin" only for the LIN board.
    const uint32_t protocol = std::string(name).rfind("lin", 0) == 0 ? kProtocolLin : kProtocolCan;
    const std::vector<int32_t> numbers = Numbers(device);
    for (size_t port = 0; port < numbers.size(); ++port) {
      int32_t deviceIndex = -1, portIndex = -1;
      cEnsStatus status;
      ASSERT_TRUE(registry->LookUpPort(protocol, static_cast<uint32_t>(numbers[port]), &deviceIndex, &portIndex,
                                       status))
          << Hex(status);
      EXPECT_EQ(deviceIndex, SlotOf(name));
      EXPECT_EQ(portIndex, static_cast<int32_t>(port));
    }
  }
  cEnsStatus status;
  int32_t deviceIndex = -1, portIndex = -1;
  // Four CAN ports exist, so 5 is the first number that leads nowhere.
  EXPECT_FALSE(registry->LookUpPort(kProtocolCan, 5, &deviceIndex, &portIndex, status));
  EXPECT_EQ(status.GetCode(), kelvornErrInterfaceNotFound);
}

TEST_F(DeviceRegistry, ARescanKeepsAKnownBoardInItsSlot) {
  AddBoard("can-a", kPxiCanLowSpeed);
  AddBoard("can-b", kPxiCanLowSpeed);
  Rescan();
  cDevice* first = DeviceNamed("can-a");
  const int32_t slot = SlotOf("can-a");
  const int32_t refresh = registry->GetRefreshNumber();
  Rescan();
  EXPECT_EQ(registry->GetRefreshNumber(), refresh + 1);
  // The same pointer, not just an equal device: callers that hold it across a rescan can go on
  // using it.
  EXPECT_EQ(DeviceNamed("can-a"), first);
  EXPECT_EQ(SlotOf("can-a"), slot);
  // The device takes over the registry's new refresh number, which marks it as seen in the latest
  // scan.
  EXPECT_EQ(first->GetRefreshNumber(), static_cast<uint32_t>(refresh + 1));
  EXPECT_EQ(registry->GetDeviceCount(), 2u);
}

TEST_F(DeviceRegistry, ABoardRemovedWhileOpenKeepsItsSlotUntilClosed) {
  AddBoard("can-a", kPxiCanLowSpeed);
  AddBoard("can-b", kPxiCanLowSpeed);
  Rescan();
  const int32_t slot = SlotOf("can-a");
  // Noted before the removal, because the lookup below needs a number that was valid once.
  const std::vector<int32_t> numbers = Numbers(DeviceNamed("can-a"));
  cEnsStatus status;
  cDevice* device = nullptr;
  // This open is what keeps the device object alive through the rescan after its board is gone.
  ASSERT_TRUE(registry->OpenDevice(slot, &device, status, true)) << Hex(status);
  EXPECT_EQ(registry->GetOpenCount(), 1);

  std::string error;
  ASSERT_TRUE(system->RemoveBoard("can-a", error)) << error;
  Rescan();
  EXPECT_EQ(registry->GetDevice(slot), device);
  // Its ports are not found any more, and the device cannot be opened again.
  int32_t deviceIndex = -1, portIndex = -1;
  cEnsStatus lookup;
  EXPECT_FALSE(registry->LookUpPort(kProtocolCan, static_cast<uint32_t>(numbers[0]), &deviceIndex, &portIndex,
                                    lookup));
  EXPECT_EQ(lookup.GetCode(), kelvornErrInterfaceNotFound);
  cEnsStatus reopen;
  EXPECT_FALSE(registry->OpenDevice(slot, nullptr, reopen, false));
  EXPECT_EQ(reopen.GetCode(), kelvornErrInterfaceNotFound);

  registry->CloseDevice(slot, status);
  EXPECT_EQ(registry->GetOpenCount(), 0);
  // Closing alone does not empty the slot; the next scan drops the device that is neither present
  // nor open.
  Rescan();
  EXPECT_EQ(registry->GetDevice(slot), nullptr);
  // The empty slot still counts, and the next new board takes it.
  EXPECT_EQ(registry->GetDeviceCount(), 2u);
  AddBoard("can-c", kPxiCanLowSpeed);
  Rescan();
  EXPECT_EQ(SlotOf("can-c"), slot);
  EXPECT_EQ(registry->GetDeviceCount(), 2u);
}

TEST_F(DeviceRegistry, SameSerialNumberUnderTwoDriverNamesGetsTwoSlots) {
  // Both boards report serial number 0x5000, so the serial number alone cannot identify a board;
  // the driver name has to count as well.
  AddBoard("twin-a", kPxiCanLowSpeed, 2, "can", "pci", 0x5000);
  AddBoard("twin-b", kPxiCanLowSpeed, 2, "can", "pci", 0x5000);
  Rescan();
  EXPECT_EQ(registry->GetDeviceCount(), 2u);
  // SlotOf gives -1 for a board that is not registered, so two missing boards would otherwise look
  // like equal slots.
  EXPECT_NE(SlotOf("twin-a"), -1);
  EXPECT_NE(SlotOf("twin-b"), -1);
  EXPECT_NE(SlotOf("twin-a"), SlotOf("twin-b"));
}

TEST_F(DeviceRegistry, BusTagsChooseTheDeviceKind) {
  AddBoard("usb", kUsbCan, 1, "can", "usb");
  AddBoard("odd", kPxiCanLowSpeed, 1);
  // A tag that matches no known bus. The board is still registered, with its bus type reported as
  // unknown.
  WriteWord("odd", "busProperties/busType", 0x12345678);
  Rescan();
  struct tCase {
    const char* name;
    uint32_t busType;
  };
  for (const tCase& c : {tCase{"usb", kBusTypeUsb}, tCase{"odd", kBusTypeUnknown}}) {
    cDevice* device = DeviceNamed(c.name);
    ASSERT_NE(device, nullptr) << c.name;
    // The 99 shows whether the property call really wrote a value.
    uint32_t value = 99, size = 0;
    cEnsStatus status;
    device->GetDeviceProperty(0, kPropBusType, 4, &value, &size, status);
    EXPECT_EQ(value, c.busType) << c.name;
    EXPECT_EQ(device->GetBusType(), c.busType);
  }
}

TEST_F(DeviceRegistry, ABoardWithTooManyPortsGetsNoPortsAndAnError) {
  AddBoard("big", kPxiCanLowSpeed, 2);
  // The board is created with two ports, then its count is raised to 7, more than a device
  // accepts. The device is still registered and keeps the error in its own status.
  WriteWord("big", "deviceProperties/NumPorts", 7);
  Rescan();
  cDevice* device = DeviceNamed("big");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetPortCount(), 0u);
  EXPECT_EQ(device->GetStatus().GetCode(), cEnsStatus::kInternalErrorCode);
  EXPECT_EQ(device->GetPort(0), nullptr);
}

TEST_F(DeviceRegistry, AWordFileNotWrittenYetIsReadOnceWrittenOrFails) {
  AddBoard("half", kPxiCanLowSpeed, 2);
  // The driver made the file and has not written the word yet.
  const std::string ports = DeviceFolder("half") + "/deviceProperties/NumPorts";
  // The wait functions passed below capture nothing, so the paths and counters they need are
  // static.
  static std::string s_ports, s_word;
  static int s_waits;
  s_ports = ports;
  // Saved before the file is emptied, so that the wait function can put the original word back.
  s_word = keltest::readFile(ports);
  nKELAPAL000::tStatus platform;
  nKELAPAL000::tDeviceInterfaceIterator entry(kelvrnhm::kCanLinInterfaceName, platform);
  ASSERT_FALSE(entry.isDone());

  // Written between the first and the second attempt: read.
  keltest::writeFile(ports, "");
  s_waits = 0;
  cDeviceScan::SetRetryWait([] {
    // Writes only on the first wait. A final count of 1 then means that the first attempt failed
    // and the second succeeded.
    if (s_waits++ == 0) keltest::writeFile(s_ports, s_word);
  });
  uint32_t value = 0;
  cEnsStatus status;
  cDeviceScan::queryHelper(entry, cDeviceScan::tPropertyFolder::kDevice, "NumPorts", &value, 4, status);
  // Removes the replacement wait so that later reads do not run it.
  cDeviceScan::SetRetryWait(nullptr);
  EXPECT_EQ(s_waits, 1);
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);
  EXPECT_EQ(value, 2u);

  // Still empty after the window: the device keeps the failure, not 0 ports.
  keltest::writeFile(ports, "");
  cEnsStatus producer;
  // Called directly, without registering the result, so the test owns the device and deletes it
  // below.
  cDevice* device = registry->deviceProducer(entry, producer);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetStatus().GetCode(), kelapalerr_resourceNotFound);
  delete device;
}

TEST_F(DeviceRegistry, PropertyReadsWaitBrieflyForAMissingFile) {
  AddBoard("slow", kPxiCanLowSpeed, 1);
  const std::string serial = DeviceFolder("slow") + "/deviceProperties/SerialNum";
  const std::string prepared = serial + ".new";
  // The complete file is prepared under another name; renaming it makes it appear at once with its
  // content, so this test meets a missing file and never an empty one.
  keltest::writeFile(prepared, keltest::readFile(serial));
  ASSERT_EQ(::unlink(serial.c_str()), 0);
  nKELAPAL000::tStatus platform;
  nKELAPAL000::tDeviceInterfaceIterator entry(kelvrnhm::kCanLinInterfaceName, platform);
  ASSERT_FALSE(entry.isDone());

  // Put in place between the first and the second attempt: read.
  static std::string s_prepared, s_serial;
  static int s_waits;
  s_prepared = prepared;
  s_serial = serial;
  s_waits = 0;
  cDeviceScan::SetRetryWait([] {
    if (s_waits++ == 0) ::rename(s_prepared.c_str(), s_serial.c_str());
  });
  uint32_t value = 0;
  cEnsStatus status;
  cDeviceScan::queryHelper(entry, cDeviceScan::tPropertyFolder::kDevice, "SerialNum", &value, 4, status);
  cDeviceScan::SetRetryWait(nullptr);
  EXPECT_EQ(s_waits, 1);
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);
  // The variable started at 0, so any other value must have come from the file.
  EXPECT_NE(value, 0u);

  // Still missing after the window: the platform code, after about 10 ms;
  // the device made from the entry keeps the failure.
  ASSERT_EQ(::unlink(serial.c_str()), 0);
  // The replacement wait is off, so this measures the real one. A steady clock is not affected by
  // changes to the system time.
  const auto missingStart = std::chrono::steady_clock::now();
  cEnsStatus missing;
  cDeviceScan::queryHelper(entry, cDeviceScan::tPropertyFolder::kDevice, "SerialNum", &value, 4, missing);
  const auto waited = std::chrono::steady_clock::now() - missingStart;
  EXPECT_EQ(missing.GetCode(), kelapalerr_resourceNotFound);
  EXPECT_EQ(missing.GetKind(), cEnsStatus::kKindSystemService);
  EXPECT_EQ(missing.GetFileId(), kFileIdPropertyRetry);
  EXPECT_GE(waited, std::chrono::milliseconds(10));
  // Generous on purpose: it catches a retry that does not end without failing on a slow machine.
  EXPECT_LT(waited, std::chrono::seconds(2));

  cEnsStatus producer;
  cDevice* device = registry->deviceProducer(entry, producer);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetStatus().GetCode(), kelapalerr_resourceNotFound);
  // A PCI-family device also hands its failure to the caller.
  EXPECT_EQ(producer.GetCode(), kelapalerr_resourceNotFound);
  // Not registered, so nothing else frees it.
  delete device;
}

TEST_F(DeviceRegistry, OpenAndCloseChecks) {
  AddBoard("can-a", kPxiCanLowSpeed);
  Rescan();
  struct tCase {
    int32_t index;
  };
  // With one board only index 0 is valid. The values cover a negative index, the first one past
  // the end and one far beyond.
  for (int32_t index : {-1, 1, 100}) {
    cEnsStatus status;
    EXPECT_FALSE(registry->OpenDevice(index, nullptr, status, true));
    EXPECT_EQ(status.GetCode(), cEnsStatus::kInternalErrorCode);
    cEnsStatus closeStatus;
    registry->CloseDevice(index, closeStatus);
    EXPECT_EQ(closeStatus.GetCode(), cEnsStatus::kInternalErrorCode);
  }
  // Closing more often than opened never takes the count below 0.
  cEnsStatus status;
  // The device was never opened, so both calls are surplus, and neither the registry's nor the
  // device's own count may go below 0.
  registry->CloseDevice(0, status);
  registry->CloseDevice(0, status);
  EXPECT_EQ(registry->GetOpenCount(), 0);
  EXPECT_EQ(registry->GetDevice(0)->GetOpenCount(), 0);
}

TEST_F(DeviceRegistry, ANullDeviceIsAnInternalErrorAndTakesNoSlot) {
  AddBoard("can-a", kPxiCanLowSpeed);
  Rescan();
  cEnsStatus status;
  // The current refresh number is passed, so the null device is the only thing wrong with the
  // call.
  registry->RegisterDevice(nullptr, static_cast<uint32_t>(registry->GetRefreshNumber()), status);
  EXPECT_EQ(status.GetCode(), cEnsStatus::kInternalErrorCode);
  EXPECT_EQ(status.GetComponent(), kComponent);
  EXPECT_EQ(status.GetFileId(), kFileIdRegistry);
  EXPECT_EQ(registry->GetDeviceCount(), 1u);
  // The board found by the scan still sits in slot 0, untouched by the refused registration.
  EXPECT_EQ(DeviceNamed("can-a"), registry->GetDevice(0));
}

TEST_F(DeviceRegistry, ARescanFindsABoardAddedLater) {
  WriteStandardImages();
  // Scans before the board exists, so the registry starts without it.
  Rescan();
  AddBoard("late", kPxiCanLowSpeed);
  // The store does not know the board's ports before the rescan.
  cDevPort* port = nullptr;
  cEnsStatus status;
  // The false after the module name means no rescan, so the new board stays unknown and the port
  // pointer stays null.
  EXPECT_FALSE(registry->AcquireDevPortIF(kProtocolCan, 1, 1, imageFolder.c_str(), kConfigModule, false, &port,
                                          status));
  EXPECT_EQ(status.GetCode(), kelvornErrInterfaceNotFound);
  EXPECT_EQ(port, nullptr);
  EXPECT_EQ(registry->GetConfigLink().GetUseCount(), 1);  // the failed acquire gave its use back

  cEnsStatus rescanned;
  // The same request with the rescan allowed: the board is found, its ports get their numbers, and
  // number 1 resolves.
  ASSERT_TRUE(registry->AcquireDevPortIF(kProtocolCan, 1, 1, imageFolder.c_str(), kConfigModule, true, &port,
                                         rescanned))
      << Hex(rescanned);
  ASSERT_NE(port, nullptr);
  // One more use than before, held by the acquired port until it is released.
  EXPECT_EQ(registry->GetConfigLink().GetUseCount(), 2);
  EXPECT_EQ(port->GetDeviceIndex(), SlotOf("late"));
  // Gives back both things the acquire took: the use of the configuration link and the open
  // device.
  registry->ReleaseDevPortIF(port, rescanned);
  EXPECT_TRUE(rescanned.IsEmpty()) << Hex(rescanned);
  EXPECT_EQ(registry->GetConfigLink().GetUseCount(), 1);
  EXPECT_EQ(registry->GetOpenCount(), 0);
}

}  // namespace
