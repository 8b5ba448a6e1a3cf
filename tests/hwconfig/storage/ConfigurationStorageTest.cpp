// Devices, ports, port numbers and aliases of the in-memory configuration.
#include <gtest/gtest.h>

#include <set>

#include "hwconfig/HwConfigTestSupport.h"
#include "hwconfig/Protocol.h"
#include "hwconfig/cConfigurationStorage.h"
#include "kelvornStatus.h"

namespace {

using hwconfigtest::StatusOf;
using hwconfigtest::tMemoryFile;
using kelvrnhc::cConfigurationStorage;
using kelvrnhc::kProtocolCan;
using kelvrnhc::kProtocolLin;

// Tests the in-memory configuration directly, with a memory file that counts how often it is
// written. AddDevice and AddPort build a starting state without touching the file; EnsurePort,
// ReassignMapping, GetAlias and SetAlias receive the file and write it only when they change
// something. Port numbers run from 1 to 200 within each protocol, and 0 stands for unassigned.
// Refused calls go through StatusOf, which gives the test a status to inspect.
constexpr uint32_t kSerial = 0x1000;
constexpr uint32_t kOtherSerial = 0x2000;

class ConfigurationStorageTest : public ::testing::Test {
protected:
    // A device with one port per (index, protocol, number).
    void AddDevice(uint32_t serial, std::initializer_list<std::array<uint32_t, 3>> ports,
                   std::optional<std::string> alias = std::nullopt) {
        // The device has to come first, since AddPort refuses an unknown serial number. Neither
        // call writes, so file.writes is still 0 when a test starts its own calls.
        storage.AddDevice(serial, alias);
        for (const auto& port : ports) storage.AddPort(serial, port[0], port[1], port[2]);
    }
    // A result of 0 means a port that exists without a number. A port that does not exist makes
    // the query fail instead.
    uint32_t NumberOf(uint32_t serial, uint32_t index) { return storage.QueryPortNumber(serial, index); }

    cConfigurationStorage storage;
    tMemoryFile file;
};

// CAN holds 1, 2 and 4, so 3 is the lowest gap. LIN holds only 3, which leaves 1 free, and a
// protocol without ports starts at 1.
TEST_F(ConfigurationStorageTest, FirstFreeNumberSkipsNumbersOfTheSameProtocolOnly) {
    AddDevice(kSerial, {{1, kProtocolCan, 1}, {2, kProtocolCan, 2}, {3, kProtocolCan, 4}, {4, kProtocolLin, 3}});
    EXPECT_EQ(storage.FirstFreeNumber(kProtocolCan), 3u);
    EXPECT_EQ(storage.FirstFreeNumber(kProtocolLin), 1u);
    EXPECT_EQ(storage.FirstFreeNumber(kelvrnhc::kProtocolEnet), 1u);
}

TEST_F(ConfigurationStorageTest, AllTwoHundredNumbersTakenLeavesNewPortsUnassigned) {
    // 200 devices with one CAN port each take every CAN number.
    for (uint32_t serial = 1; serial <= kelvrnhc::kLastPortNumber; ++serial) storage.EnsurePort(serial, 1, kProtocolCan, file);
    // A set of 200 different values with lowest 1 and highest 200 can only be the full range, each
    // number given out once.
    std::set<uint32_t> numbers;
    for (const auto& port : storage.GetPorts()) numbers.insert(port->GetPortNumber());
    EXPECT_EQ(numbers.size(), 200u);
    EXPECT_EQ(*numbers.begin(), 1u);
    EXPECT_EQ(*numbers.rbegin(), 200u);
    // 0 is the answer when no number is left. The next port is then still stored, but with number
    // 0, and its list text is "Unassigned".
    EXPECT_EQ(storage.FirstFreeNumber(kProtocolCan), 0u);

    storage.EnsurePort(kOtherSerial, 1, kProtocolCan, file);
    EXPECT_EQ(NumberOf(kOtherSerial, 1), 0u);
    EXPECT_EQ(storage.FindDevice(kOtherSerial)->GetPortListText(1), "Unassigned");
    // Another protocol still numbers from 1.
    storage.EnsurePort(kOtherSerial, 2, kProtocolLin, file);
    EXPECT_EQ(NumberOf(kOtherSerial, 2), 1u);

    // Freeing a number by renumbering makes it available again.
    storage.ReassignMapping(1, 1, 200, file);  // swap with the port holding 200
    // Device 1 held number 1 and exchanged it for 200, so the former holder of 200 now has 1. A
    // swap keeps both numbers in use, and the CAN range stays full.
    EXPECT_EQ(storage.FirstFreeNumber(kProtocolCan), 0u);
}

// AddPort keeps a requested number only if it lies in 1 to 200 and no port of the protocol holds
// it. Otherwise it takes the first free one, which is 3 here because 1 and 2 are taken.
TEST_F(ConfigurationStorageTest, AddPortNormalisesNumbers) {
    struct Case {
        const char* name;
        uint32_t requested;
        uint32_t expected;
    };
    // The device already holds CAN numbers 1 and 2 at indices 1 and 2.
    const Case cases[] = {
        {"free number kept", 7, 7},
        {"unassigned gets first free", 0, 3},
        {"above 200 gets first free", 201, 3},
        {"number in use gets first free", 2, 3},
        {"number 200 kept", 200, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own storage: with a shared one, the port at index 3 from the first
        // case would still occupy the position.
        cConfigurationStorage fresh;
        fresh.AddDevice(kSerial, std::nullopt);
        fresh.AddPort(kSerial, 1, kProtocolCan, 1);
        fresh.AddPort(kSerial, 2, kProtocolCan, 2);
        fresh.AddPort(kSerial, 3, kProtocolCan, c.requested);
        EXPECT_EQ(fresh.QueryPortNumber(kSerial, 3), c.expected);
    }
}

// AddPort answers in three ways: a taken index is ignored without an error, an unknown device
// gives kelvornErrInterfaceNotFound, and an index outside the permitted range gives an internal
// error. Adding a known serial number again is an internal error as well.
TEST_F(ConfigurationStorageTest, AddPortRefusals) {
    AddDevice(kSerial, {{1, kProtocolCan, 5}});
    // A second port at a taken index changes nothing.
    storage.AddPort(kSerial, 1, kProtocolLin, 9);
    EXPECT_EQ(storage.FindDevice(kSerial)->GetPort(1)->GetProtocol(), kProtocolCan);
    EXPECT_EQ(NumberOf(kSerial, 1), 5u);
    EXPECT_EQ(storage.GetPorts().size(), 1u);

    EXPECT_EQ(StatusOf([&] { storage.AddPort(kOtherSerial, 1, kProtocolCan, 1); }).GetCode(),
              kelvornErrInterfaceNotFound);
    cEnsStatus indexZero = StatusOf([&] { storage.AddPort(kSerial, 0, kProtocolCan, 1); });
    EXPECT_EQ(indexZero.GetKind(), cEnsStatus::kKindInternal);
    EXPECT_EQ(indexZero.GetFileId(), 1u);
    EXPECT_EQ(StatusOf([&] { storage.AddPort(kSerial, kelvrnhc::kMaxPortIndex + 1, kProtocolCan, 1); }).GetKind(),
              cEnsStatus::kKindInternal);
    cEnsStatus twice = StatusOf([&] { storage.AddDevice(kSerial, std::nullopt); });
    EXPECT_EQ(twice.GetKind(), cEnsStatus::kKindInternal);
    EXPECT_EQ(twice.GetComponent(), 10u);
    EXPECT_EQ(storage.GetDevices().size(), 1u);
}

TEST_F(ConfigurationStorageTest, EnsurePortWritesOnlyWhenSomethingIsAdded) {
    storage.EnsurePort(kSerial, 1, kProtocolCan, file);
    EXPECT_EQ(file.writes, 1);
    EXPECT_EQ(storage.FindDevice(kSerial)->GetAlias(), "VORNDev1");
    EXPECT_EQ(NumberOf(kSerial, 1), 1u);

    storage.EnsurePort(kSerial, 1, kProtocolCan, file);  // known port
    EXPECT_EQ(file.writes, 1);

    storage.EnsurePort(kSerial, 2, kProtocolCan, file);  // new port on a known device
    EXPECT_EQ(file.writes, 2);
    EXPECT_EQ(NumberOf(kSerial, 2), 2u);
    // A new storage starts at magnum 1 and each of the two writes advanced it by one. The call for
    // the known port left it alone.
    EXPECT_EQ(storage.GetMagnum(), 3u);
}

// CAN numbers 1, 2 and 4 are in use across both devices, so the replacement gets 3. The old port's
// LIN number is not carried over.
TEST_F(ConfigurationStorageTest, EnsurePortReplacesAPortOfAnotherProtocol) {
    AddDevice(kOtherSerial, {{1, kProtocolCan, 1}, {2, kProtocolCan, 2}});
    AddDevice(kSerial, {{1, kProtocolLin, 1}, {2, kProtocolCan, 4}});
    storage.EnsurePort(kSerial, 1, kProtocolCan, file);
    auto port = storage.FindDevice(kSerial)->GetPort(1);
    ASSERT_TRUE(port);
    EXPECT_EQ(port->GetProtocol(), kProtocolCan);
    EXPECT_EQ(port->GetPortNumber(), 3u);  // lowest free CAN number
    EXPECT_FALSE(storage.FindPortByNumber(kProtocolLin, 1));
    // Still four ports: the new one took the old one's place, and LIN 1 can no longer be found.
    EXPECT_EQ(storage.GetPorts().size(), 4u);
    EXPECT_EQ(file.writes, 1);
}

TEST_F(ConfigurationStorageTest, FindPortAndQueryPortNumber) {
    AddDevice(kSerial, {{1, kProtocolCan, 1}, {3, kProtocolLin, 2}});
    // The result carries the index in the upper 32 bits and the serial number in the lower ones:
    // index 3 on 0x1000 gives 0x300001000. The index has to be widened to 64 bits before the
    // shift, since shifting a 32-bit value by 32 is undefined.
    EXPECT_EQ(storage.FindPort(kProtocolLin, 2), (uint64_t{3} << 32) | kSerial);
    EXPECT_EQ(storage.FindPort(kProtocolCan, 1), (uint64_t{1} << 32) | kSerial);
    EXPECT_EQ(NumberOf(kSerial, 3), 2u);

    struct Case {
        const char* name;
        std::function<void()> call;
    };
    // CAN 2 is not found although LIN holds a 2, because the protocol is part of the search. Index
    // 2 is a gap left by adding index 3, while 9 lies past the end and 0 is no index at all; all
    // three give the same error.
    const Case failures[] = {
        {"number 0", [&] { storage.FindPort(kProtocolCan, 0); }},
        {"number 201", [&] { storage.FindPort(kProtocolCan, 201); }},
        {"number held by another protocol", [&] { storage.FindPort(kProtocolCan, 2); }},
        {"free number", [&] { storage.FindPort(kProtocolCan, 9); }},
        {"unknown device", [&] { storage.QueryPortNumber(kOtherSerial, 1); }},
        {"empty position", [&] { storage.QueryPortNumber(kSerial, 2); }},
        {"index past the list", [&] { storage.QueryPortNumber(kSerial, 9); }},
        {"index 0", [&] { storage.QueryPortNumber(kSerial, 0); }},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.name);
        cEnsStatus status = StatusOf(c.call);
        EXPECT_EQ(status.GetCode(), kelvornErrInterfaceNotFound);
        EXPECT_EQ(status.GetComponent(), 10u);
    }
}

// Index 1 goes from 3 to 5, and index 2, which held 5, receives the 3. Both changes go out in one
// write.
TEST_F(ConfigurationStorageTest, ReassignMappingSwapsWithTheHolder) {
    AddDevice(kSerial, {{1, kProtocolCan, 3}, {2, kProtocolCan, 5}, {3, kProtocolLin, 5}});
    storage.ReassignMapping(kSerial, 1, 5, file);
    EXPECT_EQ(NumberOf(kSerial, 1), 5u);
    EXPECT_EQ(NumberOf(kSerial, 2), 3u);
    EXPECT_EQ(NumberOf(kSerial, 3), 5u);  // another protocol is not touched
    EXPECT_EQ(file.writes, 1);

    // Renumbering to the number already held writes nothing.
    const uint32_t magnum = storage.GetMagnum();
    storage.ReassignMapping(kSerial, 1, 5, file);
    EXPECT_EQ(file.writes, 1);
    EXPECT_EQ(storage.GetMagnum(), magnum);

    // A free number is simply taken.
    storage.ReassignMapping(kSerial, 2, 150, file);
    EXPECT_EQ(NumberOf(kSerial, 2), 150u);
    // The CAN ports now hold 5 and 150. The 3 given up by index 2 is free again, but 1 is the
    // lowest free number.
    EXPECT_EQ(storage.FirstFreeNumber(kProtocolCan), 1u);
}

TEST_F(ConfigurationStorageTest, ReassignMappingOfAnUnassignedPortDropsTheHolder) {
    AddDevice(kOtherSerial, {{1, kProtocolCan, 7}});
    // Fill all numbers but keep one port unassigned.
    for (uint32_t serial = 1; serial <= 199; ++serial) storage.EnsurePort(0x9000 + serial, 1, kProtocolCan, file);
    // One port with number 7 and 199 others use up all 200 CAN numbers, so this port is stored
    // with 0.
    storage.EnsurePort(kSerial, 2, kProtocolCan, file);
    ASSERT_EQ(NumberOf(kSerial, 2), 0u);

    // A port without a number has nothing to give in exchange, so the holder of 7 is removed
    // instead of renumbered.
    storage.ReassignMapping(kSerial, 2, 7, file);
    EXPECT_EQ(NumberOf(kSerial, 2), 7u);
    auto other = storage.FindDevice(kOtherSerial);
    EXPECT_FALSE(other->GetPort(1));
    EXPECT_EQ(other->GetPorts().size(), 1u);  // the position stays, empty
    EXPECT_EQ(storage.FindPortByNumber(kProtocolCan, 7)->GetSerialNumber(), kSerial);
    // There were 201 ports before, 200 with a number and one without; one was dropped.
    EXPECT_EQ(storage.GetPorts().size(), 200u);
    // An empty position reads "Unknown", unlike a port without a number, which reads "Unassigned".
    EXPECT_EQ(other->GetPortListText(1), "Unknown");
}

// A refusal has to come before any change: after all four cases the file is unwritten and the port
// keeps its number.
TEST_F(ConfigurationStorageTest, ReassignMappingRefusals) {
    AddDevice(kSerial, {{1, kProtocolCan, 1}});
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"number 0", [&] { storage.ReassignMapping(kSerial, 1, 0, file); }},
        {"number 201", [&] { storage.ReassignMapping(kSerial, 1, 201, file); }},
        {"unknown device", [&] { storage.ReassignMapping(kOtherSerial, 1, 2, file); }},
        {"no port at the index", [&] { storage.ReassignMapping(kSerial, 2, 2, file); }},
    };
    for (const auto& [name, call] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(StatusOf(call).GetCode(), kelvornErrInterfaceNotFound);
    }
    EXPECT_EQ(file.writes, 0);
    EXPECT_EQ(NumberOf(kSerial, 1), 1u);
}

TEST_F(ConfigurationStorageTest, DefaultAliasesSkipTakenNames) {
    AddDevice(kSerial, {}, "VORNDev1");
    // Making a name does not reserve it. It counts as taken only when a device holds it, so the
    // same name comes back until GetAlias below creates a device with it.
    EXPECT_EQ(storage.MakeDefaultAlias(), "VORNDev2");
    // The counter stays at the number used: the next call tests it again.
    EXPECT_EQ(storage.MakeDefaultAlias(), "VORNDev2");
    storage.GetAlias(kOtherSerial, 0, file);
    EXPECT_EQ(storage.FindDevice(kOtherSerial)->GetAlias(), "VORNDev2");
    EXPECT_EQ(storage.MakeDefaultAlias(), "VORNDev3");
    // The comparison is exact.
    cConfigurationStorage other;
    other.AddDevice(1, std::string("vorndev1"));
    EXPECT_EQ(other.MakeDefaultAlias(), "VORNDev1");
}

// Asking for an alias is not a pure read: an unknown serial number is added as a device with a
// default alias, and the file is written. The second call finds the device and writes nothing.
TEST_F(ConfigurationStorageTest, GetAliasCreatesAnUnknownDevice) {
    EXPECT_EQ(storage.GetAlias(kSerial, 2, file), "VORNDev1");
    EXPECT_EQ(file.writes, 1);
    EXPECT_NE(file.text.find("serialnumber=\"0x1000\" alias=\"VORNDev1\""), std::string::npos);
    EXPECT_EQ(storage.GetAlias(kSerial, 2, file), "VORNDev1");
    EXPECT_EQ(file.writes, 1);
}

TEST_F(ConfigurationStorageTest, PortListTextNamesEveryPosition) {
    AddDevice(kSerial, {{1, kProtocolCan, 1}, {3, kProtocolLin, 2}});
    auto device = storage.FindDevice(kSerial);
    // The argument is a minimum, not a limit. The device has three positions, so all three are
    // named although 2 was asked for; with 5 the text is filled up with "Unknown".
    EXPECT_EQ(device->GetPortListText(2), "CAN1,Unknown,LIN2");
    EXPECT_EQ(device->GetPortListText(5), "CAN1,Unknown,LIN2,Unknown,Unknown");
    cConfigurationStorage empty;
    empty.AddDevice(kSerial, std::nullopt);
    EXPECT_EQ(empty.FindDevice(kSerial)->GetPortListText(0), "");
    EXPECT_EQ(empty.FindDevice(kSerial)->GetPortListText(2), "Unknown,Unknown");
}

TEST_F(ConfigurationStorageTest, SetAliasToThePortListTextFollowsTheNumbers) {
    AddDevice(kSerial, {{1, kProtocolCan, 1}, {2, kProtocolCan, 2}}, "Bench");
    // The text equals the device's own port list, so the alias "Bench" is removed instead of being
    // replaced by a fixed copy. From then on the shown name is built from the current numbers.
    storage.SetAlias(kSerial, 2, "CAN1,CAN2", file);
    EXPECT_FALSE(storage.FindDevice(kSerial)->GetAlias());
    EXPECT_EQ(file.writes, 1);
    EXPECT_EQ(file.text.find("alias="), std::string::npos);

    storage.ReassignMapping(kSerial, 1, 9, file);
    EXPECT_EQ(storage.GetAlias(kSerial, 2, file), "CAN9,CAN2");
    EXPECT_EQ(file.writes, 2);

    // Setting the alias the device already shows writes nothing.
    storage.SetAlias(kSerial, 2, "CAN9,CAN2", file);
    EXPECT_EQ(file.writes, 2);
    storage.SetAlias(kSerial, 2, "Rig7", file);
    EXPECT_EQ(storage.GetAlias(kSerial, 2, file), "Rig7");
    storage.SetAlias(kSerial, 2, "Rig7", file);
    // The writes so far are the removed alias, the renumbering and the first "Rig7". Repeating a
    // name that is already shown adds none.
    EXPECT_EQ(file.writes, 3);
}

TEST_F(ConfigurationStorageTest, SetAliasOnAnUnknownDeviceCreatesIt) {
    storage.SetAlias(kSerial, 1, "Left", file);
    EXPECT_EQ(storage.FindDevice(kSerial)->GetAlias(), "Left");
    // Two devices may share an alias.
    storage.SetAlias(kOtherSerial, 1, "Left", file);
    EXPECT_EQ(storage.FindDevice(kOtherSerial)->GetAlias(), "Left");
    // A text equal to the new device's port-list text leaves it without alias.
    storage.SetAlias(0x3000, 2, "Unknown,Unknown", file);
    // The new device has no ports, and a count of 2 gives the list text "Unknown,Unknown".
    EXPECT_FALSE(storage.FindDevice(0x3000)->GetAlias());
    // Three calls and three writes: creating a device and setting its alias go out together.
    EXPECT_EQ(file.writes, 3);
}

TEST_F(ConfigurationStorageTest, SetAliasRefusesCharactersOutsideTheSet) {
    AddDevice(kSerial, {}, "Keep");
    // Letters, digits and the comma are accepted, as the last call of this test shows. Blank,
    // hyphen, underscore and the bytes of a UTF-8 letter are not.
    const char* texts[] = {"two words", "a-b", "caf\xC3\xA9", "x_y", "semi;colon", "quote\"", "less<"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        cEnsStatus status = StatusOf([&] { storage.SetAlias(kSerial, 0, text, file); });
        EXPECT_EQ(status.GetCode(), kelvornErrAliasCharacter);
        EXPECT_EQ(status.GetComponent(), 10u);
        // The characters have to be checked before an unknown device is created, otherwise a
        // refused alias would leave a device behind.
        EXPECT_EQ(StatusOf([&] { storage.SetAlias(kOtherSerial, 0, text, file); }).GetCode(), kelvornErrAliasCharacter);
    }
    EXPECT_EQ(storage.FindDevice(kSerial)->GetAlias(), "Keep");
    EXPECT_FALSE(storage.FindDevice(kOtherSerial));
    EXPECT_EQ(file.writes, 0);
    storage.SetAlias(kSerial, 0, "azAZ09,", file);
    EXPECT_EQ(storage.FindDevice(kSerial)->GetAlias(), "azAZ09,");
}

// The count is checked before the device is created, so the storage stays empty after both
// refusals. The limit itself is still accepted. The count matters because the list text is filled
// up to that many entries.
TEST_F(ConfigurationStorageTest, PortCountAboveTheLimitIsRefused) {
    const uint32_t tooMany = kelvrnhc::kMaxPortIndex + 1;
    EXPECT_EQ(StatusOf([&] { storage.GetAlias(kSerial, tooMany, file); }).GetCode(), kelvornErrInterfaceNotFound);
    EXPECT_EQ(StatusOf([&] { storage.SetAlias(kSerial, 0xFFFFFFFF, "A", file); }).GetCode(),
              kelvornErrInterfaceNotFound);
    EXPECT_TRUE(storage.GetDevices().empty());
    EXPECT_EQ(storage.GetAlias(kSerial, kelvrnhc::kMaxPortIndex, file), "VORNDev1");
}

TEST_F(ConfigurationStorageTest, ClearKeepsMagnumAndAliasCounter) {
    AddDevice(kSerial, {{1, kProtocolCan, 1}}, "Dev");
    storage.SetMagnum(41);
    EXPECT_EQ(storage.MakeDefaultAlias(), "VORNDev1");
    storage.AddDevice(kOtherSerial, std::string("VORNDev1"));
    EXPECT_EQ(storage.MakeDefaultAlias(), "VORNDev2");
    storage.Clear();
    EXPECT_TRUE(storage.GetDevices().empty());
    EXPECT_TRUE(storage.GetPorts().empty());
    EXPECT_EQ(storage.GetMagnum(), 41u);
    // No device holds VORNDev1 after Clear, so a counter starting over would offer it again. It
    // stays at 2 instead.
    EXPECT_EQ(storage.MakeDefaultAlias(), "VORNDev2");
}

// Advancing never gives 0: 0xFFFFFFFF is followed by 1, as is 0 itself. This agrees with the
// reader, which stores a file magnum of 0 as 1.
TEST(ConfigurationMagnum, AdvancesAndWraps) {
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 1}, {1, 2}, {7, 8}, {0xFFFFFFFE, 0xFFFFFFFF}, {0xFFFFFFFF, 1}};
    for (const auto& [current, next] : cases) EXPECT_EQ(cConfigurationStorage::NextMagnum(current), next) << current;
}

}  // namespace
