// Flush rules, open modes and write failures of the capture files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

#include "foundation/ensStatus/cEnsStatus.h"
#include "hwmanager/ae/formats/EnetFormats.h"
#include "kelvornStatus.h"
#include "plugin-ae/capture/CreateLogger.h"
#include "plugin-ae/capture/PcapNg.h"
#include "support/SmallTmpfs.h"
#include "support/TestSupport.h"
#include "tests/plugin-ae/capture/CaptureFixture.h"

namespace {

using namespace captest;
using namespace kelvrnhm_ae_1_0;
using nVORNPLUGIN_AE100::PcapNg;
using nVORNPLUGIN_AE100::SyncFileIO;
using nZOVURA000::cExceptionBase;

// The writers take the clock as a plain function pointer, which cannot carry state, so the time
// lives in a global that tests advance by hand instead of sleeping. It counts nanoseconds.
int64_t gNow = 0;
int64_t FakeClock() { return gNow; }

constexpr int64_t kMs = 1000000;

// Runs `action` and returns the status it threw.
template <class tAction>
cEnsStatus StatusThrownBy(tAction action) {
    // Exceptions of other types pass through to the test framework. When nothing is thrown, the
    // failure is recorded and an empty status returned, so the caller can still run its checks.
    try {
        action();
    } catch (const cExceptionBase& e) {
        return e.GetStatus();
    }
    ADD_FAILURE() << "no status exception";
    return {};
}

// The capture failures tested here share everything but the code, so the caller passes just that.
void ExpectCaptureError(const cEnsStatus& status, int32_t code) {
    EXPECT_EQ(status.GetCode(), code);
    EXPECT_TRUE(status.IsFatal());
    EXPECT_EQ(status.GetComponent(), 23u);
    EXPECT_EQ(status.GetFileId(), 11u);
}

class FileLayerTest : public ::testing::Test {
protected:
    // The global clock outlives a test; setting it here keeps one test's advances out of the next.
    void SetUp() override { gNow = 5000 * kMs; }

    std::unique_ptr<PcapNg<SyncFileIO>> OpenWriter(uint32_t openMode = 0) {
        return std::make_unique<PcapNg<SyncFileIO>>(m_path, 0, MakeInterfaceInfo(), openMode, &FakeClock);
    }

    // m_dir must stay declared before m_path, whose initializer uses it. Each test gets a fresh
    // fixture and so a folder of its own.
    keltest::TempDir m_dir;
    std::string m_path = m_dir.file("cap.pcapng");
    tRingFrame m_frame{MakeEthernetFrame(1518, 3), kEnetRxFlagReceived, 1, 2};
};

// The frame's 1518 bytes are padded to a multiple of four, 1520, and the rest of the block takes
// 100, which makes 1620 bytes per logged frame.
constexpr long long kFrameBlockBytes = 100 + 1520;

TEST_F(FileLayerTest, NothingReachesDiskBeforeHundredMillisecondsThenTheWholeBuffer) {
    auto writer = OpenWriter();
    // The headers are already on disk once the writer is open, so later sizes are measured from
    // here.
    const long long headers = FileSize(m_path);
    ASSERT_GT(headers, 0);

    m_frame.LogInto(*writer);
    gNow += 100 * kMs;  // no more than 100 ms: not yet
    m_frame.LogInto(*writer);
    writer->FlushBuffer(false);
    EXPECT_EQ(FileSize(m_path), headers);

    // One nanosecond past 100 ms is enough, and the flush takes both frames, not just the one that
    // has waited long enough.
    gNow += 1;
    writer->FlushBuffer(false);
    EXPECT_EQ(FileSize(m_path), headers + 2 * kFrameBlockBytes);

    // The interval restarts at the write.
    m_frame.LogInto(*writer);
    gNow += 100 * kMs;
    writer->FlushBuffer(false);
    EXPECT_EQ(FileSize(m_path), headers + 2 * kFrameBlockBytes);
    gNow += 1;
    // Here logging itself triggers the write. The frame is appended before the age is checked, so
    // it goes out together with the one already waiting: four blocks, 6480 bytes.
    m_frame.LogInto(*writer);
    EXPECT_EQ(FileSize(m_path), headers + 4 * kFrameBlockBytes);
}

// The fake clock stands still here, so the age rule cannot fire and the size rule alone explains
// the write. The limit is 1048576 bytes: 647 blocks stay below it and the 648th passes it, without
// any flush call.
TEST_F(FileLayerTest, MoreThanOneMebibyteBufferedGoesToDisk) {
    auto writer = OpenWriter();
    const long long headers = FileSize(m_path);
    // 647 blocks are 1048140 bytes, 648 are 1049760.
    for (int i = 0; i < 647; ++i) m_frame.LogInto(*writer);
    EXPECT_EQ(FileSize(m_path), headers);
    m_frame.LogInto(*writer);
    EXPECT_EQ(FileSize(m_path), headers + 648 * kFrameBlockBytes);
}

TEST_F(FileLayerTest, FlushAllWritesAtOnce) {
    auto writer = OpenWriter();
    const long long headers = FileSize(m_path);
    m_frame.LogInto(*writer);
    // One block is far below the size limit and no time has passed, so nothing but this call can
    // have written it.
    writer->FlushAll();
    EXPECT_EQ(FileSize(m_path), headers + kFrameBlockBytes);
}

TEST_F(FileLayerTest, FileWithoutFramesHoldsItsTwoHeaderBlocks) {
    class tStamp final : public nVORNPLUGIN_AE100::iTimeStampGenerator {
        std::string NowText() const override { return "20261214131500"; }
    };
    // Threshold 0 selects the single-file writer, any of the other values here the segmenting one.
    // With 236 bytes of headers, the threshold of 1000 is not reached, so the segmenting writer
    // stays in its first file.
    for (uint64_t threshold : {0ull, 1000ull}) {
        keltest::TempDir dir;
        const std::string path = dir.file("cap.pcapng");
        long long sizeWhileOpen = 0;
        {
            auto logger = nVORNPLUGIN_AE100::CreateLogger(path, threshold, 0, MakeInterfaceInfo(), 1,
                                                          std::make_shared<tStamp>());
            EXPECT_STREQ(logger->GetName(), threshold == 0 ? "PcapNg<SyncFileIO>" : "PcapNgSgmt<SyncFileIO>");
            const std::string file = threshold == 0 ? path : dir.file("cap_00001_20261214131500.pcapng");
            sizeWhileOpen = FileSize(file);
            // Closing must add nothing: the size taken while the logger was open has to match the
            // size afterwards.
            logger.reset();
            EXPECT_EQ(FileSize(file), sizeWhileOpen);
            EXPECT_NE(RunOracle("capinfos -M -c '" + file + "' 2>&1").find("Number of packets:   0"),
                      std::string::npos);
        }
        // Section Header Block (40 + 24 + 44) and Interface Description
        // Block (68 + 8 + 28 + 24).
        EXPECT_EQ(sizeWhileOpen, 108 + 128) << threshold;
    }
}

TEST_F(FileLayerTest, OpenModes) {
    keltest::writeFile(m_path, std::string(10000, 'x'));
    // Mode 1 refuses an existing file and leaves it alone.
    ExpectCaptureError(StatusThrownBy([&] { OpenWriter(1); }), kelvornErrCaptureFileExists);
    EXPECT_EQ(keltest::readFile(m_path), std::string(10000, 'x'));
    // Mode 0 truncates it.
    OpenWriter(0);
    EXPECT_EQ(FileSize(m_path), 108 + 128);
    // Mode 1 creates a file that does not exist.
    std::filesystem::remove(m_path);
    OpenWriter(1);
    EXPECT_EQ(FileSize(m_path), 108 + 128);

    // Any other mode: internal error, nothing created.
    std::filesystem::remove(m_path);
    const cEnsStatus status = StatusThrownBy([&] { OpenWriter(2); });
    EXPECT_EQ(status.GetKind(), cEnsStatus::kKindInternal);
    EXPECT_EQ(status.GetComponent(), 23u);
    EXPECT_FALSE(std::filesystem::exists(m_path));
}

TEST_F(FileLayerTest, SegmentingWriterNeedsATimeStampGenerator) {
    // The generator supplies part of each segment's name. Its absence is noticed before a file is
    // created, so the folder stays empty.
    const cEnsStatus status = StatusThrownBy(
        [&] { nVORNPLUGIN_AE100::CreateLogger(m_path, 1000, 0, MakeInterfaceInfo(), 0, nullptr); });
    EXPECT_EQ(status.GetKind(), cEnsStatus::kKindInternal);
    EXPECT_EQ(status.GetComponent(), 23u);
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.path()));
}

TEST_F(FileLayerTest, UnwritableFolderGivesOpenError) {
    // The folder "missing" does not exist, and neither mode creates it.
    m_path = m_dir.file("missing/cap.pcapng");
    for (uint32_t mode : {0u, 1u}) {
        ExpectCaptureError(StatusThrownBy([&] { OpenWriter(mode); }), kelvornErrCaptureFileOpen);
    }
}

TEST_F(FileLayerTest, PlantedSymlinkIsNotFollowed) {
    const std::string target = m_dir.file("target");
    keltest::writeFile(target, "keep");
    std::filesystem::create_symlink(target, m_path);
    // Mode 0 would truncate a regular file, and through the link it would wipe the target. Both
    // modes instead report the path as existing.
    for (uint32_t mode : {0u, 1u}) {
        ExpectCaptureError(StatusThrownBy([&] { OpenWriter(mode); }), kelvornErrCaptureFileExists);
    }
    EXPECT_EQ(keltest::readFile(target), "keep");
}

TEST_F(FileLayerTest, FileIsClosedOnExec) {
    auto writer = OpenWriter();
    int flagsOfCapture = -1;
    // On Linux, each entry here is a link from a descriptor number to its open file, which finds
    // the writer's descriptor without asking the writer. The error code overload skips links that
    // cannot be read instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target == m_path) flagsOfCapture = fcntl(std::stoi(entry.path().filename()), F_GETFD);
    }
    // This has to stop the test: -1 has all bits set and would pass the flag check below.
    ASSERT_GE(flagsOfCapture, 0) << "capture file not open";
    EXPECT_TRUE(flagsOfCapture & FD_CLOEXEC);
}

TEST_F(FileLayerTest, AfterReopenForReadFlushesFailAndKeepTheBytes) {
    SyncFileIO file(m_path, 0, &FakeClock);
    file.Append("abcd", 4);
    file.ReopenForRead();
    // The second round shows that a failed flush neither drops the bytes nor changes how the next
    // one fails.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ExpectCaptureError(StatusThrownBy([&] { file.FlushBuffer(true); }), kelvornErrCaptureFileWrite);
        EXPECT_EQ(file.GetBufferedSize(), 4u);
        // The written size counts bytes still in the buffer, so it is 4 while the file on disk is
        // empty.
        EXPECT_EQ(file.GetWrittenSize(), 4u);
    }
    EXPECT_EQ(FileSize(m_path), 0);
    // An idle flush with nothing buffered does not fail.
    SyncFileIO idle(m_dir.file("idle"), 0, &FakeClock);
    idle.ReopenForRead();
    idle.FlushBuffer(true);

    // Through the writer: the frame stays buffered, the file keeps its headers.
    auto writer = OpenWriter();
    writer->ReopenForRead();
    // Logging succeeds because the frame just enters the buffer; the error appears at the flush.
    m_frame.LogInto(*writer);
    ExpectCaptureError(StatusThrownBy([&] { writer->FlushAll(); }), kelvornErrCaptureFileWrite);
    EXPECT_EQ(FileSize(m_path), 108 + 128);
}

// Limits the size of the files the process writes for the scope; a write
// past the limit fails with EFBIG instead of raising SIGXFSZ.
class tFileSizeLimit {
public:
    explicit tFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        // By default this signal ends the process, so it has to be ignored before the limit is
        // lowered.
        m_previousHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        // Lowering just the soft limit allows the destructor to raise it again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~tFileSizeLimit() {
        // The limit goes back first; in the other order a large write in between could raise the
        // signal with its old handler in place.
        setrlimit(RLIMIT_FSIZE, &m_previous);
        signal(SIGXFSZ, m_previousHandler);
    }

private:
    rlimit m_previous{};
    sighandler_t m_previousHandler;
};

// A write that stops short leaves the file as it was before the flush (so it
// never ends inside a block) and keeps the whole buffer for the retry.
TEST_F(FileLayerTest, PartlyFailedWriteIsCutBackAndRetriedWhole) {
    std::string expected;
    for (int i = 0; i < 1000; ++i) expected += static_cast<char>('a' + i % 26);
    SyncFileIO file(m_path, 0, &FakeClock);
    file.Append(expected.data(), 200);
    file.FlushBuffer(true);
    file.Append(expected.data() + 200, 800);
    {
        // The limit holds for the whole process, so its scope covers a single flush. With 200
        // bytes on disk and a limit of 500, 300 of the 800 bytes fit before the write fails; the
        // flush then cuts the file back to 200.
        tFileSizeLimit limit(500);
        ExpectCaptureError(StatusThrownBy([&] { file.FlushBuffer(true); }), kelvornErrCaptureFileWrite);
    }
    EXPECT_EQ(FileSize(m_path), 200);
    EXPECT_EQ(file.GetBufferedSize(), 800u);
    // With the limit gone, the kept 800 bytes are written in full. Comparing the content, not just
    // the size, would reveal a part written twice or lost.
    file.FlushBuffer(true);
    EXPECT_EQ(keltest::readFile(m_path), expected);
}

// A capture that fills the disk says so and ends on its last whole block:
// the section header, the interface description and whole packet blocks.
TEST_F(FileLayerTest, FullDiskEndsTheFileOnItsLastWholeBlock) {
    keltest::SmallTmpfs disk(m_dir.file("disk"), 256);
    // Where the small file system cannot be mounted, the test is skipped, not failed.
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    const std::string path = m_dir.file("disk/cap.pcapng");
    // Declared after the disk, so the writer is destroyed before it.
    PcapNg<SyncFileIO> writer(path, 0, MakeInterfaceInfo(), 0, &FakeClock);
    cEnsStatus failure;
    for (int frame = 0; frame < 1000 && failure.IsEmpty(); ++frame) {
        try {
            m_frame.LogInto(writer);
            // Flushing after each frame puts at most one new block at stake per write. If no write
            // fails in 1000 rounds, the status stays empty and the check below reports it.
            writer.FlushAll();
        } catch (const cExceptionBase& e) {
            failure = e.GetStatus();
        }
    }
    ExpectCaptureError(failure, kelvornErrDiskFull);
    const long long size = FileSize(path);
    EXPECT_GT(size, 108 + 128);
    // What follows the 236 header bytes must be a multiple of 1620; a remainder would be a piece
    // of the block that did not fit.
    EXPECT_EQ((size - 108 - 128) % kFrameBlockBytes, 0) << size;
}

}  // namespace
