// The ports of a device record, read through the real public API.
#include <gtest/gtest.h>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "sysconfig/device/cVornDevice.h"
#include "tests/sysconfig/device/DeviceBoards.h"

namespace sysconfigtest {
namespace {

using kelvornsae::cVornDevice;

// The tests set simulator values, build or refresh a record and check the fields of its ports.
// Boards are shared between tests, so changed values are restored.
class DevicePort : public DeviceBoardFixture {
protected:
    std::unique_ptr<cVornDevice> Record(const std::string& board) {
        return std::make_unique<cVornDevice>(Device(board), 1, session_);
    }
    // Reads a fixed array of six references, so index must be below 6. The array starts zeroed, so
    // slots left unwritten give 0.
    uint32_t InterfaceRef(const std::string& board, uint32_t index) {
        uint32_t refs[6] = {};
        EXPECT_EQ(qvGetProperty(Device(board), qvPropDev_IntfRefsAll, sizeof refs, refs), 0);
        return refs[index];
    }
};

TEST_F(DevicePort, ReadsCanAndLinPorts) {
    const auto can = Record(kPxiCanBoard);
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const kelvornsae::tVornPort& port = can->Port(i);
        EXPECT_EQ(port.protocol, kelvornsae::kProtocolCan);
        // Ports are indexed from 0 but numbered from 1.
        EXPECT_EQ(port.portNumber, int32_t(i + 1));
        EXPECT_NE(port.interfaceNumber, 0u);
        // The simulator chooses the interface number, so the test only requires it to be non-zero
        // and the name to be built from it: number 3 would give CAN3.
        EXPECT_EQ(port.interfaceName, L"CAN" + std::to_wstring(port.interfaceNumber));
        EXPECT_EQ(port.dongleState, 4u);
        EXPECT_EQ(port.presence, 1);
        EXPECT_EQ(port.dongleId, 13u);
    }
    const auto lin = Record(kUsbLinBoard);
    EXPECT_EQ(lin->Port(0).protocol, kelvornsae::kProtocolLin);
    EXPECT_EQ(lin->Port(0).interfaceName.rfind(L"LIN", 0), 0u);
    EXPECT_THROW(lin->Port(2), nZOVURA000::cExceptionBase);
}

TEST_F(DevicePort, PresenceFollowsTheDongleState) {
    // States 1 and 2 give presence 0, states 3 and 4 give 1, and states 0 and 6 give -1. The id is
    // 14 in every row but one: 0x40001 has state 4 and transceiver 1, and its id is 1.
    struct tCase {
        uint32_t word;  // dongle state in bits 16-19, transceiver in bits 0-3
        uint32_t state;
        int32_t presence;
        uint32_t id;
    } cases[] = {
        {0x00000, 0, -1, 14}, {0x10001, 1, 0, 14}, {0x20001, 2, 0, 14},
        {0x30001, 3, 1, 14},  {0x40001, 4, 1, 1},  {0x60001, 6, -1, 14},
    };
    // One record serves all the cases, since UpdatePort reads the port again from the API each
    // time.
    const auto record = Record(kPcieBoard);
    const uint32_t ref = InterfaceRef(kPcieBoard, 0);
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.word);
        Set(kPcieBoard, "transceiver", c.word, 0);
        // A new status per case keeps one word's outcome from reaching the next.
        cEnsStatus status;
        record->UpdatePort(ref, 0, status);
        EXPECT_EQ(record->Port(0).dongleState, c.state);
        EXPECT_EQ(record->Port(0).presence, c.presence);
        EXPECT_EQ(record->Port(0).dongleId, c.id);
    }
    // Returns the port to state 4, which the revision checks below need and later tests expect.
    Set(kPcieBoard, "transceiver", 0x40001, 0);

    // A ready dongle's revision and firmware version, as hexadecimal text.
    Set(kPcieBoard, "dongle-revision", 0x1F, 0);
    Set(kPcieBoard, "dongle-firmware", 0x2A0, 0);
    cEnsStatus status;
    // The first update reports a change because revision and firmware are new. The texts are
    // lower-case hexadecimal without prefix or padding. The second update finds the same values
    // and returns false.
    EXPECT_TRUE(record->UpdatePort(ref, 0, status));
    EXPECT_EQ(record->Port(0).dongleRevision, 0x1Fu);
    EXPECT_EQ(record->Port(0).dongleRevisionText, L"1f");
    EXPECT_EQ(record->Port(0).dongleFirmwareVersion, 0x2A0u);
    EXPECT_EQ(record->Port(0).dongleFirmwareVersionText, L"2a0");
    EXPECT_FALSE(record->UpdatePort(ref, 0, status));
    // Clears both values again for the tests that share this board.
    Set(kPcieBoard, "dongle-revision", 0, 0);
    Set(kPcieBoard, "dongle-firmware", 0, 0);
}

TEST_F(DevicePort, EthernetPortsAreAlwaysPresentAndReadTheirLinkData) {
    // Only port 0 is raised to 1000 while the record is built, so the record must show 1000 there
    // and 100 on port 1. That proves the speed is read per port.
    Set(kAeBoard, "speed", 1000, 0);
    const auto record = Record(kAeBoard);
    Set(kAeBoard, "speed", 100, 0);
    const kelvornsae::tVornPort& port = record->Port(0);
    EXPECT_EQ(port.protocol, kelvornsae::kProtocolEthernet);
    EXPECT_EQ(port.dongleState, 4u);
    EXPECT_EQ(port.dongleId, 13u);
    EXPECT_EQ(port.presence, 1);
    EXPECT_EQ(port.interfaceName.rfind(L"ENET", 0), 0u);
    EXPECT_EQ(port.enetLinkSpeedConfigured, 2u);  // the setting of 1000 Mbit/s
    EXPECT_EQ(port.enetLinkSpeed, 1000u);
    EXPECT_EQ(record->Port(1).enetLinkSpeed, 100u);
    EXPECT_NE(port.macAddress, L"00:00:00:00:00:00");
    // Six two-digit groups and five colons make 17 characters.
    EXPECT_EQ(port.macAddress.size(), 17u);
}

TEST_F(DevicePort, FlexRayPortsAreAlwaysPresent) {
    const auto record = Record(e2etest::kFlexRayBoard);
    // The loop takes its bound from the record, so it holds for any number of ports on the board.
    for (uint32_t i = 0; i < record->PortCount(); ++i) {
        SCOPED_TRACE(i);
        const kelvornsae::tVornPort& port = record->Port(i);
        EXPECT_EQ(port.protocol, kelvornsae::kProtocolFlexRay);
        EXPECT_EQ(port.dongleState, 4u);
        EXPECT_EQ(port.dongleId, 13u);
        EXPECT_EQ(port.presence, 1);
        EXPECT_EQ(port.interfaceName.rfind(L"FlexRay", 0), 0u);
    }
    EXPECT_EQ(record->GetPortInterfaceNameList(0).rfind(L"FlexRay1,FlexRay2,", 0), 0u);
}

TEST_F(DevicePort, UnreadablePortIsUnknown) {
    const auto record = Record(kPxiCanBoard);
    cEnsStatus status;
    // The reference names no interface. The update returns true together with a fatal status, so
    // the return value tells of a change and not of success.
    EXPECT_TRUE(record->UpdatePort(0x7FFFFFF0, 0, status));
    EXPECT_TRUE(status.IsFatal());
    EXPECT_EQ(record->Port(0).interfaceName, L"Unknown");
    // The protocol read failed: the protocol already held stays.
    EXPECT_EQ(record->Port(0).protocol, kelvornsae::kProtocolCan);
}

TEST_F(DevicePort, PortWithoutKnownProtocolListsNoNames) {
    // Only port 0 gets the odd transceiver; port 1 keeps its own and is still read as CAN at the
    // end.
    Set(kPcieBoard, "transceiver", 0x40005, 0);  // a transceiver of no protocol
    const auto record = Record(kPcieBoard);
    Set(kPcieBoard, "transceiver", 0x40001, 0);
    EXPECT_EQ(record->Port(0).protocol, kelvornsae::kProtocolUnknown);
    EXPECT_EQ(record->GetPortInterfaceNameList(0), L"");
    EXPECT_EQ(record->Port(1).protocol, kelvornsae::kProtocolCan);
}

TEST_F(DevicePort, NameListsCoverOneToTwoHundred) {
    const auto lin = Record(kUsbLinBoard);
    const std::wstring list = lin->GetPortInterfaceNameList(0);
    EXPECT_EQ(list.rfind(L"LIN1,LIN2,LIN3,", 0), 0u);
    // The tail ",LIN199,LIN200" is 14 characters long, and 200 names are separated by 199 commas.
    // The list depends on the protocol and not on the interface number the port really has.
    EXPECT_EQ(list.substr(list.size() - 14), L",LIN199,LIN200");
    EXPECT_EQ(std::count(list.begin(), list.end(), L','), 199);
    EXPECT_EQ(Record(kAeBoard)->GetPortInterfaceNameList(1).rfind(L"ENET1,ENET2,", 0), 0u);
    // A record built on reference 0 has no ports, so even index 0 is out of range. Building it
    // does not throw.
    cVornDevice empty(0, 0, session_);
    EXPECT_THROW(empty.GetPortInterfaceNameList(0), nZOVURA000::cExceptionBase);
}

TEST_F(DevicePort, RenameMarkIsConsumedByTheNextRead) {
    const auto record = Record(kPxiCanBoard);
    const uint32_t ref = InterfaceRef(kPxiCanBoard, 1);
    // Taken after the record is built, so that only the alias read caused by the rename is
    // counted.
    const int readsBefore = session_->aliasReads;
    // Changes the name held in the record and marks the port. AliasChanged() then reports true for
    // the whole device.
    record->SetPortInterfaceName(1, L"CAN77");
    EXPECT_EQ(record->Port(1).interfaceName, L"CAN77");
    EXPECT_EQ(record->Port(1).changed, 1);
    EXPECT_TRUE(record->AliasChanged());
    EXPECT_EQ(session_->aliasReads, readsBefore + 1);
    EXPECT_THROW(record->SetPortInterfaceName(2, L"CAN78"), nZOVURA000::cExceptionBase);

    // The full read takes the mark (and the name back from the API) ...
    record->setBusType(Device(kPxiCanBoard));
    // Despite its name, setBusType reads the ports again: the mark is cleared and CAN77 gives way
    // to the name the API holds.
    EXPECT_EQ(record->Port(1).changed, 0);
    EXPECT_FALSE(record->AliasChanged());
    EXPECT_NE(record->Port(1).interfaceName, L"CAN77");
    // ... so the refresh that follows sees nothing changed.
    cEnsStatus status;
    // The stored port now agrees with the API, so the update finds no difference and leaves the
    // status at 0.
    EXPECT_FALSE(record->UpdatePort(ref, 1, status));
    EXPECT_EQ(status.GetCode(), 0);
}

}  // namespace
}  // namespace sysconfigtest
