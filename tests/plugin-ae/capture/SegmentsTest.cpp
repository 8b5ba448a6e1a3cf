// Segmenting writer: rotation, file names, and each segment as a file of
// its own.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "foundation/ensStatus/cEnsStatus.h"
#include "hwmanager/ae/formats/EnetFormats.h"
#include "kelvornStatus.h"
#include "plugin-ae/capture/CreateLogger.h"
#include "plugin-ae/capture/PcapNgSgmt.h"
#include "plugin-ae/capture/TimeStampGenerator.h"
#include "support/TestSupport.h"
#include "tests/plugin-ae/capture/CaptureFixture.h"

namespace {

using namespace captest;
using namespace kelvrnhm_ae_1_0;
using nVORNPLUGIN_AE100::CreateLogger;
using nVORNPLUGIN_AE100::iTimeStampGenerator;
using nVORNPLUGIN_AE100::SegmentFileName;
using nVORNPLUGIN_AE100::SplitSegmentPath;

// A constant time text makes the segment names predictable; within a test they differ by number
// alone.
class tFixedStamp final : public iTimeStampGenerator {
public:
    std::string NowText() const override { return "20261214131500"; }
};

// The headers take 236 bytes and each frame block 164. One frame brings a segment to 400, just
// short of the threshold of 401, and the second to 564. The change of segment waits for the next
// frame, so the third one opens a new file.
constexpr uint64_t kHeaderBytes = 108 + 128;
constexpr uint64_t kBlockBytes = 100 + 64;  // a 64-byte frame
// Two frames per segment: the second takes the file past the threshold.
constexpr uint64_t kTwoFrameThreshold = kHeaderBytes + kBlockBytes + 1;

std::unique_ptr<nVORNPLUGIN_AE100::iLogger> OpenSegmented(const std::string& path, uint64_t threshold) {
    // Open mode 1 makes the writer refuse a segment name that already exists. Time stamp mode 0
    // takes the first stamp of a frame.
    return CreateLogger(path, threshold, 0, MakeInterfaceInfo(), 1, std::make_shared<tFixedStamp>());
}

void LogNumberedFrame(nVORNPLUGIN_AE100::iLogger& logger, int number) {
    // The number sets the byte pattern and moves the first stamp on by a nanosecond, so frames can
    // be told apart and sort by time in the order they were logged. The second stamp is unused in
    // this mode.
    tRingFrame frame(MakeEthernetFrame(64, static_cast<uint8_t>(number)), kEnetRxFlagReceived,
                     1700000000000000000ull + number, 0);
    frame.LogInto(logger);
}

TEST(SegmentsTest, EverySegmentStandsAloneAndTheyMergeInOrder) {
    keltest::TempDir dir;
    const std::string path = dir.file("cap.pcapng");
    auto logger = OpenSegmented(path, kTwoFrameThreshold);
    EXPECT_STREQ(logger->GetName(), "PcapNgSgmt<SyncFileIO>");
    for (int i = 0; i < 7; ++i) LogNumberedFrame(*logger, i);
    logger->FlushAll();

    const std::vector<std::string> expected = {
        dir.file("cap_00001_20261214131500.pcapng"), dir.file("cap_00002_20261214131500.pcapng"),
        dir.file("cap_00003_20261214131500.pcapng"), dir.file("cap_00004_20261214131500.pcapng")};
    ASSERT_EQ(ListFolder(dir.path()), expected);  // the configured path itself is never created
    const int packetsPerSegment[] = {2, 2, 2, 1};
    for (size_t i = 0; i < expected.size(); ++i) {
        // Each segment is read without the others, which works because each has its own header
        // blocks.
        const std::string report = RunOracle("capinfos -M -c '" + expected[i] + "' 2>&1");
        EXPECT_NE(report.find("Number of packets:   " + std::to_string(packetsPerSegment[i])), std::string::npos)
            << report;
    }

    // The merged file goes into the same folder, so it has to be made after the folder has been
    // listed.
    const std::string merged = dir.file("merged.pcapng");
    RunOracle("mergecap -w '" + merged + "' '" + expected[0] + "' '" + expected[1] + "' '" + expected[2] + "' '" +
              expected[3] + "' 2>&1");
    // mergecap orders packets by time stamp, so the frames must come back as 0 to 6 across the
    // four files.
    const auto bytes = TsharkBytes(merged);
    ASSERT_EQ(bytes.size(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(bytes[i], MakeEthernetFrame(64, static_cast<uint8_t>(i))) << i;
}

TEST(SegmentsTest, NamesFollowTheConfiguredPath) {
    struct tCase {
        const char* configured;  // below the temporary folder
        const char* first;
    };
    // The number goes in front of the last dot of the file name; a dot in a folder name does not
    // count. The names "." and ".." are treated as plain names, so their segments stay inside the
    // temporary folder.
    const tCase cases[] = {
        {"capture", "capture_00001_20261214131500"},
        {"v1.2/capture", "v1.2/capture_00001_20261214131500"},
        {"cap.tar.gz", "cap.tar_00001_20261214131500.gz"},
        {".", "._00001_20261214131500"},
        {"..", ".._00001_20261214131500"},
    };
    for (const auto& c : cases) {
        keltest::TempDir dir;
        // The folder must exist beforehand, because opening a capture does not create one.
        std::filesystem::create_directory(dir.file("v1.2"));
        auto logger = OpenSegmented(dir.file(c.configured), 1);
        // No frame has been logged: opening the logger already creates the first segment.
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.file(c.first))) << c.configured;
    }
}

TEST(SegmentsTest, SegmentNumbersHaveAtLeastFiveDigits) {
    const auto path = SplitSegmentPath("/d/cap.pcapng");
    EXPECT_EQ(SegmentFileName(path, 1, "T"), "/d/cap_00001_T.pcapng");
    EXPECT_EQ(SegmentFileName(path, 99999, "T"), "/d/cap_99999_T.pcapng");
    // From 100000 on the number grows to six digits instead of being cut, and a sort by name then
    // no longer follows the segment order.
    EXPECT_EQ(SegmentFileName(path, 100000, "T"), "/d/cap_100000_T.pcapng");
}

TEST(SegmentsTest, PathSplitsAtTheFileNamesLastDot) {
    struct tCase {
        const char* path;
        const char* base;
        const char* extension;
    };
    // In each case base and extension joined give back the path. A leading dot counts as the last
    // one, so ".hidden" is all extension, while "." and ".." have none.
    const tCase cases[] = {
        {"dir/cap.pcapng", "dir/cap", ".pcapng"}, {"dir/cap", "dir/cap", ""}, {"a.b/cap", "a.b/cap", ""},
        {"dir/.", "dir/.", ""}, {"..", "..", ""}, {"dir/.hidden", "dir/", ".hidden"}, {"cap.", "cap", "."},
    };
    for (const auto& c : cases) {
        const auto split = SplitSegmentPath(c.path);
        EXPECT_EQ(split.base, c.base) << c.path;
        EXPECT_EQ(split.extension, c.extension) << c.path;
    }
}

TEST(SegmentsTest, TimeTextIsLocalTimeToTheSecond) {
    const std::time_t before = std::time(nullptr);
    const std::string text = nVORNPLUGIN_AE100::TimeStampGenerator().NowText();
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(text.size(), 14u);
    std::tm parsed{};
    ASSERT_NE(strptime(text.c_str(), "%Y%m%d%H%M%S", &parsed), nullptr) << text;
    // The text carries no daylight saving information; -1 has mktime work it out for that date.
    // Left at 0, the result could be an hour off in summer.
    parsed.tm_isdst = -1;
    const std::time_t stamp = std::mktime(&parsed);
    // The text has whole seconds, as do both bounds, so the stamp must lie between them even if a
    // second passes during the test.
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
}

TEST(SegmentsTest, ReopenedSegmentIsLeftForAWritableNextOne) {
    keltest::TempDir dir;
    auto logger = OpenSegmented(dir.file("cap.pcapng"), kHeaderBytes + 1);
    LogNumberedFrame(*logger, 0);  // segment 1 is full
    // The flush has to come before the reopening: bytes still buffered afterwards could not be
    // written, and the change of segment would fail.
    logger->FlushAll();
    logger->ReopenForRead();
    // The first segment holds 400 bytes against a threshold of 237, so this frame opens segment 2,
    // which is writable although the logger was reopened for reading.
    LogNumberedFrame(*logger, 1);
    logger->FlushAll();
    const auto files = ListFolder(dir.path());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(TsharkBytes(files[0]), (std::vector<std::vector<uint8_t>>{MakeEthernetFrame(64, 0)}));
    EXPECT_EQ(TsharkBytes(files[1]), (std::vector<std::vector<uint8_t>>{MakeEthernetFrame(64, 1)}));
}

TEST(SegmentsTest, FailedChangeOfSegmentKeepsTheOldFileCurrent) {
    keltest::TempDir dir;
    auto logger = OpenSegmented(dir.file("cap.pcapng"), kHeaderBytes + 1);
    logger->ReopenForRead();
    // Buffered bytes count towards the threshold, so the segment is full at 400 bytes although the
    // file holds just its headers.
    LogNumberedFrame(*logger, 0);  // buffered: it cannot reach the file
    try {
        // The change of segment must first write out the old one, and that fails. No second file
        // may exist afterwards, or the frame still in the buffer would be left behind.
        LogNumberedFrame(*logger, 1);
        ADD_FAILURE() << "no status exception";
    } catch (const nZOVURA000::cExceptionBase& e) {
        EXPECT_EQ(e.GetStatus().GetCode(), kelvornErrCaptureFileWrite);
    }
    EXPECT_EQ(ListFolder(dir.path()).size(), 1u);

    // A segment name that is taken: open mode 1 refuses it, segment 1 stays.
    keltest::TempDir other;
    // The fixed time text makes the name of segment 2 known in advance.
    keltest::writeFile(other.file("cap_00002_20261214131500.pcapng"), "taken");
    auto second = OpenSegmented(other.file("cap.pcapng"), kHeaderBytes + 1);
    LogNumberedFrame(*second, 0);
    try {
        LogNumberedFrame(*second, 1);
        ADD_FAILURE() << "no status exception";
    } catch (const nZOVURA000::cExceptionBase& e) {
        EXPECT_EQ(e.GetStatus().GetCode(), kelvornErrCaptureFileExists);
    }
    // After the refused change the first segment still accepts a flush. It holds frame 0 alone;
    // the frame that triggered the change is not in it.
    second->FlushAll();
    EXPECT_EQ(TsharkBytes(other.file("cap_00001_20261214131500.pcapng")).size(), 1u);
    EXPECT_EQ(keltest::readFile(other.file("cap_00002_20261214131500.pcapng")), "taken");
}

}  // namespace
