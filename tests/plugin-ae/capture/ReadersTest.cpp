// Capture files read back by independent pcapng readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "hwmanager/ae/formats/EnetFormats.h"
#include "plugin-ae/capture/CreateLogger.h"
#include "support/TestSupport.h"
#include "tests/plugin-ae/capture/CaptureFixture.h"

namespace {

using namespace captest;
using namespace kelvrnhm_ae_1_0;
using nVORNPLUGIN_AE100::CreateLogger;

// A frame to log together with what tshark should report for it. The two time stamps differ in
// each case, so a writer that picks the wrong one is caught.
struct tFrameCase {
    size_t length;
    uint32_t flags;
    uint64_t timestamp1;
    uint64_t timestamp2;
    size_t split;  // SIZE_MAX: one segment
    const char* direction;  // as tshark reports epb_flags
    const char* crcError;
};

// The lengths include odd ones that need padding and a bare 14-byte header; the splits go down to
// a single byte before the wrap. With both direction flags set, received wins; with neither, the
// direction is 0. The CRC flag is reported independently of the direction, and the driver flag
// shows in neither field.
const tFrameCase kFrames[] = {
    {60, kEnetRxFlagReceived, 1700000000123456789ull, 1700000001000000001ull, SIZE_MAX, "0x00000001", "0"},
    {61, kEnetRxFlagTransmitted | kEnetRxFlagDriver, 1700000002000000002ull, 1700000003999999999ull, 20, "0x00000002", "0"},
    {1518, kEnetRxFlagReceived | kEnetRxFlagCrcError, 1700000004000000000ull, 1700000005000000123ull, 1000, "0x00000001", "1"},
    {64, kEnetRxFlagCrcError, 1700000006000000006ull, 1700000007000000007ull, SIZE_MAX, "0x00000000", "1"},
    {14, kEnetRxFlagReceived | kEnetRxFlagTransmitted, 1700000008000000008ull, 1700000009000000009ull, 1, "0x00000001",
     "0"},
};

std::string EpochText(uint64_t ns) {
    char text[32];
    // The nine-digit padding keeps leading zeros: 1700000001000000001 becomes
    // "1700000001.000000001". Integer arithmetic matters, since a double cannot hold all 19
    // digits.
    std::snprintf(text, sizeof text, "%llu.%09llu", static_cast<unsigned long long>(ns / 1000000000),
                  static_cast<unsigned long long>(ns % 1000000000));
    return text;
}

// The test parameter is the time stamp mode given to the writer.
class ReadersTest : public ::testing::TestWithParam<uint32_t> {
protected:
    // Writes every case through the single-file writer.
    std::string WriteCases() {
        const std::string path = m_dir.file("cap.pcapng");
        // No time stamp generator is needed with threshold 0, because the single file keeps the
        // path it is given.
        auto logger = CreateLogger(path, 0, GetParam(), MakeInterfaceInfo(), 0, nullptr);
        for (size_t i = 0; i < std::size(kFrames); ++i) {
            const auto& c = kFrames[i];
            // The seed is the frame's index, so the tests can generate the expected bytes again
            // from the table without keeping the logged frames.
            tRingFrame frame(MakeEthernetFrame(c.length, static_cast<uint8_t>(i)), c.flags, c.timestamp1,
                             c.timestamp2, c.split);
            // The frame is destroyed at the end of this round, before the flush below, so the
            // logger must not depend on its memory after this call.
            frame.LogInto(*logger);
        }
        logger->FlushAll();
        return path;
    }
    // Mode 0 records the first time stamp and mode 1 the second.
    uint64_t StampOf(const tFrameCase& c) const { return GetParam() == 0 ? c.timestamp1 : c.timestamp2; }

    keltest::TempDir m_dir;
};

TEST_P(ReadersTest, TsharkSeesBytesFlagsAndNanosecondStamps) {
    const std::string path = WriteCases();
    const auto lines = TsharkFields(path, {"frame.len", "frame.interface_name", "frame.interface_description",
                                           "frame.packet_flags_direction", "frame.packet_flags_crc_error",
                                           "frame.time_epoch"});
    // A fatal check, since the loop indexes the lines by frame number.
    ASSERT_EQ(lines.size(), std::size(kFrames));
    for (size_t i = 0; i < std::size(kFrames); ++i) {
        const auto& c = kFrames[i];
        // In mode 0, frame 1 gives "61|ENET1|Automotive Ethernet port
        // 1|0x00000002|0|1700000002.000000002".
        const std::string expected = std::to_string(c.length) + "|ENET1|Automotive Ethernet port 1|" + c.direction +
                                     "|" + c.crcError + "|" + EpochText(StampOf(c));
        EXPECT_EQ(lines[i], expected) << "frame " << i;
    }
    // The fields above show just the length, so the content is compared through a second tshark
    // run.
    const auto bytes = TsharkBytes(path);
    ASSERT_EQ(bytes.size(), std::size(kFrames));
    for (size_t i = 0; i < std::size(kFrames); ++i) {
        EXPECT_EQ(bytes[i], MakeEthernetFrame(kFrames[i].length, static_cast<uint8_t>(i))) << "frame " << i;
    }
}

TEST_P(ReadersTest, RdpcapSeesBytesAndNanosecondStamps) {
    const auto packets = ScapyRead(WriteCases());
    ASSERT_EQ(packets.size(), std::size(kFrames));
    for (size_t i = 0; i < std::size(kFrames); ++i) {
        EXPECT_EQ(packets[i].bytes, MakeEthernetFrame(kFrames[i].length, static_cast<uint8_t>(i))) << "frame " << i;
        // The stamps are compared as decimal text, so no conversion on this side can round them.
        EXPECT_EQ(packets[i].timeNs, std::to_string(StampOf(kFrames[i]))) << "frame " << i;
    }
}

// Both tests run once for each mode, because the mode decides which stamp the readers should see.
INSTANTIATE_TEST_SUITE_P(TimestampModes, ReadersTest, ::testing::Values(0u, 1u));

TEST(ReadersInfoTest, CapinfosReportsInterfaceAndApplication) {
    keltest::TempDir dir;
    const std::string path = dir.file("cap.pcapng");
    {
        auto logger = CreateLogger(path, 0, 0, MakeInterfaceInfo(), 0, nullptr);
        tRingFrame frame(MakeEthernetFrame(60, 1), kEnetRxFlagReceived, 1, 2);
        frame.LogInto(*logger);
        logger->FlushAll();
    }
    // capinfos aligns its values with runs of blanks: compare trimmed lines.
    std::vector<std::string> lines;
    for (const auto& line : SplitLines(RunOracle("capinfos '" + path + "' 2>&1"))) {
        std::string collapsed;
        for (char c : line) {
            // Leading blanks vanish and inner runs shrink to one, so "Capture hardware:    AE-4"
            // becomes "Capture hardware: AE-4". A blank at the end of a line would stay.
            if (c == ' ' && (collapsed.empty() || collapsed.back() == ' ')) continue;
            collapsed += c;
        }
        lines.push_back(collapsed);
    }
    for (const char* expected : {"Capture hardware: AE-4 port board rev. B",
                                 "Capture application: Kelvorn automotive-Ethernet plug-in: 1.0.0",
                                 "Number of interfaces in file: 1", "Name = ENET1",
                                 "Description = Automotive Ethernet port 1", "Encapsulation = Ethernet (1 - ether)",
                                 "Hardware = AE-4 port board rev. B", "Speed = 100000000",
                                 "Time precision = nanoseconds (9)", "Number of packets = 1"}) {
        // Whole lines are compared, in any order, so "Number of packets = 1" cannot match a count
        // of 10.
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
}

}  // namespace
