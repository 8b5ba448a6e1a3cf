// The device cache file: layout, read back, and the files the reader rejects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/TestSupport.h"

#include "sysconfig/cache/DeviceCacheFile.h"
#include "sysconfig/device/cVornDevice.h"

namespace {

using namespace kelvornsae;

// Makes one line of the file. The value goes in as it is, so callers pass text that is already
// escaped, such as "A &amp; B".
std::string Field(const char* indent, const std::string& name, const std::string& value) {
    return std::string(indent) + "<" + name + ">" + value + "</" + name + ">\n";
}

// The order and indentation of the lines must match what DeviceCacheText writes, since the round
// trip compares the whole text. A change to the writer's layout has to be made here as well.
std::string PortBlock(uint32_t number, const std::string& name, const std::string& alias) {
    const char* six = "      ";
    std::string out = "   <port>\n";
    out += Field(six, "logical_number", std::to_string(number));
    out += Field(six, "transceiver_type", "2");
    out += Field(six, "protocol", "4294967294");
    out += Field(six, "dongle_state", "3");
    out += Field(six, "port_presence", "1");
    out += Field(six, "dongle_id", "7");
    out += Field(six, "port_name", name);
    out += Field(six, "port_alias", alias);
    for (const char* e : {"enet_port_mode", "enet_phy_state", "enet_link_speed_configured", "enet_link_speed",
                          "enet_jumbo_frames", "enet_interrupt_moderation", "enet_sleep_capability_configured",
                          "enet_sleep_capability", "enet_phy_power_mode"})
        out += Field(six, e, "1");
    out += Field(six, "enet_mac_address", "00:11:22:33:44:55");
    out += Field(six, "enet_ipv4_address", "10.0.0.1");
    out += Field(six, "enet_os_adapter_name", "eth0");
    out += Field(six, "enet_os_adapter_descr", "A &amp; B");
    // Counts from 1 while logical_number counts from 0: the first port has 0 there and 1 here.
    out += Field(six, "port_number", std::to_string(number + 1));
    out += Field(six, "can_term_cap", "1");
    return out + "   </port>\n";
}

// `serial` is hexadecimal without leading zeros and `alias` is already escaped. `ports` sets both
// port_count and the number of port blocks, so the two agree.
std::string DeviceBlock(const std::string& serial, uint32_t ports, const std::string& alias) {
    const char* three = "   ";
    const std::string item = "KEL PXI-8461(SerialNumber0000" + serial + ")";
    std::string out = " <device>\n";
    out += Field(three, "model_name_number", "8461");
    out += Field(three, "model_number", "4353");
    out += Field(three, "model_name", "KEL PXI-8461");
    out += Field(three, "form_factor", "0");
    out += Field(three, "firmware_available_version", "");
    out += Field(three, "bus_number", "9");
    out += Field(three, "dev_number", "3");
    out += Field(three, "func_number", "1");
    out += Field(three, "link_width_actual", "4294967295");
    out += Field(three, "link_width_max", "4");
    out += Field(three, "link_speed_actual", "1");
    out += Field(three, "link_speed_max", "2");
    out += Field(three, "device_status", "0");
    out += Field(three, "operational_state", "-3");
    out += Field(three, "hardware_revision", "B2");
    out += Field(three, "serial", serial);
    out += Field(three, "bus_type", "1");
    out += Field(three, "device_item_name", item);
    out += Field(three, "device_alias", alias);
    out += Field(three, "chassis_name", "Bench &lt;7&gt;");
    out += Field(three, "slot_number", "-1");
    out += Field(three, "port_count", std::to_string(ports));
    for (uint32_t i = 0; i < ports; ++i)
        out += PortBlock(i, item + "_Port" + std::to_string(i + 1), "CAN" + std::to_string(i + 1));
    return out + " </device>\n";
}

std::string File(const std::string& devices) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KEL-Vorn_SysAPI version =\"1.0\">\n" + devices +
           "</KEL-Vorn_SysAPI>\n";
}

// A null session: the aliases checked in these tests are the ones in the file text.
std::shared_ptr<iConfigurationSession> Session() { return std::shared_ptr<iConfigurationSession>(); }

TEST(DeviceCache, TwoDevicesRoundTripLineForLine) {
    // Presence is written as read (-1 after a read), so the source carries 1
    // and the rewrite -1; every other line is equal.
    const std::string source = File(DeviceBlock("1a2b", 3, "my \"alias\" &amp; co") + DeviceBlock("ff", 1, ""));
    tDeviceRecords devices;
    ASSERT_TRUE(ReadDeviceCacheText(source, Session(), devices));
    ASSERT_EQ(devices.size(), 2u);
    // The serial is read as hexadecimal, and its text form is padded to eight upper-case digits:
    // 1a2b gives 00001A2B.
    EXPECT_EQ(devices[0]->SerialNumber(), 0x1A2Bu);
    EXPECT_EQ(devices[0]->SerialText(), L"00001A2B");
    // The file holds 4294967295, which is 2^32 - 1 and reads as -1 in a signed 32-bit number; the
    // rewrite must give the unsigned form again.
    EXPECT_EQ(devices[0]->LinkWidthActual(), -1);
    EXPECT_EQ(devices[0]->PortCount(), 3u);
    EXPECT_EQ(devices[0]->Port(0).presence, -1);
    EXPECT_EQ(devices[0]->Port(2).interfaceName, L"CAN3");
    EXPECT_EQ(devices[0]->Port(0).hostAdapterDescription, L"A & B");
    EXPECT_EQ(devices[0]->ChassisName(), L"Bench <7>");
    EXPECT_EQ(devices[0]->Alias(), L"my \"alias\" & co");
    EXPECT_NE(std::memcmp(&devices[0]->RecordId(), &devices[1]->RecordId(), sizeof(GUID)), 0);

    const std::string written = DeviceCacheText(devices);
    size_t lines = 0;
    for (char c : written) lines += c == '\n';
    // The XML line and the two root tags make 3, each device has 22 fields and 2 tags, and each
    // port has 23 fields and 2 tags: 3 + 2 * 24 + 4 * 25 = 151.
    EXPECT_EQ(lines, 151u);
    std::string expected = source;
    // 17 is the length of the text searched for. The replacement no longer contains that text, so
    // the loop ends.
    for (size_t at; (at = expected.find("<port_presence>1<")) != std::string::npos;)
        expected.replace(at, 17, "<port_presence>-1<");
    // The source has plain quotes, which XML allows inside an element, but the writer escapes
    // them. 7 is the length of "alias" with its quotes.
    for (size_t at; (at = expected.find("\"alias\"")) != std::string::npos;)
        expected.replace(at, 7, "&quot;alias&quot;");
    EXPECT_EQ(written, expected);

    // Well formed for an independent parser.
    keltest::TempDir folder;
    keltest::writeFile(folder.file("cache.xml"), written);
    const std::string check = "/usr/bin/python3 -c 'import sys, xml.parsers.expat as e; "
                              "e.ParserCreate().ParseFile(open(sys.argv[1], \"rb\"))' " + folder.file("cache.xml");
    // The parser raises an exception on malformed input, which makes python3 end with a status
    // other than 0.
    EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST(DeviceCache, RejectsWholeFile) {
    struct tCase {
        const char* what;
        std::string text;
    };
    std::string misplaced = File(DeviceBlock("1", 1, ""));
    // A known field, but placed before the first device and so directly under the root. Unlike an
    // unknown element, it makes the reader refuse the file.
    misplaced.insert(misplaced.find(" <device>"), " <model_number>5</model_number>\n");
    std::string badNumber = File(DeviceBlock("1", 1, ""));
    // 14 is the length of <bus_number>9<, so just the digit changes and the XML stays well formed.
    badNumber.replace(badNumber.find("<bus_number>9<"), 14, "<bus_number>x<");
    // The field, port, number and alias cases each change one thing in a file that is otherwise
    // accepted, so the refusal can only come from that change.
    const tCase cases[] = {
        {"empty file", ""},
        {"field under the root", misplaced},
        {"seventh port", File(DeviceBlock("1", 7, ""))},
        {"not a number", badNumber},
        {"broken XML", File(DeviceBlock("1", 1, "a < b"))},
        {"no root", "<other/>\n"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tDeviceRecords devices;
        EXPECT_FALSE(ReadDeviceCacheText(c.text, Session(), devices));
        // A refused file must hand out no records at all, not even those read before the error.
        EXPECT_TRUE(devices.empty());
    }
}

TEST(DeviceCache, IgnoresUnknownElementAndJoinsSplitText) {
    std::string text = File(DeviceBlock("2", 1, "alias"));
    // The closing bracket in the search text matters: without it the search would stop at
    // model_name_number, which comes earlier.
    text.insert(text.find("   <model_name>"), "   <colour>red</colour>\n");
    tDeviceRecords devices;
    ASSERT_TRUE(ReadDeviceCacheText(text, Session(), devices));
    ASSERT_EQ(devices.size(), 1u);
    // The text of the unknown element just before must not run into this name.
    EXPECT_EQ(devices[0]->ModelName(), L"KEL PXI-8461");
    // An entity splits the text into pieces; all are kept.
    EXPECT_EQ(devices[0]->ChassisName(), L"Bench <7>");

    // Line ends inside a text survive a write and a read (the reader takes
    // the file line by line); control characters XML cannot hold are dropped.
    std::string lines = File(DeviceBlock("3", 1, "one&#10;two&#13;&#9;three"));
    tDeviceRecords withLines;
    ASSERT_TRUE(ReadDeviceCacheText(lines, Session(), withLines));
    ASSERT_EQ(withLines.size(), 1u);
    EXPECT_EQ(withLines[0]->Alias(), L"one\ntwo\r\tthree");
    const std::string rewritten = DeviceCacheText(withLines);
    // Line feed and carriage return are written as references, while the tab is written as it is.
    EXPECT_NE(rewritten.find("<device_alias>one&#10;two&#13;\tthree</device_alias>"), std::string::npos);
    tDeviceRecords again;
    ASSERT_TRUE(ReadDeviceCacheText(rewritten, Session(), again));
    EXPECT_EQ(again.at(0)->Alias(), L"one\ntwo\r\tthree");

    tDeviceRecords none;
    // A root without devices is a valid empty cache, unlike the empty text refused in
    // RejectsWholeFile.
    EXPECT_TRUE(ReadDeviceCacheText(File(""), Session(), none));
    EXPECT_TRUE(none.empty());
}

}  // namespace
