// The device and port property bags: exact rows, in order, from records of
// simulated boards.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "kelvornDeviceModels.h"
#include "sysconfig/bag/DeviceBags.h"
#include "sysconfig/binding/BusApiBinding.h"
#include "sysconfig/device/cVornDevice.h"
#include "sysconfig/model/cVornSystem.h"
#include "tests/sysconfig/device/DeviceBoards.h"
#include "tests/sysconfig/device/RecordedRows.h"

namespace sysconfigtest {
namespace {

using kelvornsae::cVornDevice;

// Most tests here follow one path: a record is built from a simulated board, the row writer fills
// a cRecordedRows, and the result is compared with a literal list. The comparison covers order, so
// moving or inserting a row in the writer means editing these lists.
class DeviceBag : public DeviceBoardFixture {
protected:
    // The record reads the board while it is constructed. Simulator settings must therefore be
    // made before this call, and changes made afterwards do not show until something refreshes the
    // record.
    std::unique_ptr<cVornDevice> Record(const std::string& board) {
        return std::make_unique<cVornDevice>(Device(board), 1, session_);
    }
    // Writing rows can change model_: a pending IP-stack text is handed out once, so two calls
    // with the same record may return different rows.
    std::vector<tRow> DeviceRows(const cVornDevice& record) {
        cRecordedRows rows;
        kelvornsae::WriteDeviceRows(rows, model_, record);
        return rows.rows;
    }
    std::vector<tRow> PortRows(const cVornDevice& record, uint32_t index) {
        cRecordedRows rows;
        kelvornsae::WritePortRows(rows, record, index);
        return rows.rows;
    }
    // The first rows every device bag starts with.
    static std::vector<tRow> Head(const cVornDevice& d) {
        // Values the simulator or the record decides, such as names, are taken from the record,
        // while fixed ones are spelled out. The item name appears under two tags.
        return {S(0x1027000, d.ItemName()), U(0x1026000, 0), I(0x101C000, 1), S(0x101D000, d.ItemName()),
                I(0x102A000, 249), B(0x1008000, true), S(0x1004000, L"Kelmark Devices")};
    }
    static void Append(std::vector<tRow>& to, const std::vector<tRow>& rows) {
        to.insert(to.end(), rows.begin(), rows.end());
    }

    // The base fixture creates session_ before this member is initialised, so the model and the
    // records share one session and see the same aliases.
    kelvornsae::cVornSystem model_{session_};
};

TEST_F(DeviceBag, UsbDeviceRows) {
    // Aliases are keyed by serial number and port count, hence the 2 for this two-port board. The
    // text must come back in row 0x101F000.
    session_->aliases[{SerialOf(kUsbLinBoard), 2}] = "bench";
    const auto d = Record(kUsbLinBoard);
    std::vector<tRow> expected = Head(*d);
    // 0x1116 is the hardware id MakeBoards gives this board. The closing 0x1064000 row is 0 and no
    // sensor rows follow it; on the PCI Express board it is 1 and five more rows come after.
    Append(expected, {U(0x1003000, kelvornVendorIdUsb), U(0x101B000, 0), G(0x1022000),
                      S(0x1075000, d->HardwareRevision()), S(0x102F000, d->FirmwareVersion()), B(0x104A000, false),
                      I(0x104C000, 0), U(0x1086000, 1), B(0x1001000, true), I(0x1024000, 1), B(0x1054000, true),
                      U(0x1073000, d->OperationalState()), U(0x1002000, 2), U(0x1005000, 0x1116),
                      U(0x10A1000, 8492), S(0x1006000, L"KEL USB-8492"), S(0x100A000, d->ChassisName()),
                      S(0x1007000, d->SerialText()), S(0x101F000, L"bench"), I(0x106F000, 0), U(0xA002000, 2),
                      U(0xA00E000, 0), I(0x1064000, 0)});
    EXPECT_EQ(DeviceRows(*d), expected);
}

TEST_F(DeviceBag, PciDeviceRowsWithSlotLocationLinksAndSensor) {
    // The simulator takes thousandths of a degree, so 85000 becomes 85.0 in the rows. A reading
    // equal to its limit already counts as reached, which is why the state row below is 2.
    Set(kPcieBoard, "fpga-temperature", 85000);
    Set(kPcieBoard, "fpga-temperature-limit", 85000);
    const auto d = Record(kPcieBoard);
    // Resetting the simulator after the record is built leaves the record's 85.0 untouched, and
    // prepares the cooler reading for the refresh further down.
    Set(kPcieBoard, "fpga-temperature", 0);
    ASSERT_EQ(d->BusType(), 1);
    std::vector<tRow> expected = Head(*d);
    // "70001" is the installed FPGA version 0x00070001 as hexadecimal text without leading zeros.
    // Row 0x1066000 holds a NaN and is given by its bits, because a NaN never compares equal to
    // itself.
    Append(expected,
           {U(0x1003000, kelvornVendorIdPci), G(0x1022000), S(0x1075000, d->HardwareRevision()),
            S(0x102F000, d->FirmwareVersion()), B(0x104A000, true), I(0x104C000, 1), S(0x104D000, L"70001"),
            U(0x1086000, 1), B(0x1001000, true), I(0x1024000, 1), B(0x1054000, true),
            U(0x1073000, d->OperationalState()), U(0x1002000, 1), I(0x100B000, d->SlotNumber()), I(0x1048000, 1),
            U(0x107A000, 0), U(0x1005000, 0x1205), U(0x10A1000, 8512), S(0x1006000, L"KEL PCIe-8512"),
            S(0x100A000, d->ChassisName()), S(0x1007000, d->SerialText()), U(0x1018000, d->BusNumber()),
            U(0x1019000, d->DeviceNumber()), U(0x101A000, d->FunctionNumber()), I(0x1030000, 1), I(0x1031000, 1),
            I(0x1079000, 0), I(0x1078000, 0), S(0x101F000, L""), I(0x106F000, 0), U(0xA002000, 2),
            U(0xA00E000, 0), I(0x1064000, 1), S(0x1065000, L"FPGA Temperature"), D(0x102E000, 85.0),
            DBits(0x1066000, 0x7FF8000000000000ull), D(0x1067000, 85.0), U(0x1089000, 2)});
    const std::vector<tRow> rows = DeviceRows(*d);
    EXPECT_EQ(rows, expected);
    // Repeats the comparison row by row so that a failure names the index. The smaller size bounds
    // the loop when the lists differ in length.
    for (size_t i = 0; i < std::min(rows.size(), expected.size()); ++i) EXPECT_EQ(rows[i], expected[i]) << i;

    // Below the limit the sensor's state row is 0.
    ASSERT_TRUE(d->RefreshSensor(Device(kPcieBoard), 0));
    // The sensor rows close the bag as name, reading, NaN, limit and state, so the reading is
    // fourth from the end. The refresh brings in the 0 set earlier, which is below the unchanged
    // limit of 85.0.
    const std::vector<tRow> cooler = DeviceRows(*d);
    EXPECT_EQ(cooler[cooler.size() - 4], D(0x102E000, 0.0));
    EXPECT_EQ(cooler.back(), U(0x1089000, 0));
}

TEST_F(DeviceBag, LinkReportingModelCarriesItsMark) {
    const auto d = Record(kAeBoard);
    const std::vector<tRow> rows = DeviceRows(*d);
    size_t marks = 0, updatable = 0;
    for (const tRow& row : rows) {
        // The mark is matched by tag and value, but 0x104D000 by tag alone, so a zero count there
        // means the row is absent whatever it would hold.
        marks += row == U(0x1085000, 1);
        updatable += row.tag == 0x104D000;
    }
    EXPECT_EQ(marks, 1u);
    EXPECT_EQ(updatable, 0u);
}

TEST_F(DeviceBag, CanPortRows) {
    const auto d = Record(kPxiCanBoard);
    const kelvornsae::tVornPort& p = d->Port(1);
    // The first 29 rows, up to 0xA00B000, have the same tags for every protocol tested here; CAN
    // adds only 0xA013000. Row 0x100B000 is the port number counted from 1, so index 1 gives 2.
    const std::vector<tRow> expected = {
        S(0x100A000, d->ItemName()), U(0x1002000, 0), I(0x101C000, 1), S(0x101D000, p.itemName),
        I(0x102A000, 249), B(0x1008000, true), S(0x1004000, L"Kelmark Devices"), B(0x104A000, false),
        U(0x1086000, 0), B(0x1001000, false), B(0x1054000, true), S(0x1006000, L"KEL-VORN Interface"),
        S(0x1007000, L""), I(0x100B000, 2), S(0x101F000, p.interfaceName), I(0x106F000, 0),
        S(0x1075000, L"0"), S(0x102F000, L"0"), S(0xA008000, d->GetPortInterfaceNameList(1)),
        U(0xA005000, p.transceiverType), U(0xA005001, p.transceiverType), U(0xA006000, 0), U(0xA006001, 0),
        U(0xA009000, 4), I(0x1024000, 1), U(0xA00A000, 13), U(0xA00C000, 0), U(0xA012000, 2), U(0xA00B000, 0),
        U(0xA013000, p.canTerminationCapability)};
    EXPECT_EQ(PortRows(*d, 1), expected);
    // The board has ports 0 and 1, so index 2 is the first one out of range.
    EXPECT_THROW(PortRows(*d, 2), nZOVURA000::cExceptionBase);
}

TEST_F(DeviceBag, EnetPortRows) {
    const auto d = Record(kAeBoard);
    const kelvornsae::tVornPort& p = d->Port(0);
    // After the 29 shared rows come 16 Ethernet ones. The MAC and IPv4 addresses are each written
    // twice, under an 0xA0 tag and again under a general tag at the end.
    const std::vector<tRow> expected = {
        S(0x100A000, d->ItemName()), U(0x1002000, 0), I(0x101C000, 1), S(0x101D000, p.itemName),
        I(0x102A000, 249), B(0x1008000, true), S(0x1004000, L"Kelmark Devices"), B(0x104A000, false),
        U(0x1086000, 0), B(0x1001000, false), B(0x1054000, true), S(0x1006000, L"KEL-VORN Interface"),
        S(0x1007000, L""), I(0x100B000, 1), S(0x101F000, p.interfaceName), I(0x106F000, 0),
        S(0x1075000, L"0"), S(0x102F000, L"0"), S(0xA008000, d->GetPortInterfaceNameList(0)),
        U(0xA005000, 0), U(0xA005001, 0), U(0xA006000, 3), U(0xA006001, 3), U(0xA009000, 4), I(0x1024000, 1),
        U(0xA00A000, 13), U(0xA00C000, 0), U(0xA012000, 1), U(0xA00B000, 0), U(0xA00F000, p.enetPortMode),
        U(0xA010000, p.enetPhyState), U(0xA017000, p.enetLinkSpeedConfigured), U(0xA019000, p.enetLinkSpeed),
        U(0xA020000, p.enetJumboFrames), U(0xA01A000, p.enetInterruptModeration),
        U(0xA021000, p.enetSleepCapabilityConfigured), U(0xA022000, p.enetSleepCapability),
        U(0xA023000, p.enetPhyPowerMode), U(0xA018000, 785261), S(0xA011000, p.macAddress),
        S(0xA014000, p.ipv4Address), S(0xA015000, p.hostAdapterName), S(0xA016000, p.hostAdapterDescription),
        S(0x1033000, p.macAddress), S(0x102C000, p.ipv4Address)};
    EXPECT_EQ(PortRows(*d, 0), expected);
}

TEST_F(DeviceBag, PortOfUnknownProtocolHasNoProtocolRows) {
    // 0x40005 is dongle state 4 in bits 16-19 and transceiver 5 in bits 0-3, which belongs to no
    // protocol. The usual 0x40001 is put back once the record is built, because later tests use
    // the same board.
    Set(kPcieBoard, "transceiver", 0x40005, 0);
    const auto d = Record(kPcieBoard);
    Set(kPcieBoard, "transceiver", 0x40001, 0);
    const std::vector<tRow> rows = PortRows(*d, 0);
    // Only the 29 shared rows remain. Row 10 turns false, where CAN and Ethernet ports have true,
    // and the name list in row 18 is empty.
    ASSERT_EQ(rows.size(), 29u);
    EXPECT_EQ(rows[10], B(0x1054000, false));
    EXPECT_EQ(rows[18], S(0xA008000, L""));
    EXPECT_EQ(rows.back(), U(0xA00B000, 0));
}

TEST_F(DeviceBag, BagsHoldTheRowsWithTheirKinds) {
    const auto d = Record(kAeBoard);
    // Each real bag is paired with the rows recorded for the same record or port, so the check is
    // that the bag offers every row under its tag with the right type.
    const std::vector<std::pair<IwzSysPropertyBag4*, std::vector<tRow>>> bags = {
        {kelvornsae::getDevicePropertyBag(model_, *d), DeviceRows(*d)},
        {kelvornsae::getPortPropertyBag(model_, *d, 1), PortRows(*d, 1)}};
    // Indexed by the numeric value of eKind, so the order here must follow that enumeration.
    const int32_t kinds[] = {kPropertyBool, kPropertyInt, kPropertyUInt, kPropertyDouble, kPropertyGuid,
                             kPropertyString};
    for (const auto& [bag, rows] : bags) {
        ASSERT_NE(bag, nullptr);
        for (const tRow& row : rows) {
            int32_t kind = 0;
            EXPECT_EQ(bag->GetTagType(row.tag, &kind), S_OK) << row;
            EXPECT_EQ(kind, kinds[int(row.kind)]) << row;
        }
        GUID id{};
        // Only the device bag carries this GUID; port rows have no such tag, and the lookup then
        // fails and skips the check.
        if (bag->GetGuid(0x1022000, &id) == S_OK) {
            EXPECT_EQ(std::memcmp(&id, &d->RecordId(), sizeof id), 0);
        }
        // A count of 0 shows that the caller held the sole reference to the bag.
        EXPECT_EQ(bag->Release(), 0u);
    }
    EXPECT_THROW(kelvornsae::getPortPropertyBag(model_, *d, 2), nZOVURA000::cExceptionBase);
}

TEST_F(DeviceBag, IpStackTextGoesIntoTheNextDeviceBagOnly) {
    // The IP-stack library's double, found by its name once loaded.
    ASSERT_NE(dlopen(SYSCONFIG_DOUBLES "/ipstack/libkelvrnipstack.so.1", RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
    // The library handle is not kept or closed, so the double stays loaded for the rest of the
    // program.
    cEnsStatus status;
    kelvornsae::LoadIpStackApi(status);
    ASSERT_TRUE(model_.IpStackTexts().UpdateIpStackInfo(0));
    const auto d = Record(kPxiCanBoard);
    const std::vector<tRow> first = DeviceRows(*d);
    ASSERT_FALSE(first.empty());
    // The text comes as the very last row, after everything the other tests list.
    EXPECT_EQ(first.back().tag, 0xA01B000u);
    EXPECT_EQ(first.back().kind, eKind::kString);
    EXPECT_EQ(first.back().text.rfind(L"{", 0), 0u);
    const std::vector<tRow> second = DeviceRows(*d);
    // The first call used the text up, so the second list is shorter by exactly that row.
    EXPECT_EQ(second.size() + 1, first.size());
    EXPECT_TRUE(std::none_of(second.begin(), second.end(), [](const tRow& row) { return row.tag == 0xA01B000; }));
}

}  // namespace
}  // namespace sysconfigtest
