// The configuration file's text: the writer's layout and the reader's rules.
#include <gtest/gtest.h>

#include <sstream>

#include "hwconfig/ConfigurationParser.h"
#include "hwconfig/HwConfigTestSupport.h"
#include "hwconfig/Protocol.h"
#include "hwconfig/cConfigurationStorage.h"
#include "support/TestSupport.h"
#include "kelvornStatus.h"

namespace {

using hwconfigtest::kSampleFile;
using hwconfigtest::StatusOf;
using hwconfigtest::tMemoryFile;
using kelvrnhc::cConfigurationStorage;
using kelvrnhc::ParseConfiguration;

// Checks the XML text of the hardware configuration in both directions. The writer tests fill a
// storage, call WriteFile on a memory file and compare the text it received. The reader tests send
// a text through Parse and then look either at the storage it filled or at the status it returned.
// Root supplies the frame around the device lines for both directions, so its bytes have to match
// the writer's output exactly.
constexpr const char kHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The blank in `version =` belongs to the expected bytes, because a writer test compares its
// output with this string. The magnum is passed as text so that cases can use values a uint32_t
// cannot hold, such as "seven" or "4294967296". The body goes in unchanged, so the caller supplies
// its indentation and line feeds.
std::string Root(const std::string& magnum, const std::string& body) {
    return std::string(kHead) + "<KEL-Vorn_Hardware_Configuration version =\"1.0\" magnum=\"" + magnum + "\">\n" +
           body + "</KEL-Vorn_Hardware_Configuration>\n";
}

// StatusOf turns the outcome of the call into a status: empty after success, filled after a
// refusal. With stopWhenCurrent left at true, the reader stops at the root when the file's magnum
// equals the storage's. A new storage starts at magnum 1, so a text meant to be read in full needs
// another value, which is why most cases use 3.
cEnsStatus Parse(cConfigurationStorage& storage, const std::string& text, bool stopWhenCurrent = true) {
    std::istringstream stream(text);
    return StatusOf([&] { ParseConfiguration(storage, stream, stopWhenCurrent); });
}

// The magnum is set to 6 because WriteFile advances it before writing, and the sample carries 7.
// Port 2 is added before port 1, so the order of insertion differs from the order of the indices.
TEST(ConfigurationWriter, WritesTheSampleLayoutByteForByte) {
    cConfigurationStorage storage;
    storage.SetMagnum(6);
    storage.AddDevice(0x1A2B3C, std::string("Bench,3"));
    storage.AddPort(0x1A2B3C, 2, kelvrnhc::kProtocolLin, 4);
    storage.AddPort(0x1A2B3C, 1, kelvrnhc::kProtocolCan, 1);
    tMemoryFile file;
    storage.WriteFile(file);
    EXPECT_EQ(file.text, kSampleFile);
    EXPECT_EQ(storage.GetMagnum(), 7u);
}

// Advancing the magnum 0xFFFFFFFF gives 1, not 0, hence Root("1") in the expected text. Serial
// numbers are written in upper-case hexadecimal without leading zeros, and a device without ports
// still gets separate opening and closing lines.
TEST(ConfigurationWriter, DeviceWithoutPortsAndUnassignedPort) {
    cConfigurationStorage storage;
    storage.SetMagnum(0xFFFFFFFF);
    storage.AddDevice(0xABCDEF01, std::string("A"));
    storage.AddDevice(0x5, std::string("B"));
    storage.AddPort(0x5, 3, kelvrnhc::kProtocolEnet, 0);
    // AddPort replaces a requested 0 with the first free number, here 1, so the unassigned state
    // has to be set on the port itself. The writer still emits it, as portnumber="0".
    storage.FindDevice(0x5)->GetPort(3)->SetPortNumber(0);
    // Without an alias the whole attribute is left out of the device line instead of being written
    // empty.
    storage.FindDevice(0x5)->SetAlias(std::nullopt);
    tMemoryFile file;
    storage.WriteFile(file);
    EXPECT_EQ(file.text, Root("1",
                              "  <Device serialnumber=\"0xABCDEF01\" alias=\"A\">\n"
                              "  </Device>\n"
                              "  <Device serialnumber=\"0x5\">\n"
                              "    <Port protocol=\"6\" portindex=\"3\">\n"
                              "      <Property portnumber=\"0\"/>\n"
                              "    </Port>\n"
                              "  </Device>\n"));
}

// AddDevice takes the alias as it is, while SetAlias would refuse most of these characters. That
// makes it the way to bring them to the writer.
TEST(ConfigurationWriter, AliasTextIsEscapedAndReadsBackUnchanged) {
    const std::string alias = "a&b<c>d\"e'f\tg\nh\ri";
    cConfigurationStorage storage;
    storage.AddDevice(0x77, alias);
    tMemoryFile file;
    storage.WriteFile(file);
    // Tab, line feed and carriage return have to be written as character references, since an XML
    // reader turns the raw characters in an attribute into blanks. The apostrophe may stay because
    // the value stands in double quotes.
    EXPECT_NE(file.text.find("alias=\"a&amp;b&lt;c&gt;d&quot;e'f&#9;g&#10;h&#13;i\""), std::string::npos);

    // The first storage went from magnum 1 to 2 when it wrote, and this new one is at 1. The
    // values differ, so the reader does not stop at the root.
    cConfigurationStorage reread;
    ASSERT_TRUE(Parse(reread, file.text).IsEmpty());
    ASSERT_TRUE(reread.FindDevice(0x77));
    EXPECT_EQ(reread.FindDevice(0x77)->GetAlias(), alias);

    // The file stays well formed for an independent reader.
    keltest::TempDir dir;
    keltest::writeFile(dir.file("kelVorn.xml"), file.text);
    // Starts at -1 so that a command that never reports a status cannot pass for success. The test
    // needs xmllint on the machine that runs it.
    int exitStatus = -1;
    keltest::runCommand("xmllint --noout '" + dir.file("kelVorn.xml") + "' 2>&1", &exitStatus);
    EXPECT_EQ(exitStatus, 0);
}

TEST(ConfigurationReader, ReadsTheSample) {
    cConfigurationStorage storage;
    ASSERT_TRUE(Parse(storage, kSampleFile).IsEmpty());
    // The storage takes over the file's magnum as it stands; reading does not advance it the way
    // writing does.
    EXPECT_EQ(storage.GetMagnum(), 7u);
    auto device = storage.FindDevice(0x1A2B3C);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->GetAlias(), "Bench,3");
    EXPECT_EQ(storage.QueryPortNumber(0x1A2B3C, 1), 1u);
    EXPECT_EQ(storage.QueryPortNumber(0x1A2B3C, 2), 4u);
    EXPECT_EQ(device->GetPort(2)->GetProtocol(), kelvrnhc::kProtocolLin);
}

// Each text holds exactly one device, and the port at `index` shows how the text was understood.
TEST(ConfigurationReader, AcceptedSpellings) {
    struct Case {
        const char* name;
        std::string text;
        uint32_t serial;
        uint32_t index;
        uint32_t number;  // of the port at `index`
    };
    const std::string port1 = "    <Port protocol=\"1\" portindex=\"1\">\n      <Property portnumber=\"6\"/>\n    </Port>\n";
    // Some expected numbers differ from the text. A port without a property, or with 201, gets 1;
    // a second port asking for the taken 1 gets 2. Of two ports at index 1 the first stays, with
    // 8. An unknown element is passed over but its content is not: the property inside Other still
    // gives its port number 12.
    const Case cases[] = {
        {"lower-case hex with prefix", Root("3", "  <Device serialnumber=\"0x1a2b\">\n" + port1 + "  </Device>\n"),
         0x1A2B, 1, 6},
        {"hex without prefix", Root("3", "  <Device serialnumber=\"1A2B\">\n" + port1 + "  </Device>\n"), 0x1A2B, 1,
         6},
        {"no final line feed",
         std::string(kSampleFile).substr(0, std::string(kSampleFile).size() - 1), 0x1A2B3C, 2, 4},
        {"empty lines", std::string(kSampleFile) + "\n\n\n", 0x1A2B3C, 2, 4},
        {"lines joined", "<KEL-Vorn_Hardware_Configuration magnum=\"9\"><Device serialnumber=\"0x10\"><Port "
                         "portindex=\"2\" protocol=\"3\"><Property portnumber=\"12\"/></Port></Device>"
                         "</KEL-Vorn_Hardware_Configuration>",
         0x10, 2, 12},
        {"unknown elements and attributes ignored",
         Root("3", "  <Note text=\"x\"/>\n  <Device serialnumber=\"0x10\" colour=\"red\">\n    <Extra/>\n"
                   "    <Port protocol=\"3\" portindex=\"2\"><Other><Property portnumber=\"12\"/></Other></Port>\n"
                   "  </Device>\n"),
         0x10, 2, 12},
        {"port without property gets the first free number",
         Root("3", "  <Device serialnumber=\"0x10\">\n    <Port protocol=\"1\" portindex=\"1\"/>\n  </Device>\n"),
         0x10, 1, 1},
        {"portnumber above 200 gets the first free number",
         Root("3", "  <Device serialnumber=\"0x10\">\n    <Port protocol=\"1\" portindex=\"1\">"
                   "<Property portnumber=\"201\"/></Port>\n  </Device>\n"),
         0x10, 1, 1},
        {"number taken by an earlier port gets the first free one",
         Root("3", "  <Device serialnumber=\"0x10\">\n"
                   "    <Port protocol=\"1\" portindex=\"1\"><Property portnumber=\"1\"/></Port>\n"
                   "    <Port protocol=\"1\" portindex=\"2\"><Property portnumber=\"1\"/></Port>\n  </Device>\n"),
         0x10, 2, 2},
        {"second port at one index ignored",
         Root("3", "  <Device serialnumber=\"0x10\">\n"
                   "    <Port protocol=\"1\" portindex=\"1\"><Property portnumber=\"8\"/></Port>\n"
                   "    <Port protocol=\"3\" portindex=\"1\"><Property portnumber=\"9\"/></Port>\n  </Device>\n"),
         0x10, 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cConfigurationStorage storage;
        cEnsStatus status = Parse(storage, c.text);
        // An ASSERT leaves the whole test, so the cases after a failing one are not run. The code
        // is printed in hexadecimal and the line in decimal.
        ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode() << " line " << std::dec << status.GetLine();
        EXPECT_EQ(storage.QueryPortNumber(c.serial, c.index), c.number);
        EXPECT_EQ(storage.GetDevices().size(), 1u);
    }
}

TEST(ConfigurationReader, DeviceWithoutAliasGetsAGeneratedOne) {
    cConfigurationStorage storage;
    ASSERT_TRUE(Parse(storage, Root("3", "  <Device serialnumber=\"0x1\" alias=\"VORNDev1\">\n  </Device>\n"
                                         "  <Device serialnumber=\"0x2\">\n  </Device>\n"))
                    .IsEmpty());
    // The first device already holds VORNDev1, so the generated name moves on to the next number.
    EXPECT_EQ(storage.FindDevice(2)->GetAlias(), "VORNDev2");
    // The generated alias is stored in the device, so the next write puts it into the file.
    tMemoryFile file;
    storage.WriteFile(file);
    EXPECT_NE(file.text.find("<Device serialnumber=\"0x2\" alias=\"VORNDev2\">"), std::string::npos);
}

// Faults in structure, numbers and XML syntax all end in the same code. The one exception is a
// protocol that is a readable number but not a known protocol: 4 gives
// kelvornErrInterfaceNotFound, while a missing protocol counts as file damage.
TEST(ConfigurationReader, RejectedFiles) {
    struct Case {
        const char* name;
        std::string text;
        int32_t code;
    };
    const std::string device = "  <Device serialnumber=\"0x10\">\n  </Device>\n";
    // 4294967296 and 0x100000000 are both 2^32, the first value that no longer fits in 32 bits.
    // The portindex 4000000000 does fit, so it has to be refused by the limit on indices and not
    // by the conversion.
    const Case cases[] = {
        {"magnum missing", std::string(kHead) + "<KEL-Vorn_Hardware_Configuration version =\"1.0\">\n" + device +
                               "</KEL-Vorn_Hardware_Configuration>\n", kelvornErrAliasFileDamaged},
        {"magnum not a number", Root("seven", device), kelvornErrAliasFileDamaged},
        {"negative magnum", Root("-1", device), kelvornErrAliasFileDamaged},
        {"magnum above 32 bits", Root("4294967296", device), kelvornErrAliasFileDamaged},
        {"port directly in the root", Root("3", "  <Port protocol=\"1\" portindex=\"1\"/>\n"), kelvornErrAliasFileDamaged},
        {"property directly in a device",
         Root("3", "  <Device serialnumber=\"0x10\">\n    <Property portnumber=\"1\"/>\n  </Device>\n"), kelvornErrAliasFileDamaged},
        {"device inside a device",
         Root("3", "  <Device serialnumber=\"0x10\">\n" + device + "  </Device>\n"), kelvornErrAliasFileDamaged},
        {"second root inside the root", Root("3", "<KEL-Vorn_Hardware_Configuration magnum=\"3\"/>\n"), kelvornErrAliasFileDamaged},
        {"device under an unknown root", "<Other>\n" + device + "</Other>\n", kelvornErrAliasFileDamaged},
        {"unknown protocol",
         Root("3", "  <Device serialnumber=\"0x10\">\n    <Port protocol=\"4\" portindex=\"1\"/>\n  </Device>\n"),
         kelvornErrInterfaceNotFound},
        {"protocol missing",
         Root("3", "  <Device serialnumber=\"0x10\">\n    <Port portindex=\"1\"/>\n  </Device>\n"), kelvornErrAliasFileDamaged},
        {"portindex not a number",
         Root("3", "  <Device serialnumber=\"0x10\">\n    <Port protocol=\"1\" portindex=\"one\"/>\n  </Device>\n"), kelvornErrAliasFileDamaged},
        {"portindex 0",
         Root("3", "  <Device serialnumber=\"0x10\">\n    <Port protocol=\"1\" portindex=\"0\"/>\n  </Device>\n"), kelvornErrAliasFileDamaged},
        {"portindex beyond any device",
         Root("3", "  <Device serialnumber=\"0x10\">\n    <Port protocol=\"1\" portindex=\"4000000000\"/>\n"
                   "  </Device>\n"), kelvornErrAliasFileDamaged},
        {"portnumber missing",
         Root("3", "  <Device serialnumber=\"0x10\">\n    <Port protocol=\"1\" portindex=\"1\"><Property/></Port>\n"
                   "  </Device>\n"), kelvornErrAliasFileDamaged},
        {"serial number not hexadecimal", Root("3", "  <Device serialnumber=\"ZZ\">\n  </Device>\n"), kelvornErrAliasFileDamaged},
        {"serial number missing", Root("3", "  <Device alias=\"A\">\n  </Device>\n"), kelvornErrAliasFileDamaged},
        {"serial number above 32 bits", Root("3", "  <Device serialnumber=\"0x100000000\">\n  </Device>\n"), kelvornErrAliasFileDamaged},
        {"same serial number twice", Root("3", device + device), kelvornErrAliasFileDamaged},
        {"not well formed", Root("3", "  <Device serialnumber=\"0x10\">\n"), kelvornErrAliasFileDamaged},
        {"text after the root", std::string(kSampleFile) + "<Device serialnumber=\"0x1\"/>\n", kelvornErrAliasFileDamaged},
        {"no element at all", "just text\n", kelvornErrAliasFileDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cConfigurationStorage storage;
        // The usable magnums in these texts are 3 and 7. With 2 in the storage the reader does not
        // stop at the root and gets as far as the fault.
        storage.SetMagnum(2);
        cEnsStatus status = Parse(storage, c.text);
        ASSERT_TRUE(status.IsFatal());
        EXPECT_EQ(status.GetComponent(), 10u);
        EXPECT_EQ(status.GetCode(), c.code);
    }
}

// Only an equal magnum together with stopWhenCurrent skips the devices. A storage at 8 still reads
// a file at 7, so the test is for a difference and not for the newer copy. A file magnum of 0 is
// stored as 1, yet it does not count as equal to a storage at 1.
TEST(ConfigurationReader, MagnumDecidesWhetherTheDevicesAreRead) {
    struct Case {
        const char* name;
        uint32_t storageMagnum;
        bool stopWhenCurrent;
        const char* fileMagnum;
        bool devicesRead;
        uint32_t magnumAfter;
    };
    const Case cases[] = {
        {"equal magnum stops at the root", 7, true, "7", false, 7},
        {"equal magnum without stop reads", 7, false, "7", true, 7},
        {"older copy reads", 6, true, "7", true, 7},
        {"newer copy reads too", 8, true, "7", true, 7},
        {"magnum 0 always reads and counts as 1", 1, true, "0", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cConfigurationStorage storage;
        storage.SetMagnum(c.storageMagnum);
        storage.AddDevice(0x99, std::nullopt);  // what the session held before
        std::string text = std::string(kSampleFile);
        // 10 is the length of magnum="7". If the sample no longer contained that text, find would
        // return npos and replace would throw.
        text.replace(text.find("magnum=\"7\""), 10, std::string("magnum=\"") + c.fileMagnum + "\"");
        // Text after an up-to-date root is not read at all.
        if (!c.devicesRead) text += "<not well formed";
        ASSERT_TRUE(Parse(storage, text, c.stopWhenCurrent).IsEmpty());
        EXPECT_EQ(storage.GetMagnum(), c.magnumAfter);
        EXPECT_EQ(bool(storage.FindDevice(0x1A2B3C)), c.devicesRead);
        // Reading replaces the former content instead of adding to it: 0x99 is gone once the
        // sample's device is there, and stays when the reader stops at the root.
        EXPECT_EQ(bool(storage.FindDevice(0x99)), !c.devicesRead);
    }
}

// Neither the magnum 9 nor the empty content is taken over, so the storage is not cleared merely
// because a parse begins. A device under an unknown root is refused instead, as the rejected files
// show.
TEST(ConfigurationReader, WellFormedFileOfUnknownElementsChangesNothing) {
    cConfigurationStorage storage;
    storage.SetMagnum(5);
    storage.AddDevice(0x99, std::nullopt);
    ASSERT_TRUE(Parse(storage, "<Configuration magnum=\"9\"><Item/></Configuration>").IsEmpty());
    EXPECT_EQ(storage.GetMagnum(), 5u);
    EXPECT_TRUE(storage.FindDevice(0x99));
}

}  // namespace
