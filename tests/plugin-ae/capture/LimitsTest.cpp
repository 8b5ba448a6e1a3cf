// Texts, MAC numbers, frames and regions at and past their limits: a
// refused block leaves nothing of itself in the file.
#include <gtest/gtest.h>

#include <boost/numeric/conversion/converter_policies.hpp>
#include <stdexcept>

#include "hwmanager/ae/formats/EnetFormats.h"
#include "plugin-ae/capture/PcapNg.h"
#include "support/TestSupport.h"
#include "tests/plugin-ae/capture/CaptureFixture.h"

namespace {

using namespace captest;
using namespace kelvrnhm_ae_1_0;
using nVORNPLUGIN_AE100::PcapNg;
using nVORNPLUGIN_AE100::SyncFileIO;
using tWriter = PcapNg<SyncFileIO>;

// An option's length field in pcapng has 16 bits, so 65535 is the longest text it can describe and
// one byte more must be refused.
const std::string kLongest(65535, 'h');
const std::string kTooLong(65536, 'h');

TEST(LimitsTest, TextsOfSixtyFiveThousandFiveHundredThirtyFiveBytesPass) {
    keltest::TempDir dir;
    const std::string path = dir.file("cap.pcapng");
    tCaptureInterfaceInfo info = MakeInterfaceInfo();
    info.hardware = kLongest;
    info.interfaceName = kLongest;
    info.interfaceDescription = kLongest;
    {
        tWriter writer(path, 0, info, 0);
        // A 60-byte frame needs no padding, so its block takes 100 + 60 = 160 bytes.
        tRingFrame frame(MakeEthernetFrame(60, 1), kEnetRxFlagReceived, 1, 2);
        frame.LogInto(writer);
        writer.FlushAll();
    }
    // Section header: 40 + 65536 + 44; interface: 68 + 3 * 65536.
    EXPECT_EQ(FileSize(path), (40 + 65536 + 44) + (68 + 3 * 65536) + 160);
    const auto lines = TsharkFields(path, {"frame.len", "frame.interface_name"});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "60|" + kLongest);
}

TEST(LimitsTest, RefusedHeaderTextOrMacLeavesAnEmptyFile) {
    struct tCase {
        const char* what;
        void (*spoil)(tCaptureInterfaceInfo&);
    };
    // Each case breaks one field of otherwise valid settings. The last number of the first MAC
    // case is hexadecimal 100, which is 256 and one more than a byte holds. The lambdas capture
    // nothing, so they convert to plain function pointers.
    const tCase cases[] = {
        {"hardware", [](tCaptureInterfaceInfo& i) { i.hardware = kTooLong; }},
        {"name", [](tCaptureInterfaceInfo& i) { i.interfaceName = kTooLong; }},
        {"description", [](tCaptureInterfaceInfo& i) { i.interfaceDescription = kTooLong; }},
        {"MAC 256", [](tCaptureInterfaceInfo& i) { i.macAddress = "00:80:2f:1a:b2:100"; }},
        {"MAC of five numbers", [](tCaptureInterfaceInfo& i) { i.macAddress = "00:80:2f:1a:b2"; }},
    };
    for (const auto& c : cases) {
        keltest::TempDir dir;
        const std::string path = dir.file("cap.pcapng");
        tCaptureInterfaceInfo info = MakeInterfaceInfo();
        c.spoil(info);
        EXPECT_THROW(tWriter(path, 0, info, 0), boost::numeric::positive_overflow) << c.what;
        // The size is 0 and not -1: the file has been created by the time the constructor throws,
        // but no part of a header has reached it.
        EXPECT_EQ(FileSize(path), 0) << c.what;
    }
}

class FrameLimitsTest : public ::testing::Test {
protected:
    // Runs `log` after one good frame and checks that only that frame is in
    // the file afterwards.
    template <class tException, class tLog>
    void ExpectRefused(tLog log, const char* what) {
        // The good frame in front makes sure that a refusal does not disturb data accepted
        // earlier.
        keltest::TempDir dir;
        const std::string path = dir.file("cap.pcapng");
        tWriter writer(path, m_timestampMode, MakeInterfaceInfo(), 0);
        tRingFrame good(MakeEthernetFrame(60, 1), kEnetRxFlagReceived, 1, 2);
        // Modes above 1 refuse the good frame as well, so it is left out and the file holds its
        // headers alone.
        if (m_timestampMode <= 1) good.LogInto(writer);
        // This size includes buffered bytes, 236 + 160 = 396 with the good frame. The comparison
        // therefore holds whether or not the writer has flushed by itself, as these tests run on
        // its default clock.
        const uint64_t before = writer.GetWrittenSize();
        EXPECT_THROW(log(writer), tException) << what;
        EXPECT_EQ(writer.GetWrittenSize(), before) << what;
        // The flush brings out whatever the refused block may have left in the buffer, which the
        // file size would then show.
        writer.FlushAll();
        EXPECT_EQ(FileSize(path), static_cast<long long>(before)) << what;
    }

    uint32_t m_timestampMode = 0;
};

TEST_F(FrameLimitsTest, FrameOverSixtyFiveThousandFiveHundredThirtyFiveBytes) {
    // The largest frame also wraps: 30000 bytes at the ring's end and 35535 at its start, so the
    // limit must apply to the sum of the segments, not to each one.
    tRingFrame longest(MakeEthernetFrame(65535, 1), kEnetRxFlagReceived, 1, 2, 30000);
    keltest::TempDir dir;
    tWriter writer(dir.file("cap.pcapng"), 0, MakeInterfaceInfo(), 0);
    longest.LogInto(writer);
    writer.FlushAll();
    EXPECT_EQ(TsharkBytes(dir.file("cap.pcapng")), (std::vector<std::vector<uint8_t>>{longest.Bytes()}));

    tRingFrame tooLong(MakeEthernetFrame(65536, 1), kEnetRxFlagReceived, 1, 2, 30000);
    ExpectRefused<boost::numeric::positive_overflow>([&](tWriter& w) { tooLong.LogInto(w); }, "65536 bytes");
}

TEST_F(FrameLimitsTest, RegionThatIsNotTheFrameIsRefused) {
    struct tCase {
        const char* what;
        void (*spoil)(tRingFrame&);
    };
    const tCase cases[] = {
        {"one segment short", [](tRingFrame& f) { f.Region().first.length -= 1; }},
        {"one segment long", [](tRingFrame& f) { f.Region().first.length += 1; }},
        {"descriptor longer", [](tRingFrame& f) { f.Descriptor().payloadLength += 4; }},
        {"no address", [](tRingFrame& f) { f.Region().first.address = nullptr; }},
    };
    for (const auto& c : cases) {
        // Spoiling changes the frame in place, so each case starts from a new one.
        tRingFrame frame(MakeEthernetFrame(100, 1), kEnetRxFlagReceived, 1, 2);
        c.spoil(frame);
        ExpectRefused<std::invalid_argument>([&](tWriter& w) { frame.LogInto(w); }, c.what);
    }
    // These frames are split at 40, giving segments of 40 and 60 bytes.
    const tCase wrapped[] = {
        {"second segment long", [](tRingFrame& f) { f.Region().second.length += 1; }},
        // Lengths whose sum wraps around to the frame length.
        {"first segment huge",
         [](tRingFrame& f) {
             // As 64-bit numbers, 2^64 - 1 plus 101 wraps around to 100, exactly the frame length.
             // Comparing the sum alone would accept this region and then read far past the ring,
             // so the lengths need a check that cannot overflow.
             f.Region().first.length = ~0ull;
             f.Region().second.length = 101;
         }},
        {"second segment huge",
         [](tRingFrame& f) {
             f.Region().first.length = 101;
             f.Region().second.length = ~0ull;
         }},
        {"three segments", [](tRingFrame& f) { f.Region().second.next = &f.Region().first; }},
        {"next outside the region", [](tRingFrame& f) { f.Region().first.next = &f.Region().first; }},
    };
    for (const auto& c : wrapped) {
        tRingFrame frame(MakeEthernetFrame(100, 1), kEnetRxFlagReceived, 1, 2, 40);
        c.spoil(frame);
        ExpectRefused<std::invalid_argument>([&](tWriter& w) { frame.LogInto(w); }, c.what);
    }
}

TEST_F(FrameLimitsTest, TimestampModeIsCheckedPerFrame) {
    m_timestampMode = 2;  // the writer opens; the first frame is refused
    tRingFrame frame(MakeEthernetFrame(60, 1), kEnetRxFlagReceived, 1, 2);
    ExpectRefused<std::invalid_argument>([&](tWriter& w) { frame.LogInto(w); }, "mode 2");
    keltest::TempDir dir;
    tWriter writer(dir.file("cap.pcapng"), 2, MakeInterfaceInfo(), 0);
    try {
        frame.LogInto(writer);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        // A bad region raises the same exception type, so the text is what shows that the mode was
        // the cause.
        EXPECT_STREQ(e.what(), "Timestamp mode is invalid.");
    }
}

}  // namespace
