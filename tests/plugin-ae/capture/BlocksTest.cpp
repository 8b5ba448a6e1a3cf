// Exact bytes of the blocks in a capture file.
#include <gtest/gtest.h>

#include <boost/numeric/conversion/converter_policies.hpp>
#include <cstring>

#include "hwmanager/ae/formats/EnetFormats.h"
#include "plugin-ae/capture/PcapNg.h"
#include "plugin-ae/capture/PcapNgBlocks.h"
#include "support/TestSupport.h"
#include "tests/plugin-ae/capture/CaptureFixture.h"

namespace {

using namespace captest;
using namespace kelvrnhm_ae_1_0;
using nVORNPLUGIN_AE100::kCustomOptionEnterprise;
using nVORNPLUGIN_AE100::PcapNg;
using nVORNPLUGIN_AE100::SyncFileIO;

// The blocks of a file, cut by their total lengths.
std::vector<std::string> ReadBlocks(const std::string& path) {
    const std::string content = keltest::readFile(path);
    std::vector<std::string> blocks;
    // A block starts with a 4-byte type and a 4-byte total length, so at least 8 bytes must remain
    // to read both. A shorter tail ends the loop without a report.
    for (size_t at = 0; at + 8 <= content.size();) {
        uint32_t total = 0;
        std::memcpy(&total, content.data() + at + 4, 4);
        // Type, length and the repeated length at the end already take 12 bytes. The check also
        // keeps the loop moving, since a total of 0 would never advance it.
        if (total < 12 || at + total > content.size()) {
            // Records the failure and returns the blocks cut so far; the fatal assertions cannot
            // be used in a function that returns a value.
            ADD_FAILURE() << "bad block length " << total << " at " << at;
            break;
        }
        blocks.push_back(content.substr(at, total));
        at += total;
    }
    return blocks;
}

// Offsets count from the start of the block, including its type and length. The block must hold at
// least offset + 4 bytes, as nothing is checked here.
uint32_t U32At(const std::string& block, size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, block.data() + offset, 4);
    return value;
}

void PutText(std::string& out, uint16_t code, const std::string& text) {
    PutU16(out, code);
    // The length field holds the unpadded size, while the padding below still occupies space in
    // the block.
    PutU16(out, static_cast<uint16_t>(text.size()));
    out += text;
    // Pads to a multiple of 4. Five characters get (4 - 1) % 4 = 3 zero bytes; for four the outer
    // modulo turns 4 into 0.
    out.append((4 - text.size() % 4) % 4, '\0');
}

void PutCustom(std::string& out, uint16_t subCode, const std::string& value) {
    PutU16(out, 2989);
    // The length covers the value plus 8 bytes: the enterprise number (4), the sub-code (2) and
    // two zero bytes. No padding is added, so values must be a multiple of 4 long. With the 4-byte
    // option head, an 8-byte value makes 20 bytes and a 4-byte value 16.
    PutU16(out, static_cast<uint16_t>(value.size() + 8));
    PutU32(out, kCustomOptionEnterprise);
    PutU16(out, subCode);
    PutU16(out, 0);
    out += value;
}

class BlocksTest : public ::testing::Test {
protected:
    // Writes the frames to a single file and returns its blocks.
    std::vector<std::string> Write(const tCaptureInterfaceInfo& info, std::initializer_list<const tRingFrame*> frames,
                                   uint32_t timestampMode = 0) {
        // Repeated calls in one test reuse this name, so the writer has to start the file afresh
        // for the block counts to hold.
        const std::string path = m_dir.file("cap.pcapng");
        PcapNg<SyncFileIO> writer(path, timestampMode, info, 0);
        for (const auto* frame : frames) frame->LogInto(writer);
        // The writer is still alive when the file is read back, so its buffered data must be
        // pushed out first.
        writer.FlushAll();
        return ReadBlocks(path);
    }

    keltest::TempDir m_dir;
};

TEST_F(BlocksTest, SixtyOneByteFrameMakesOneHundredSixtyFourByteBlock) {
    tRingFrame frame(MakeEthernetFrame(61, 9), kEnetRxFlagReceived | kEnetRxFlagDriver, 0x1122334455667788ull,
                     0x99AABBCCDDEEFF00ull, 40);
    const auto blocks = Write(MakeInterfaceInfo(), {&frame});
    ASSERT_EQ(blocks.size(), 3u);

    std::string expected;
    PutU32(expected, 6);
    // 28 bytes of head, 61 + 3 frame bytes, 8 for the flags option, 20 + 16 + 20 for the custom
    // options, 4 for the end of options and 4 for the repeated length make 164.
    PutU32(expected, 164);
    PutU32(expected, 0);
    // The block stamp is stored as two 32-bit halves, upper half first, whereas the custom options
    // below hold each stamp as one 64-bit value.
    PutU32(expected, 0x11223344);
    PutU32(expected, 0x55667788);
    // Captured and original length, both without the three padding bytes.
    PutU32(expected, 61);
    PutU32(expected, 61);
    expected.append(reinterpret_cast<const char*>(frame.Bytes().data()), 61);
    expected.append(3, '\0');
    PutU16(expected, 2);
    PutU16(expected, 4);
    PutU32(expected, 1);
    std::string stamp1, driver, stamp2;
    PutU64(stamp1, 0x1122334455667788ull);
    PutU32(driver, 1);
    PutU64(stamp2, 0x99AABBCCDDEEFF00ull);
    PutCustom(expected, 257, stamp1);
    PutCustom(expected, 258, driver);
    PutCustom(expected, 259, stamp2);
    // Option code 0 with length 0 ends the option list.
    PutU32(expected, 0);
    PutU32(expected, 164);
    EXPECT_EQ(blocks[2], expected);
}

TEST_F(BlocksTest, HeaderBlocksAsLaidOut) {
    tCaptureInterfaceInfo info = MakeInterfaceInfo();
    info.interfaceName = "";  // still written, with length 0
    info.interfaceDescription = "port";
    info.hardware = "board";
    // One-digit groups and mixed case are accepted; the six bytes expected below are 00 80 2f 1a
    // b2 0c.
    info.macAddress = "0-80-2F-1a-B2-c";
    info.speed = 0x0102030405060708ull;
    // Even without frames the section header and the interface description are written.
    const auto blocks = Write(info, {});
    ASSERT_EQ(blocks.size(), 2u);

    std::string application = "Kelvorn automotive-Ethernet plug-in: 1.0.0";
    std::string shb;
    PutU32(shb, 0x0A0D0D0A);
    // The 40 is 24 bytes of fixed head, two option heads of 4, the end of options and the repeated
    // length. "board" pads to 8, and the 42 characters of the application text pad to 44.
    PutU32(shb, 40 + 8 + 44);
    PutU32(shb, 0x1A2B3C4D);
    PutU16(shb, 1);
    PutU16(shb, 0);
    // All bits set means that the section length is not specified.
    PutU64(shb, ~0ull);
    PutText(shb, 2, "board");
    PutText(shb, 4, application);
    PutU32(shb, 0);
    PutU32(shb, 40 + 8 + 44);
    EXPECT_EQ(blocks[0], shb);

    std::string idb;
    PutU32(idb, 1);
    // The 68 covers the 16-byte head, the options of fixed size, the option heads and the closing
    // 8 bytes. The name adds 0, "port" 4 and "board", padded, 8.
    PutU32(idb, 68 + 0 + 4 + 8);
    PutU16(idb, 1);
    PutU16(idb, 0);
    PutU32(idb, 0);
    PutText(idb, 2, "");
    PutText(idb, 3, "port");
    PutText(idb, 15, "board");
    // The explicit length is needed because the address begins with a zero byte, where a plain
    // literal would end.
    PutText(idb, 6, std::string("\x00\x80\x2f\x1a\xb2\x0c", 6));
    PutU16(idb, 8);
    PutU16(idb, 8);
    PutU64(idb, 0x0102030405060708ull);
    // Resolution 9 means units of 10^-9 seconds, so the stamps count nanoseconds.
    PutText(idb, 9, "\x09");
    PutU32(idb, 0);
    PutU32(idb, 68 + 0 + 4 + 8);
    EXPECT_EQ(blocks[1], idb);
}

TEST_F(BlocksTest, DescriptorFlagsGiveEpbFlagsAndDriverOption) {
    struct tCase {
        uint32_t flags;
        uint32_t epbFlags;
        uint32_t driverFlag;
    };
    // Received wins when both direction flags are set. A CRC error sets bit 24 on top of the
    // direction, giving 0x01000002 for a transmitted frame, and the driver flag shows up in its
    // custom option, not in the block flags.
    const tCase cases[] = {
        {0, 0, 0},
        {kEnetRxFlagReceived, 1, 0},
        {kEnetRxFlagTransmitted, 2, 0},
        {kEnetRxFlagReceived | kEnetRxFlagTransmitted, 1, 0},
        {kEnetRxFlagCrcError, 0x01000000, 0},
        {kEnetRxFlagTransmitted | kEnetRxFlagCrcError, 0x01000002, 0},
        {kEnetRxFlagDriver, 0, 1},
        {0xFFFFFFF0, 0, 0},  // other bits do not leak into the block
    };
    for (const auto& c : cases) {
        tRingFrame frame(MakeEthernetFrame(64, 1), c.flags, 5, 6);
        const auto blocks = Write(MakeInterfaceInfo(), {&frame});
        ASSERT_EQ(blocks.size(), 3u);
        // Options follow the 28-byte head and the 64 frame bytes.
        EXPECT_EQ(U32At(blocks[2], 92 + 4), c.epbFlags) << std::hex << c.flags;
        // Options start at 92; the flags option takes 8 bytes and the first stamp option 20. The
        // driver value follows 12 bytes into the next option, at 132.
        EXPECT_EQ(U32At(blocks[2], 100 + 20 + 12), c.driverFlag) << std::hex << c.flags;
    }
}

TEST_F(BlocksTest, TimestampModePicksTheBlockStampBothStayInOptions) {
    // The four halves are 1, 2, 3 and 4, so each value read back identifies its stamp and its
    // half.
    tRingFrame frame(MakeEthernetFrame(60, 1), kEnetRxFlagReceived, 0x0000000100000002ull, 0x0000000300000004ull);
    for (uint32_t mode : {0u, 1u}) {
        const auto blocks = Write(MakeInterfaceInfo(), {&frame}, mode);
        ASSERT_EQ(blocks.size(), 3u);
        EXPECT_EQ(U32At(blocks[2], 12), mode == 0 ? 1u : 3u);
        EXPECT_EQ(U32At(blocks[2], 16), mode == 0 ? 2u : 4u);
        // Custom options 257 and 259 carry both stamps in either mode.
        EXPECT_EQ(U32At(blocks[2], 88 + 8 + 12), 2u);
        // With 60 frame bytes the options start at 88. Skipping 8, 20 and 16 bytes reaches option
        // 259, and its value begins 12 bytes in, lower half first.
        EXPECT_EQ(U32At(blocks[2], 88 + 8 + 20 + 16 + 12), 4u);
    }
}

TEST(ApplicationTextTest, TakesDescriptionAndVersionFromKeyValueTexts) {
    using nVORNPLUGIN_AE100::MakeApplicationText;
    struct tCase {
        std::vector<const char*> texts;
        const char* expected;
    };
    // Each list ends with a null pointer. The result is description, ": " and version, with
    // missing parts left empty, and a repeated key keeps its last value. In
    // "nKELVersion_FileDescription=a=b" the key becomes "nKELVersion_FileDescription=a", which
    // matches nothing; a line break in the value also prevents a match.
    const tCase cases[] = {
        {{"nKELVersion_FileDescription=Plug", "nKELVersion_ProductVersion=2.1", nullptr}, "Plug: 2.1"},
        {{"nKELVersion_ProductVersion=1", "nKELVersion_ProductVersion=2", nullptr}, ": 2"},
        {{"other=x", nullptr}, ": "},
        {{nullptr}, ": "},
        // The key runs to the last equals sign with a character after it.
        {{"nKELVersion_FileDescription=a=b", nullptr}, ": "},
        {{"nKELVersion_ProductVersion==", nullptr}, ": ="},
        {{"nKELVersion_ProductVersion=", nullptr}, ": "},
        {{"nKELVersion_ProductVersion=1\n", nullptr}, ": "},
    };
    for (const auto& c : cases) EXPECT_EQ(MakeApplicationText(c.texts.data()), c.expected) << c.expected;
}

TEST(MacAddressTest, SixHexNumbersEachFollowedByOneSeparator) {
    using nVORNPLUGIN_AE100::ParseMacAddress;
    using tMac = std::array<uint8_t, 6>;
    EXPECT_EQ(ParseMacAddress("00:80:2f:1a:b2:c3"), (tMac{0x00, 0x80, 0x2f, 0x1a, 0xb2, 0xc3}));
    // The separator may be any of several characters, a 0x prefix is allowed, and text after the
    // sixth number is ignored.
    EXPECT_EQ(ParseMacAddress("1.2.3.4.5.ff"), (tMac{1, 2, 3, 4, 5, 0xff}));
    EXPECT_EQ(ParseMacAddress("0x1:2:3:4:5:6 trailing"), (tMac{1, 2, 3, 4, 5, 6}));
    for (const char* bad : {"", "00:80:2f:1a:b2", "00:80:2f:1a:b2:", "00:80:100:1a:b2:c3", "00:80:2f:1a:b2:-1",
                            "zz:80:2f:1a:b2:c3", "00:80:2f:1a:b2:fffffffffffffffffffff"}) {
        // Too few numbers, values above ff, negative values and non-hex text share one exception
        // type, so a caller cannot tell them apart by type.
        EXPECT_THROW(ParseMacAddress(bad), boost::numeric::positive_overflow) << bad;
    }
}

}  // namespace
