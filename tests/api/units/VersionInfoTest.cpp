// The product version from the version file.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "api/properties/tVersionInfo.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "support/ForkDuringFirstCall.h"
#include "support/TestSupport.h"
#include "support/Wait.h"
#include "tests/api/support/ApiTestEnvironment.h"

namespace {

using nVORNAPI120::tVersionInfo;

// Checks how the product version is parsed from the text of an ini file, loaded from the product
// folder and handed out as numbers or as one string. Parse works on text alone, while Get and
// FormatVersion load the file when they need it. The file tests share one path in the product
// folder, so they remove the file before and after use. The last two tests cover a pipe in place
// of the file and a fork during the first read.
struct tParseCase {
    const char* content;
    bool parsed;
    int32_t major, minor, update, phase, build;
};

// The phase letters d, a, b and f give 0, 1, 2 and 3. An unknown letter does not fail the line,
// and the build after it is still read. Fewer than three numbers, or another key, does.
const tParseCase kParseCases[] = {
    {"VersionString=1.2.3f45\n", true, 1, 2, 3, 3, 45},
    {"VersionString=1.2.3b45\n", true, 1, 2, 3, 2, 45},
    {"VersionString=24.8.0d7\r\n", true, 24, 8, 0, 0, 7},
    {"VersionString=3.1.4a1", true, 3, 1, 4, 1, 1},
    {"[Version]\nName=x\nVersionString=2.0.1f3\nOther=1\n", true, 2, 0, 1, 3, 3},
    {"VersionString=9.9.9x9\n", true, 9, 9, 9, 0, 9},  // unknown phase letter leaves the phase
    {"VersionString=1.2\n", false, 0, 0, 0, 0, 0},
    {"Version=1.2.3f4\n", false, 0, 0, 0, 0, 0},
    {"", false, 0, 0, 0, 0, 0},
};

TEST(VersionInfo, ParsesTheVersionLine) {
    for (const tParseCase& c : kParseCases) {
        tVersionInfo info;
        SCOPED_TRACE(c.content);
        ASSERT_EQ(info.Parse(c.content), c.parsed);
        // After a failed parse the fields are not checked, so the zeros in those rows are only
        // fillers.
        if (!c.parsed) continue;
        EXPECT_EQ(info.major, c.major);
        EXPECT_EQ(info.minor, c.minor);
        EXPECT_EQ(info.update, c.update);
        EXPECT_EQ(info.phase, c.phase);
        EXPECT_EQ(info.build, c.build);
    }
}

TEST(VersionInfo, AVeryLongVersionTextIsCut) {
    tVersionInfo info;
    ASSERT_TRUE(info.Parse("VersionString=1.2.3f4" + std::string(200, '0') + "\n"));
    // One byte of the fixed text buffer is kept for the NUL.
    EXPECT_EQ(std::string(info.text).size(), tVersionInfo::kTextSize - 1);
}

TEST(VersionInfo, PropertiesLoadTheFileAndAMissingFileIsRetried) {
    const std::string path = apitest::ProductFolder() + "/kelvrncfg.ini";
    std::remove(path.c_str());
    tVersionInfo info;
    int32_t value = -1;
    ::cEnsStatus missing;
    info.Get(qvPropSys_VerMajor, sizeof value, &value, missing);
    EXPECT_EQ(missing.GetKind(), ::cEnsStatus::kKindInternal);
    // FormatVersion has no status, so a missing file shows only as an empty string.
    EXPECT_EQ(info.FormatVersion(), "");

    // The same object is used again: the failure above must not be remembered, or the new file
    // would never be read.
    keltest::writeFile(path, "VersionString=4.5.6b78\n");
    struct tCase {
        uint32_t id;
        int32_t value;
    };
    for (const tCase& c : {tCase{qvPropSys_VerMajor, 4}, tCase{qvPropSys_VerMinor, 5}, tCase{qvPropSys_VerUpdate, 6},
                           tCase{qvPropSys_VerPhase, 2}, tCase{qvPropSys_VerBuild, 78}}) {
        ::cEnsStatus status;
        info.Get(c.id, sizeof value, &value, status);
        EXPECT_TRUE(status.IsEmpty());
        EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(info.FormatVersion(), "4.5.6b78");

    ::cEnsStatus small;
    uint16_t tiny = 0x7777;
    info.Get(qvPropSys_VerMajor, sizeof tiny, &tiny, small);
    EXPECT_EQ(small.GetCode(), kelvornErrBufferTooSmall);
    EXPECT_EQ(tiny, 0x7777);
    std::remove(path.c_str());
}

// A version file that is a pipe: the version call answers at once, as for a
// missing file, instead of waiting for a writer under the lock every fork
// of the host takes; a regular file there later is read.
TEST(VersionInfo, AVersionFileThatIsAPipeIsRefusedAtOnce) {
    const std::string path = apitest::ProductFolder() + "/kelvrncfg.ini";
    std::remove(path.c_str());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    tVersionInfo info;
    ::cEnsStatus status;
    // Shared between two threads, hence atomic; 0 means the reader has not started. The plain
    // status is looked at only after the join.
    std::atomic<pid_t> reader{0};
    std::atomic<bool> answered{false};
    std::thread reading([&] {
        reader = keltest::currentThreadId();
        int32_t value = 0;
        info.Get(qvPropSys_VerMajor, sizeof value, &value, status);
        answered = true;
    });
    // Ends in either outcome: the call has answered, or its thread sits in openat waiting for a
    // writer.
    keltest::waitFor([&] {
        return answered.load() || (reader.load() != 0 && keltest::blockedSyscallOf(reader.load()) == SYS_openat);
    });
    // Kept before the release below, after which the call answers in either case and the
    // difference would be lost.
    const bool atOnce = answered.load();
    if (!atOnce) {
        // A writer that leaves at once ends the wait.
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // A nonblocking open for writing fails when no reader has the pipe open, so the descriptor
        // can be negative.
        if (writer >= 0) ::close(writer);
    }
    reading.join();
    EXPECT_TRUE(atOnce) << "the version call waited for a writer of the pipe";
    EXPECT_EQ(status.GetKind(), ::cEnsStatus::kKindInternal);

    std::remove(path.c_str());
    keltest::writeFile(path, "VersionString=4.5.6b78\n");
    // The refusal is not remembered either: the same object now reads the regular file.
    EXPECT_EQ(info.FormatVersion(), "4.5.6b78");
    std::remove(path.c_str());
}

// The process's version read by a thread while another forks: the fork
// waits for the read, and the child knows the version.
TEST(VersionInfo, AForkWhileTheVersionIsReadLeavesTheChildTheVersion) {
    // This style runs the test binary afresh for the death test, so the process-wide instance has
    // not been loaded by an earlier test and its first read really happens here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto read = [] { tVersionInfo::Instance().FormatVersion(); };
    const auto childRead = [] { return tVersionInfo::Instance().FormatVersion(); };
    // The file is written inside the lambda, so this happens in the process that runs the death
    // test, just before the read.
    const auto forkDuringRead = [&] {
        const std::string path = apitest::ProductFolder() + "/kelvrncfg.ini";
        keltest::writeFile(path, "VersionString=4.5.6b78\n");
        const std::string answer = keltest::ForkDuringFirstCall(read, false, childRead);
        std::remove(path.c_str());
        return answer;
    };
    // EXPECT_EXIT matches the pattern against standard error and also needs exit code 0, so the
    // child's answer has to arrive there.
    EXPECT_EXIT(keltest::ExitWithAnswer(forkDuringRead()), ::testing::ExitedWithCode(0), "^4.5.6b78\n$");
}

}  // namespace
