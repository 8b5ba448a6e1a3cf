// Device records read from the bus API double, whose properties each test
// scripts: the cases no simulated board reaches.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornDeviceModels.h"
#include "kelvornStatus.h"
#include "tests/sysconfig/doubles/ScriptedDevice.h"
#include "support/TestSupport.h"
#include "sysconfig/binding/BusApiBinding.h"
#include "sysconfig/device/cVornDevice.h"

namespace {

using kelvornsae::cVornDevice;

constexpr uint32_t kDevice = 0x100;
// Interface references run on from here: the port at index i has reference kFirstInterface + i.
constexpr uint32_t kFirstInterface = 0x101;

using sysconfigtest::tScript;

// A PCI Express CAN device of `ports` ports (at most six interface references).
tScript Device(uint32_t ports, uint32_t model = 0x1205) {
    tScript s;
    sysconfigtest::AddDevice(s, kDevice, 0x1A2B, ports, model);
    return s;
}

class DeviceScript : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Found by its name (the binding's look-up) once loaded by path.
        ASSERT_NE(dlopen(SYSCONFIG_DOUBLES "/busapi/libkelvorn.so.1", RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
        cEnsStatus status;
        kelvornsae::LoadBusApi(status);
        ASSERT_NE(kelvornsae::BusApi().qvGetProperty, nullptr);
    }
    // The environment belongs to the whole process, so without this a later test would still be
    // pointed at this test's files.
    void TearDown() override { unsetenv("KELVORN_DOUBLE_PROPERTIES"); unsetenv("KELVORN_DOUBLE_RECORD"); }

    // The double looks up both variables at each call, so they must be set before the constructor
    // starts reading. The call file is only appended to, so it also holds the calls of earlier
    // records in the same test. The null session means that no alias store is given.
    std::unique_ptr<cVornDevice> Record(const tScript& script) {
        keltest::writeFile(script_, script.Text());
        setenv("KELVORN_DOUBLE_PROPERTIES", script_.c_str(), 1);
        setenv("KELVORN_DOUBLE_RECORD", record_.c_str(), 1);
        return std::make_unique<cVornDevice>(kDevice, 1, nullptr);
    }
    // Whether the record read property `id` of `ref`.
    bool Read(uint32_t ref, uint32_t id) const {
        // Must match the line the double writes, in lower-case hexadecimal. The newline keeps an
        // id from matching the start of a longer one.
        char line[48];
        std::snprintf(line, sizeof line, "qvGetProperty %x %x\n", ref, id);
        return keltest::readFile(record_).find(line) != std::string::npos;
    }

    // Declared before the two paths because their initializers call it, and members are
    // initialized in order of declaration.
    keltest::TempDir dir_;
    std::string script_ = dir_.file("properties.txt");
    std::string record_ = dir_.file("calls.txt");
};

// Values 4, 6 and 7 all fall on bus type 9, while 2 and 8 are refused: the type stays 0 and the
// record keeps kelvornErrInternal.
TEST_F(DeviceScript, BusTypesMapOrAreRefused) {
    const struct {
        uint32_t value;
        int32_t busType;
        int32_t status;
    } cases[] = {{1, 1, 0}, {3, 2, 0}, {5, 7, 0}, {4, 9, 0}, {6, 9, 0}, {7, 9, 0},
                 {2, 0, kelvornErrInternal}, {8, 0, kelvornErrInternal}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        tScript script = Device(2);
        script.Word(kDevice, 0x0012FFF1, c.value);
        const auto record = Record(script);
        EXPECT_EQ(record->BusType(), c.busType);
        EXPECT_EQ(record->RecordStatus().GetCode(), c.status);
        EXPECT_EQ(record->PropertiesRead(), c.status == 0);
    }
}

// The device claims 9 ports. The record keeps six usable ones, with valid indexes 0 to 5, but
// counts as not read; its name list has seven entries, the device and six ports.
TEST_F(DeviceScript, MoreThanSixPortsAreCutToSixAndRecorded) {
    tScript script = Device(6);
    script.Word(kDevice, 0x00120007, 9);
    const auto record = Record(script);
    EXPECT_EQ(record->PortCount(), 6u);
    EXPECT_EQ(record->RecordStatus().GetCode(), kelvornErrInternal);
    EXPECT_FALSE(record->PropertiesRead());
    EXPECT_EQ(record->Port(5).interfaceName, L"CAN6");
    EXPECT_EQ(record->Port(5).itemName, L"KEL PCIe-8512(SerialNumber00001A2B)_Port6");
    EXPECT_THROW(record->Port(6), nZOVURA000::cExceptionBase);
    kelvornsae::tItemNameList names;
    record->CollectItemNames(names);
    EXPECT_EQ(names.size(), 7u);
}

TEST_F(DeviceScript, InterfaceNamesFollowTheNumberAndProtocolReads) {
    tScript script = Device(3);
    script.Word(kFirstInterface + 1, 0x00130003, 0);                     // no number
    script.Set(kFirstInterface + 2, 0x00130003, "fail 0xBFF63001");     // number unreadable
    const auto record = Record(script);
    EXPECT_EQ(record->Port(0).interfaceName, L"CAN1");
    EXPECT_EQ(record->Port(1).interfaceName, L"Unassigned");
    EXPECT_EQ(record->Port(1).interfaceNumber, 0u);
    EXPECT_EQ(record->Port(2).interfaceName, L"Unknown");
    // Without a usable interface number, whether it is 0 or unreadable, the record does not go on
    // to ask for property 0x03130002.
    EXPECT_FALSE(Read(kFirstInterface + 1, 0x03130002));
    EXPECT_FALSE(Read(kFirstInterface + 2, 0x03130002));
    // A dongle of its own: revision and firmware version as hexadecimal text.
    EXPECT_EQ(record->Port(0).dongleRevisionText, L"1f");
    EXPECT_EQ(record->Port(0).dongleFirmwareVersionText, L"2a0");
    EXPECT_EQ(record->Port(0).dongleFirmwareVersion, 0x2A0u);
}

TEST_F(DeviceScript, HardwareRevisionComesFromTheModelsProperty) {
    const struct {
        uint32_t model;
        const wchar_t* revision;
        bool readsFirst, readsAlternate;
    } cases[] = {{0x1205, L"B2", true, false},
                 {kelvornModelAlternateRevision, L"Q7", false, true},
                 {kelvornModelIntegratedA, L"", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        // Calls are appended to this file, so the reads of the model before would otherwise count
        // for this one.
        std::remove(record_.c_str());
        const auto record = Record(Device(1, c.model));
        EXPECT_EQ(record->HardwareRevision(), c.revision);
        EXPECT_EQ(Read(kDevice, 0x0312FFFC), c.readsFirst);
        EXPECT_EQ(Read(kDevice, 0x0312FFFF), c.readsAlternate);
    }
    // A failed read leaves the text and the record status as they were.
    tScript script = Device(1);
    script.Set(kDevice, 0x0312FFFC, "fail 0xBFF63001");
    const auto record = Record(script);
    EXPECT_EQ(record->HardwareRevision(), L"");
    EXPECT_EQ(record->RecordStatus().GetCode(), 0);
}

TEST_F(DeviceScript, EthernetTextsKeepTheirDefaultsUntilRead) {
    tScript script = Device(1);
    script.Word(kFirstInterface, 0x00130005, 3);
    // Each property is scripted with the low byte of its own id, so a field shows which property
    // filled it: 0x0013FFFE must arrive as 0xFE in enetPortMode.
    for (uint32_t id : {0x0013FFFEu, 0x0013FFFDu, 0x0013FFF7u, 0x0013FFF6u, 0x0013FFF5u, 0x0013FFF3u, 0x0013FFEFu,
                        0x0013FFF0u, 0x0013FFEEu})
        script.Word(kFirstInterface, id, id & 0xFF);
    const auto record = Record(script);
    // A reference into the record, so the checks after the update see the new texts without
    // fetching the port again.
    const kelvornsae::tVornPort& port = record->Port(0);
    EXPECT_EQ(port.macAddress, L"00:00:00:00:00:00");
    EXPECT_EQ(port.ipv4Address, L"0.0.0.0");
    EXPECT_EQ(port.enetPortMode, 0xFEu);
    EXPECT_EQ(port.enetPhyPowerMode, 0xEEu);
    EXPECT_EQ(port.enetLinkSpeed, 0xF6u);

    script.Set(kFirstInterface, 0x0313FFFC, "text 02:00:00:00:00:07");
    script.Set(kFirstInterface, 0x0313FFFB, "text 10.0.0.7");
    // Rewriting the file is enough, because the double opens it anew at each property read. The
    // record stays the same one, so its defaults are what gets replaced.
    keltest::writeFile(script_, script.Text());
    cEnsStatus status;
    EXPECT_TRUE(record->UpdateEthernetPort(kFirstInterface, 0, status));
    EXPECT_EQ(port.macAddress, L"02:00:00:00:00:07");
    EXPECT_EQ(port.ipv4Address, L"10.0.0.7");
    // The script has not changed since the call before, so the same values are read again and no
    // change is reported.
    EXPECT_FALSE(record->UpdateEthernetPort(kFirstInterface, 0, status));
}

}  // namespace
