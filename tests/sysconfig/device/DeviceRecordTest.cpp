// Device records read through the real public API from simulated boards.
#include <gtest/gtest.h>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornDeviceModels.h"
#include "kelvornStatus.h"
#include "sysconfig/device/cVornDevice.h"
#include "tests/sysconfig/device/DeviceBoards.h"

namespace sysconfigtest {
namespace {

using kelvornsae::cVornDevice;

class DeviceRecord : public DeviceBoardFixture {
protected:
    // The constructor does the reading, so board values and aliases must be in place before this
    // call. Records made here share session_, which is where their alias comes from.
    std::unique_ptr<cVornDevice> Record(const std::string& board, uint32_t generation = 1) {
        return std::make_unique<cVornDevice>(Device(board), generation, session_);
    }
    static std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }
    static std::wstring SerialText(uint32_t serial) {
        wchar_t text[16];
        std::swprintf(text, 16, L"%08X", serial);
        return text;
    }
};

struct tRecordCase {
    const char* board;
    int32_t status;  // of the record
    uint32_t modelNumber;
    uint32_t formFactor;
    int32_t busType;
    uint32_t portCount;
    uint32_t productNumber;
    const wchar_t* modelName;
    const wchar_t* hardwareRevision;
    bool firmwareUpdatable;
    const wchar_t* firmwareAvailable;
    // In the table below, the PXI Express and PCI Express rows alone expect values from 0 up; the
    // other form factors expect -1 in all four.
    int32_t links[4];  // width actual and maximum, speed actual and maximum
};

// The alternate board's row shows that a failed read does not empty the record: it carries an
// error status, yet its model, names, revision and port count are expected in full.
TEST_F(DeviceRecord, ReadsEveryBoardFieldByField) {
    using namespace kelvornsae;
    const tRecordCase cases[] = {
        {kAeBoard, 0, kelvornModelLinkReportingA, kFormFactorPxiExpress, 1, 2, 785261, L"KEL PXIe-785261", L"B2",
         false, L"", {2, 4, 1, 2}},
        {kPxiCanBoard, 0, 0x1101, kFormFactorPxi, 1, 2, 8461, L"KEL PXI-8461", L"B2", false, L"", {-1, -1, -1, -1}},
        {kUsbLinBoard, 0, 0x1116, kFormFactorUsb, 2, 2, 8492, L"KEL USB-8492", L"B2", false, L"", {-1, -1, -1, -1}},
        {kIntegratedBoard, 0, kelvornModelIntegratedB, kFormFactorOther, 1, 2, 9880, L"KEL-VORN Integrated Device",
         L"", true, L"70001", {-1, -1, -1, -1}},
        {kPcieBoard, 0, 0x1205, kFormFactorPciExpress, 1, 2, 8512, L"KEL PCIe-8512", L"B2", true, L"70001",
         {1, 1, 0, 0}},
        // The hardware manager has no FPGA image of this model to report.
        {kAlternateBoard, kelvornErrModuleNotLoadable, kelvornModelAlternateRevision, kFormFactorPxiExpress, 1, 1,
         785353, L"KEL PXIe-785353", L"Q7", true, L"", {1, 1, 0, 0}},
    };
    for (const tRecordCase& c : cases) {
        SCOPED_TRACE(c.board);
        const auto record = Record(c.board, 7);
        const uint32_t serial = SerialOf(c.board);
        EXPECT_EQ(record->RecordStatus().GetCode(), c.status) << std::hex << record->RecordStatus().GetCode();
        EXPECT_EQ(record->PropertiesRead(), c.status == 0);
        EXPECT_EQ(record->SerialNumber(), serial);
        EXPECT_EQ(record->SerialText(), SerialText(serial));
        EXPECT_EQ(record->ModelNumber(), c.modelNumber);
        EXPECT_EQ(record->FormFactor(), c.formFactor);
        EXPECT_EQ(record->BusType(), c.busType);
        EXPECT_EQ(record->PortCount(), c.portCount);
        EXPECT_EQ(record->ProductNumber(), c.productNumber);
        EXPECT_EQ(record->ModelName(), c.modelName);
        EXPECT_EQ(record->ItemName(), std::wstring(c.modelName) + L"(SerialNumber" + SerialText(serial) + L")");
        EXPECT_EQ(record->HardwareRevision(), c.hardwareRevision);
        EXPECT_EQ(record->IsFirmwareUpdatable(), c.firmwareUpdatable);
        EXPECT_EQ(record->FirmwareAvailableVersion(), c.firmwareAvailable);
        EXPECT_EQ(record->LinkWidthActual(), c.links[0]);
        EXPECT_EQ(record->LinkWidthMaximum(), c.links[1]);
        EXPECT_EQ(record->LinkSpeedActual(), c.links[2]);
        EXPECT_EQ(record->LinkSpeedMaximum(), c.links[3]);
        EXPECT_EQ(record->SlotNumber(), -1);
        EXPECT_EQ(record->Generation(), 7u);
        EXPECT_EQ(record->FirmwareState(), kFirmwareStateIdle);
        // Tells that the probe has run, not that it found a sensor, so it is expected of the
        // record with the error status as well.
        EXPECT_TRUE(record->TemperatureProbed());
        // Ports are indexed from 0 but named from 1, so Port(0) ends in _Port1.
        for (uint32_t i = 0; i < record->PortCount(); ++i)
            EXPECT_EQ(record->Port(i).itemName, record->ItemName() + L"_Port" + std::to_wstring(i + 1));
        if (c.status == 0) {
            EXPECT_FALSE(record->IsFirmwareBusy());
        } else {
            // A record whose read failed refuses the firmware operations and refreshes.
            EXPECT_THROW(record->IsFirmwareBusy(), nZOVURA000::cExceptionBase);
            kelvornsae::tItemNameList changed;
            EXPECT_THROW(record->Update(Device(c.board), 8, changed), nZOVURA000::cExceptionBase);
        }
    }
}

TEST_F(DeviceRecord, ReadsTheBusLocationAndChassisName) {
    const auto pxi = Record(kPxiCanBoard);
    EXPECT_EQ(pxi->BusNumber(), kPxiCanPciBus);
    EXPECT_EQ(pxi->DeviceNumber(), 3u);
    EXPECT_EQ(pxi->FunctionNumber(), 1u);
    // A USB device has no PCI location; its chassis name is read.
    const auto usb = Record(kUsbLinBoard);
    EXPECT_EQ(usb->BusNumber(), 0u);
    EXPECT_EQ(usb->DeviceNumber(), 0u);
    EXPECT_EQ(usb->ChassisName(), Wide(kUsbChassisName));
}

// Spells the names out as literals, where the table test composes them with SerialText, so a
// mistake shared by that helper and the record would still show here.
TEST_F(DeviceRecord, NamesTheAeBoardAfterItsProductAndSerialNumber) {
    const auto record = Record(kAeBoard);
    EXPECT_EQ(record->SerialText(), L"00001A2B");
    EXPECT_EQ(record->ItemName(), L"KEL PXIe-785261(SerialNumber00001A2B)");
    EXPECT_EQ(record->Port(1).itemName, L"KEL PXIe-785261(SerialNumber00001A2B)_Port2");
    kelvornsae::tItemNameList names;
    record->CollectItemNames(names);
    // One name for the device, then one for each of its two ports in index order. The assertion
    // stops the test before a shorter list is indexed.
    ASSERT_EQ(names.size(), 3u);
    EXPECT_STREQ(names[0].c_str(), L"KEL PXIe-785261(SerialNumber00001A2B)");
    EXPECT_STREQ(names[2].c_str(), L"KEL PXIe-785261(SerialNumber00001A2B)_Port2");
}

// With reference 0 nothing is read: the serial and product numbers keep 0xFFFFFFFF, the link width
// and stored slot number keep -1, and the session is not asked for an alias.
TEST_F(DeviceRecord, EmptyRecordKeepsTheDefaults) {
    cVornDevice record(0, 0, session_);
    EXPECT_EQ(record.SerialNumber(), 0xFFFFFFFFu);
    EXPECT_EQ(record.SerialText(), L"");
    EXPECT_EQ(record.ProductNumber(), 0xFFFFFFFFu);
    EXPECT_EQ(record.PortCount(), 0u);
    EXPECT_EQ(record.LinkWidthActual(), -1);
    EXPECT_EQ(record.StoredSlotNumber(), -1);
    // An empty record also has status 0, so the status alone does not tell it from one that was
    // read; PropertiesRead does.
    EXPECT_FALSE(record.PropertiesRead());
    EXPECT_FALSE(record.TemperatureProbed());
    EXPECT_EQ(record.RecordStatus().GetCode(), 0);
    EXPECT_EQ(session_->aliasReads, 0);
    EXPECT_THROW(record.Port(0), nZOVURA000::cExceptionBase);
}

TEST_F(DeviceRecord, FailedSerialReadGivesUnknown) {
    cVornDevice record(0, 0, session_);
    cEnsStatus status;
    // 0x7FFFFFF0 serves as a reference whose reads fail. The failure goes into the status instead
    // of being thrown, and the number passed last is not taken over: the serial number stays
    // 0xFFFFFFFF.
    cVornDevice::SetSerialNumberAndString(status, record, 0x7FFFFFF0, 0);
    EXPECT_TRUE(status.IsFatal());
    EXPECT_EQ(record.SerialText(), L"Unknown");
    EXPECT_EQ(record.SerialNumber(), 0xFFFFFFFFu);

    // Reference 0 takes the given number and clears the status.
    cVornDevice::SetSerialNumberAndString(status, record, 0, 0x1A2B);
    // The status is still fatal from the call above when it is passed in again, so 0 here proves
    // the clearing and not just an untouched status.
    EXPECT_EQ(status.GetCode(), 0);
    EXPECT_EQ(record.SerialText(), L"00001A2B");
}

// The two reads differ: an actual speed of 1 is expected as 0, while a maximum of 7 has no
// generation and is expected as -1.
TEST_F(DeviceRecord, LinkSpeedsWithoutAGenerationAreMinusOne) {
    Set(kAeBoard, "link-speed", 1);
    Set(kAeBoard, "link-speed-max", 7);
    const auto record = Record(kAeBoard);
    for (const auto& [key, value] : kAeLinks) Set(kAeBoard, key, value);
    EXPECT_EQ(record->LinkSpeedActual(), 0);
    EXPECT_EQ(record->LinkSpeedMaximum(), -1);
}

// The version is the raw word as lower-case hexadecimal without a prefix, 0x2B as 2b, and stays
// empty unless the board's state word is accepted. 0xF00D0000 and 0xF00D0001 are accepted for the
// PCI Express board, 0xDEADBEEF for the PXI board but not for the PCI Express one.
TEST_F(DeviceRecord, FirmwareVersionNeedsAReadyLoadSignature) {
    struct tCase {
        uint32_t signature;
        const char* board;
        const wchar_t* version;
    } cases[] = {
        {0xF00D0000, kPcieBoard, L"2b"},
        {0xF00D0001, kPcieBoard, L"2b"},
        {0xDEADBEEF, kPcieBoard, L""},    // only PXI and PCI boards
        {0xDEADBEEF, kPxiCanBoard, L"2b"},
        {0x12345678, kPxiCanBoard, L""},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(std::string(c.board) + " " + std::to_string(c.signature));
        Set(c.board, "fpga-version", 0x2B);
        Set(c.board, "fpga-state", c.signature);
        const auto record = Record(c.board);
        EXPECT_EQ(record->FirmwareVersion(), c.version);
        Set(c.board, "fpga-state", 0xF00D0000);
        Set(c.board, "fpga-version", kInstalledFpgaVersion);
    }
}

// Whether a record has the sensor is settled once, while it is built. Update does not look again,
// so a temperature that appears later is seen only by a new record.
TEST_F(DeviceRecord, ProbesTheFpgaTemperatureOnce) {
    // No temperature served: no sensor, and none later either.
    const auto without = Record(kPxiCanBoard);
    EXPECT_TRUE(without->TemperatureProbed());
    EXPECT_TRUE(without->Sensors().empty());
    Set(kPxiCanBoard, "fpga-temperature", 45500);
    Set(kPxiCanBoard, "fpga-temperature-limit", 85000);
    kelvornsae::tItemNameList changed;
    without->Update(Device(kPxiCanBoard), 2, changed);
    EXPECT_TRUE(without->Sensors().empty());
    EXPECT_FALSE(without->RefreshSensor(Device(kPxiCanBoard), 0));

    const auto with = Record(kPxiCanBoard);
    ASSERT_EQ(with->Sensors().size(), 1u);
    EXPECT_EQ(with->Sensors()[0].name, L"FPGA Temperature");
    // Board values are in thousandths: 45500 is expected as 45.5 and a limit of 85000 as 85.0.
    EXPECT_DOUBLE_EQ(with->Sensors()[0].current, 45.5);
    EXPECT_DOUBLE_EQ(with->Sensors()[0].limit, 85.0);
    Set(kPxiCanBoard, "fpga-temperature", 51250);
    EXPECT_TRUE(with->RefreshSensor(Device(kPxiCanBoard), 0));
    EXPECT_DOUBLE_EQ(with->Sensors()[0].current, 51.25);
    EXPECT_FALSE(with->RefreshSensor(Device(kPxiCanBoard), 1));
    // A failed re-read is raised.
    EXPECT_THROW(with->RefreshSensor(0x7FFFFFF0, 0), nZOVURA000::cExceptionBase);
}

// One record goes through all four cases, so each read must replace the state and status of the
// case before. A good read gives the board's own value, 1 here; each of the three faults has a
// state of its own, such as 512 for the FPGA version mismatch.
TEST_F(DeviceRecord, OperationalStateFollowsTheStateRead) {
    struct tCase {
        int32_t fault;
        uint32_t state;
    } cases[] = {
        {0, 1},
        {kelvornErrHwDeviceNotOpen, 0x10000},
        {kelvornErrHwFpgaVersionMismatch, 512},
        {kelvornErrHwDeviceUnusable, 256},
    };
    Set(kPxiCanBoard, "device-state", 1);
    const auto record = Record(kPxiCanBoard);
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.fault);
        // Every device-property request fails while the fault lasts.
        if (c.fault) Fault(kPxiCanBoard, c.fault, 1000, 21);
        cEnsStatus status;
        // The failure is not thrown: the record turns it into an operational state and keeps its
        // code in DeviceStatus.
        record->updateVolatileProperties(Device(kPxiCanBoard), status);
        Fault(kPxiCanBoard, 0, 0, 0);
        EXPECT_EQ(record->OperationalState(), c.state);
        EXPECT_EQ(record->DeviceStatus().GetCode(), c.fault);
    }
    Set(kPxiCanBoard, "device-state", 0);
}

TEST_F(DeviceRecord, AliasComesFromTheConfigurationSession) {
    const uint32_t serial = SerialOf(kUsbLinBoard);
    // Aliases are keyed by serial number and port count, 2 for this board, so another count would
    // name another entry.
    session_->aliases[{serial, 2}] = "bench";
    const auto record = Record(kUsbLinBoard);
    EXPECT_EQ(record->Alias(), L"bench");
    cEnsStatus status;
    // Nothing has changed since the record was built, so the result is false; the true below comes
    // from the alias alone.
    EXPECT_FALSE(record->updateVolatileProperties(Device(kUsbLinBoard), status));
    session_->aliases[{serial, 2}] = "desk";
    EXPECT_TRUE(record->updateVolatileProperties(Device(kUsbLinBoard), status));
    EXPECT_EQ(record->Alias(), L"desk");
}

TEST_F(DeviceRecord, AliasComesThroughTheHardwareConfiguration) {
    const auto configuration = std::make_shared<kelvornsae::cConfigurationSession>();
    configuration->SetAlias(SerialOf(kUsbLinBoard), 2, "bench7");
    cVornDevice record(Device(kUsbLinBoard), 1, configuration);
    EXPECT_EQ(record.Alias(), L"bench7");
}

TEST_F(DeviceRecord, UpdateReportsEachChangedPortBeforeItsDevice) {
    const uint32_t ref = Device(kPcieBoard);
    const auto record = Record(kPcieBoard, 1);
    kelvornsae::tItemNameList changed;
    record->Update(ref, 2, changed);
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(record->Generation(), 2u);

    // A LIN transceiver on the second port, another FPGA version on the device.
    Set(kPcieBoard, "transceiver", 0x40006, 1);
    Set(kPcieBoard, "fpga-version", 0x70002);
    record->Update(ref, 3, changed);
    // Put back before the checks, since an ASSERT that fails ends the test and would leave the
    // board changed.
    Set(kPcieBoard, "transceiver", 0x40001, 1);
    Set(kPcieBoard, "fpga-version", kInstalledFpgaVersion);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(std::wstring(changed[0].c_str()), record->Port(1).itemName);
    EXPECT_EQ(std::wstring(changed[1].c_str()), record->ItemName());
    EXPECT_EQ(record->Port(1).protocol, kelvornsae::kProtocolLin);
    EXPECT_EQ(record->FirmwareVersion(), L"70002");

    // The values set back, then a new alias alone.
    changed.clear();
    record->Update(ref, 4, changed);
    // Going back counts as a change too: the record compares with its own last values, so the port
    // and the device are both listed again.
    EXPECT_EQ(changed.size(), 2u);
    changed.clear();
    session_->aliases[{record->SerialNumber(), 2}] = "rack";
    record->Update(ref, 5, changed);
    // The alias belongs to the device, so no port name comes with it.
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(std::wstring(changed[0].c_str()), record->ItemName());
    EXPECT_EQ(record->Alias(), L"rack");
}

}  // namespace
}  // namespace sysconfigtest
