/*
 * Reads device properties by port and id, and checks where each answer comes from: the fields
 * filled at the scan, the board catalogue, or the opened device itself. Tests set up a simulated
 * board, change its values behind the device object's back and then read, which tells live answers
 * from stored ones. Other tests cover configurable ports, register and packet access, and the
 * counts of opens and loaded port applications. Changes to a board's identity have to be made
 * before the rescan, while device values can change after opening.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/hwmanager/device/DeviceTestSupport.h"

using namespace hwmtest;
using namespace kelvrnhm;

namespace {

class DeviceProperties : public DeviceFixture {};

TEST_F(DeviceProperties, WordsFromFieldsCatalogueAndDevice) {
  cDevice* device = OpenBoard("pxi-can", kPxiCanLowSpeed, 2);
  ASSERT_NE(device, nullptr);
  // Written after the board was opened, so the expected 0x1234 can only come from a read of the
  // device.
  SetValue("pxi-can", "fpga-version", -1, 0x1234);
  struct tCase {
    int32_t port;
    uint32_t id;
    uint32_t expected;
  };
  // Device-wide properties are asked on port 0. Bus type and bus kind are separate answers: this
  // board is PCI by type but PXI by kind.
  const tCase cases[] = {
      {0, kPropSerialNumber, boardInfo.serialNumber},
      {0, kPropHardwareId, kPxiCanLowSpeed},
      {0, kPropHardwareRevision, 1},
      {0, kPropBusType, kBusTypePci},
      {0, kPropBusKind, kBusKindPxi},
      {0, kPropModelNumber, 8461},
      {0, kPropPortsWithTransceiver, 2},  // fixed transceiver: id 13
      {0, kPropPciBus, 1},
      {0, kPropFpgaState, kFpgaStateReady},  // read from the device
      {0, kPropFpgaVersion, 0x1234},
      {1, kPropPortProtocol, kProtocolCan},
      {1, kPropTransceiverId, 13},
      {1, kPropDongleId, 4},
  };
  for (const tCase& c : cases) {
    cEnsStatus status;
    EXPECT_EQ(Word(device, c.port, c.id, status), c.expected) << std::hex << c.id;
    EXPECT_TRUE(status.IsEmpty()) << std::hex << c.id << " " << Hex(status);
  }
}

TEST_F(DeviceProperties, Refusals) {
  cDevice* device = OpenBoard("pxi-can", kPxiCanLowSpeed, 2);
  ASSERT_NE(device, nullptr);
  struct tCase {
    int32_t port;
    uint32_t id;
    int32_t code;
    uint32_t fileId;
  };
  // The board has ports 0 and 1, so index 2 is the first one out of range. The transceiver
  // attributes are refused even on valid ports, because this board's transceivers are fixed.
  const tCase cases[] = {
      {2, kPropPortState, cEnsStatus::kInternalErrorCode, kFileIdDevice},   // port = port count
      {2, kPropPortProtocol, cEnsStatus::kInternalErrorCode, kFileIdDevice},
      {0, 0xE50001, cEnsStatus::kInternalErrorCode, kFileIdDevice},          // neither device nor port class
      {0, kPropStartTriggerTerminal, kelvornErrHwPropertyRefused, kFileIdDevice},
      {0, kPropTransceiverAttrFirst, kelvornErrHwNoTransceiverSupport, kFileIdDevice},
      {1, kPropTransceiverAttrLast, kelvornErrHwNoTransceiverSupport, kFileIdDevice},
  };
  for (const tCase& c : cases) {
    cEnsStatus status;
    Word(device, c.port, c.id, status);
    EXPECT_EQ(status.GetCode(), c.code) << std::hex << c.id << " " << Hex(status);
    EXPECT_EQ(status.GetFileId(), c.fileId) << std::hex << c.id;
  }
  // A 4-byte value needs 4 bytes.
  uint16_t small = 0;
  uint32_t size = 0;
  cEnsStatus status;
  // The serial number takes 4 bytes and the buffer has 2; the read fails instead of returning a
  // cut value.
  device->GetDeviceProperty(0, kPropSerialNumber, sizeof small, &small, &size, status);
  EXPECT_EQ(status.GetCode(), cEnsStatus::kInternalErrorCode);
}

TEST_F(DeviceProperties, Texts) {
  cDevice* device = OpenBoard("pxi-can", kPxiCanLowSpeed, 1);
  ASSERT_NE(device, nullptr);
  struct tCase {
    uint32_t id;
    std::string expected;
  };
  const tCase cases[] = {
      {kPropDeviceName, "pxi-can"},
      {kPropCcaRevision, "A01"},
      {kPropModelName, "KEL PXI-8461 CAN/LS"},
  };
  for (const tCase& c : cases) {
    char text[64];
    uint32_t size = 0;
    cEnsStatus status;
    device->GetDeviceProperty(0, c.id, sizeof text, text, &size, status);
    EXPECT_TRUE(status.IsEmpty()) << Hex(status);
    EXPECT_EQ(text, c.expected);
    // The size includes the terminator, so "A01" reports 4.
    EXPECT_EQ(size, c.expected.size() + 1);
  }
  // A buffer exactly as long as the text has no room for the terminator.
  char exact[7];
  uint32_t size = 0;
  cEnsStatus status;
  device->GetDeviceProperty(0, kPropDeviceName, sizeof exact, exact, &size, status);
  EXPECT_EQ(status.GetCode(), cEnsStatus::kInternalErrorCode);
  EXPECT_EQ(size, 8u);
  // Without a PXI chassis library a PXI board has no chassis name.
  char chassis[8] = "xxxxxxx";
  cEnsStatus chassisStatus;
  device->GetDeviceProperty(0, kPropChassisName, sizeof chassis, chassis, &size, chassisStatus);
  EXPECT_TRUE(chassisStatus.IsEmpty()) << Hex(chassisStatus);
  EXPECT_STREQ(chassis, "");
  EXPECT_EQ(size, 1u);
}

TEST_F(DeviceProperties, PropertiesReadFromTheDeviceNeedItOpen) {
  AddBoard("pxi-can", kPxiCanLowSpeed, 1);
  // The rescan creates the device object without opening it, which is the state this test needs.
  Rescan();
  cDevice* device = DeviceNamed("pxi-can");
  ASSERT_NE(device, nullptr);
  cEnsStatus status;
  Word(device, 0, kPropFpgaState, status);
  EXPECT_EQ(status.GetCode(), kelvornErrHwDeviceNotOpen);
  // Answers from the device's own fields do not.
  cEnsStatus fields;
  EXPECT_EQ(Word(device, 0, kPropHardwareId, fields), kPxiCanLowSpeed);
  EXPECT_TRUE(fields.IsEmpty());
}

TEST_F(DeviceProperties, TransceiversOfAConfigurableBoard) {
  cDevice* device = OpenBoard("pxie", kPxieBoard, 3);
  ASSERT_NE(device, nullptr);
  // The upper 16 bits hold the dongle and the lower 16 the transceiver id: 0x40006 splits into
  // dongle 4 and id 6.
  SetValue("pxie", "transceiver", 0, 0x40006);  // dongle 4, LIN transceiver
  SetValue("pxie", "transceiver", 1, 0x40002);  // dongle 4, CAN transceiver
  SetValue("pxie", "transceiver", 2, 0x3000E);  // dongle 3, nothing plugged
  Modify("pxie", [](kelsim::tBoardState& s) { s.ports[0].transceiverAttr[0] = 0x55; });
  struct tCase {
    int32_t port;
    uint32_t id;
    uint32_t expected;
    int32_t code;
  };
  const tCase cases[] = {
      {0, kPropTransceiverId, 6, 0},
      {0, kPropDongleId, 4, 0},
      {0, kPropPortProtocol, kProtocolLin, 0},
      {1, kPropPortProtocol, kProtocolCan, 0},
      {2, kPropTransceiverId, kNoTransceiverId, 0},
      {2, kPropPortProtocol, kProtocolNone, 0},
      {0, kPropTransceiverAttrFirst, 0x55, 0},
      {2, kPropTransceiverAttrFirst, 0, kelvornErrHwPortNotReady},
  };
  for (const tCase& c : cases) {
    cEnsStatus status;
    const uint32_t value = Word(device, c.port, c.id, status);
    EXPECT_EQ(status.GetCode(), c.code) << c.port << " " << std::hex << c.id;
    // A refused read promises no value, so only the code is compared in that case.
    if (c.code == 0) {
      EXPECT_EQ(value, c.expected) << c.port << " " << std::hex << c.id;
    }
  }
  // Ports with a transceiver, in order: 0 and 1.
  EXPECT_EQ(device->CountPortsWithTransceiver(false), 2u);
  // With true, port 2 is counted as well, although nothing is plugged into it.
  EXPECT_EQ(device->CountPortsWithTransceiver(true), 3u);
  // Dongle 3 on port 2: the device state refuses.
  cEnsStatus state;
  // One port that is not ready is enough to refuse the state of the whole device, even though
  // ports 0 and 1 are fine.
  Word(device, 0, kPropDeviceState, state);
  EXPECT_EQ(state.GetCode(), kelvornErrHwPortNotReady);
}

TEST_F(DeviceProperties, DeviceStateOfExpressBoardsChecksTheFpgaVersion) {
  cDevice* device = OpenBoard("pcie", kPcieBoard, 1);
  ASSERT_NE(device, nullptr);
  // Dongle 4 with a CAN transceiver gets the port past the readiness check, so the result depends
  // on the FPGA version.
  SetValue("pcie", "transceiver", 0, 0x40001);
  SetValue("pcie", "device-state", -1, 0x77);
  tImageParams params;
  params.imageVersion = 0x900;
  // The version in the board's own image file is compared with the one the device reports: 0x900
  // against 0x900 passes the state 0x77 through, while 0x901 is a mismatch.
  WriteImage("ensPcie8512_4PortFpga.enb", params);
  SetValue("pcie", "fpga-version", -1, 0x900);
  cEnsStatus status;
  EXPECT_EQ(Word(device, 0, kPropDeviceState, status), 0x77u);
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);
  SetValue("pcie", "fpga-version", -1, 0x901);
  cEnsStatus mismatch;
  Word(device, 0, kPropDeviceState, mismatch);
  EXPECT_EQ(mismatch.GetCode(), kelvornErrHwFpgaVersionMismatch);
  // A PCI Express board is not looked up in a PXI chassis: its slot is the
  // driver's "SlotNum".
  cEnsStatus slot;
  // Word returns an unsigned value, so the cast is needed to compare it with -1.
  EXPECT_EQ(static_cast<int32_t>(Word(device, 0, kPropSlotNumber, slot)), -1);
  EXPECT_TRUE(slot.IsEmpty());
}

TEST_F(DeviceProperties, ASubsystemIdMarkerSelectsTheCatalogueRowBySubsystemId) {
  AddBoard("marked", kPxiCanLowSpeed, 1);
  const std::string bus = system->DriverRoot() + "/marked/busProperties/";
  const uint32_t marker = 50372, subsystem = kPcieBoard;
  // Both ids are stored as 4 raw bytes in the machine's byte order. They must be replaced before
  // the rescan, which is when the device takes its identity.
  keltest::writeFile(bus + "pciDeviceID", std::string(reinterpret_cast<const char*>(&marker), 4));
  keltest::writeFile(bus + "pciSubsystemID", std::string(reinterpret_cast<const char*>(&subsystem), 4));
  Rescan();
  cDevice* device = DeviceNamed("marked");
  ASSERT_NE(device, nullptr);
  // The board was added with another hardware id, so this answer shows that the subsystem id has
  // taken its place.
  EXPECT_EQ(device->GetHardwareId(), kPcieBoard);
  cEnsStatus status;
  EXPECT_EQ(Word(device, 0, kPropBusKind, status), kBusKindPciExpress);
}

TEST_F(DeviceProperties, RegistersAndPacketsPassThroughToTheDevice) {
  cDevice* device = OpenBoard("pxi-can", kPxiCanLowSpeed, 1);
  ASSERT_NE(device, nullptr);
  cEnsStatus status;
  device->WriteRegister(3, 4, 0xCAFE, status);
  uint32_t value = 0;
  device->ReadRegister(3, 4, &value, status);
  EXPECT_EQ(value, 0xCAFEu);
  // 124 bytes is the longest packet accepted; the loop below shows that 125 is refused.
  const uint8_t data[124] = {1, 2, 3};
  device->WritePacket(1, 2, 3, 4, sizeof data, data, status);
  EXPECT_TRUE(status.IsEmpty()) << Hex(status);
  // One register write, one register read and one packet make three actions on the device.
  EXPECT_EQ(State("pxi-can").counters.actions, 3u);
  for (auto [length, pointer] : {std::pair<uint32_t, const void*>{125, data}, {4, nullptr}}) {
    cEnsStatus refused;
    device->WritePacket(1, 2, 3, 4, length, pointer, refused);
    EXPECT_EQ(refused.GetCode(), cEnsStatus::kInternalErrorCode);
  }
  // The count is still 3, so the bad length and the null data were refused before anything reached
  // the device.
  EXPECT_EQ(State("pxi-can").counters.actions, 3u);
}

TEST_F(DeviceProperties, AFailedOpenIsRefusedLiveButCountedForTheSystemView) {
  AddBoard("gone", kPxiCanLowSpeed, 1);
  Rescan();
  kelsim::tBoardInfo info;
  std::string error;
  ASSERT_TRUE(system->FindBoard("gone", info, error));
  // Removing the node after the scan leaves a device object whose board can no longer be opened.
  ASSERT_EQ(::unlink(info.nodePath.c_str()), 0);
  cDevice* device = DeviceNamed("gone");
  ASSERT_NE(device, nullptr);
  cEnsStatus live;
  // A live open that fails is not counted, so it needs no Close.
  EXPECT_FALSE(device->Open(true, live));
  EXPECT_TRUE(live.IsFatal());
  EXPECT_EQ(device->GetOpenCount(), 0);
  cEnsStatus plain;
  // A plain open returns true and is counted even though its status is fatal. The caller must read
  // the status to learn that the device is not usable, and still owes a Close.
  EXPECT_TRUE(device->Open(false, plain));
  EXPECT_TRUE(plain.IsFatal());
  EXPECT_EQ(device->GetOpenCount(), 1);
  EXPECT_FALSE(device->IsInitialized());
  cEnsStatus liveAgain;
  // An earlier counted open does not help a live one: it is refused again and the count stays at
  // 1.
  EXPECT_FALSE(device->Open(true, liveAgain));
  EXPECT_EQ(device->GetOpenCount(), 1);
  cEnsStatus read;
  Word(device, 0, kPropFpgaState, read);
  EXPECT_EQ(read.GetCode(), kelvornErrHwDeviceNotOpen);
  // Close takes back the plain open, even though the device was never initialized.
  device->Close();
  EXPECT_EQ(device->GetOpenCount(), 0);
}

TEST_F(DeviceProperties, PortApplicationsRunWhileAnyPortUsesThem) {
  cDevice* device = OpenBoard("pxi-can", kPxiCanLowSpeed, 2);
  ASSERT_NE(device, nullptr);
  cEnsStatus status;
  ASSERT_TRUE(device->LoadApplication(0, 1, status)) << Hex(status);
  ASSERT_TRUE(device->LoadApplication(1, 1, status)) << Hex(status);
  EXPECT_EQ(device->GetApplicationCount(), 2);
  // Two ports are loaded but the device application was requested once; the second port shares it.
  EXPECT_EQ(State("pxi-can").values.applicationRequests, 1u);  // the device application once
  // Clearing port 0 closes only that port's application and leaves port 1 running, taking the
  // count from 2 to 1.
  device->ClearApplication(device->GetPort(0), status);
  EXPECT_EQ(device->GetApplicationCount(), 1);
  EXPECT_EQ(State("pxi-can").ports[0].applicationOpen, 0u);
  EXPECT_EQ(State("pxi-can").ports[1].applicationOpen, 1u);
  device->ClearApplication(device->GetPort(1), status);
  EXPECT_EQ(device->GetApplicationCount(), 0);
  EXPECT_EQ(State("pxi-can").ports[1].applicationOpen, 0u);
  // Clearing more does nothing; a null port is refused.
  device->UnloadApplication(0);
  // The count stops at 0 and does not go negative, so a surplus unload cannot upset a later load.
  EXPECT_EQ(device->GetApplicationCount(), 0);
  device->ClearApplication(nullptr, status);
  EXPECT_EQ(status.GetCode(), cEnsStatus::kInternalErrorCode);
}

}  // namespace
