/*
 * Checks the status file, through which one side leaves a status for another to read, and the
 * helpers that set and verify a thread's real-time scheduling. WriteStatusFile stores the code, a
 * line feed and the JSON detail under a path made from the given name; ReadStatusFile merges that
 * into a status the caller already holds, and RemoveStatusFile clears leftovers. Both fixtures
 * steer the code through environment variables, TMPDIR for the folder and KELVORN_SYSROOT for the
 * simulated root. Scheduling is changed only in short-lived threads, so the test thread keeps its
 * own.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "ipstack/shared/StatusFileReader.h"
#include "ipstack/shared/utilities.h"
#include "kelvrnipstackStatus.h"
#include "support/TestSupport.h"

namespace nKELVRNIPSTACK_LIB_23_8 {
namespace {

// A status file folder of the test's own, named by TMPDIR.
class StatusFileTest : public ::testing::Test {
protected:
    // Must be declared before tmpdir, which uses its path: members are built in this order and
    // destroyed in reverse, so the folder outlives the variable that names it.
    keltest::TempDir tmp;
    keltest::ScopedEnv tmpdir{"TMPDIR", tmp.path()};

    std::string fileOf(const std::string& name) const { return tmp.path() + "/" + name; }
};

// The detail is passed on as plain text, so a test can also hand over something that is not JSON.
kelerr::Status ErrorWithDetail(int32_t code, const char* json) {
    kelerr::Status status;
    status.SetCode(code);
    status.SetJson(json);
    return status;
}

TEST_F(StatusFileTest, WriteReplacesTheWholeContent) {
    WriteStatusFile("kelvrnipstack:A", ErrorWithDetail(-13000, R"({"component":"kelvrnipstackp","line":7})"));
    EXPECT_EQ(keltest::readFile(fileOf("kelvrnipstack_A.json")),
              "-13000\n{\"component\":\"kelvrnipstackp\",\"line\":7}");
    // Shorter than the first write, so a writer that did not drop the old content would leave part
    // of the earlier detail behind.
    WriteStatusFile("kelvrnipstack:A", kelerr::Status(-13005));  // no detail: nothing after the line feed
    EXPECT_EQ(keltest::readFile(fileOf("kelvrnipstack_A.json")), "-13005\n");
}

TEST_F(StatusFileTest, PathReplacesTheNineForbiddenCharacters) {
    EXPECT_EQ(GetStatusFilePath("kelvrnipstack:Stack1"), tmp.path() + "/kelvrnipstack_Stack1.json");
    // Each forbidden character becomes one underscore, so the nine between the letters a to j give
    // nine underscores.
    EXPECT_EQ(GetStatusFilePath("a\\b/c:d?e\"f<g>h|i*j"), tmp.path() + "/a_b_c_d_e_f_g_h_i_j.json");
    // The slash must not lead into a subfolder x: the file lies directly in the temporary folder.
    WriteStatusFile("x/y:z*", kelerr::Status(-1));
    EXPECT_TRUE(std::filesystem::is_regular_file(fileOf("x_y_z_.json")));
}

// Only a leftover regular file of this user goes; what a link names stays.
TEST_F(StatusFileTest, RemoveTakesOnlyOwnRegularFiles) {
    const std::string target = fileOf("target");
    keltest::writeFile(target, "-13018\n{}");
    // Each regular file here holds the same well-formed status, so the kind of entry and its owner
    // decide what is removed, not the content.
    keltest::writeFile(fileOf("kelvrnipstack_own.json"), "-13018\n{}");
    ASSERT_EQ(::symlink(target.c_str(), fileOf("kelvrnipstack_link.json").c_str()), 0);
    ASSERT_EQ(::mkdir(fileOf("kelvrnipstack_folder.json").c_str(), 0755), 0);
    keltest::writeFile(fileOf("kelvrnipstack_foreign.json"), "-13018\n{}");
    // Only root can give a file away. Without root the foreign file remains the test's own and is
    // removed like any other, which is why the last check compares existence with this flag.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(fileOf("kelvrnipstack_foreign.json").c_str(), 65534, 65534), 0);
    }
    // Nothing was created for "absent": removing a file that is not there must pass without an
    // exception.
    for (const char* name : {"own", "link", "folder", "foreign", "absent"}) {
        RemoveStatusFile(std::string("kelvrnipstack:") + name);
    }
    EXPECT_FALSE(std::filesystem::exists(fileOf("kelvrnipstack_own.json")));
    // is_symlink looks at the link itself; exists would follow it to the target.
    EXPECT_TRUE(std::filesystem::is_symlink(fileOf("kelvrnipstack_link.json")));
    EXPECT_EQ(keltest::readFile(target), "-13018\n{}");
    EXPECT_TRUE(std::filesystem::is_directory(fileOf("kelvrnipstack_folder.json")));
    EXPECT_EQ(std::filesystem::exists(fileOf("kelvrnipstack_foreign.json")), root) << "another user's file stays";
}

TEST(StatusFileFolder, TmpdirOrTmpWithTrailingSlash) {
    {
        keltest::ScopedEnv unset("TMPDIR", std::nullopt);
        // Cleared as well, so that the expected path does not depend on the environment the tests
        // are started in.
        keltest::ScopedEnv noRoot("KELVORN_SYSROOT", std::nullopt);
        EXPECT_EQ(GetTempFolderPath(), "/tmp/");
    }
    // Set but empty is not the same as unset: the slash is added to the empty value, giving "/",
    // and the /tmp/ fallback is not used.
    keltest::ScopedEnv empty("TMPDIR", std::string());
    EXPECT_EQ(GetTempFolderPath(), "/");
    EXPECT_EQ(GetStatusFilePath("kelvrnipstack:S"), "/kelvrnipstack_S.json");
}

TEST(StatusFileFolder, AMissingFolderMeansNoFileAndNoError) {
    keltest::TempDir tmp;
    keltest::ScopedEnv tmpdir("TMPDIR", tmp.path() + "/missing");
    // A status that cannot be stored is dropped quietly, and the writer does not create the
    // folder.
    EXPECT_NO_THROW(WriteStatusFile("kelvrnipstack:A", ErrorWithDetail(-13000, "{}")));
    EXPECT_FALSE(std::filesystem::exists(tmp.path() + "/missing"));
}

// The first line gives the code: leading blanks and text after the number are skipped. The second
// line is the detail, and further lines are ignored. A code of 0, no number, or one beyond 32 bits
// such as 99999999999 leaves the status as it was. A status that is already negative keeps both
// its code and its detail.
TEST_F(StatusFileTest, ReaderTakesTheFilesStatusUnderTheCodeRule) {
    struct Case {
        const char* content;  // null: no file
        int32_t before;
        int32_t code;
        const char* json;  // expected detail; null: "{}" (not taken)
    };
    const Case cases[] = {
        {nullptr, 0, 0, nullptr},
        {"-13009\n{\"a\":1}", 0, -13009, "{\"a\":1}"},
        {"-13009\n{\"a\":1}\nignored", 0, -13009, "{\"a\":1}"},
        {"-13005 process stopped\n{}", 0, -13005, "{}"},
        {"  -13000\n", 0, -13000, ""},  // only the code: the detail is empty
        {"0\n{\"a\":1}", 0, 0, nullptr},
        {"letters\n{}", 0, 0, nullptr},
        {"99999999999\n{}", 0, 0, nullptr},
        {"", 0, 0, nullptr},
        {"-13009\n{\"a\":1}", 5, -13009, "{\"a\":1}"},  // an error replaces a warning
        {"-13009\n{\"a\":1}", -13028, -13028, nullptr},  // nothing replaces an error
        {"7\n{\"w\":1}", -13028, -13028, nullptr},
    };
    for (const Case& c : cases) {
        // Clears the previous row's file, without which the row for a missing file would depend on
        // its place in the table.
        std::filesystem::remove(fileOf("kelvrnipstack_S.json"));
        if (c.content != nullptr) keltest::writeFile(fileOf("kelvrnipstack_S.json"), c.content);
        kelerr::Status status(c.before);
        ReadStatusFile("kelvrnipstack:S", status);
        const std::string label = c.content != nullptr ? c.content : "(no file)";
        EXPECT_EQ(status.GetCode(), c.code) << label;
        // "{}" is what a status without any detail returns, so it shows that nothing was taken
        // from the file.
        EXPECT_STREQ(status.GetJson(), c.json != nullptr ? c.json : "{}") << label;
    }
}

TEST_F(StatusFileTest, WrittenStatusReadsBackWhole) {
    // Has no "file" member, which the writer would shorten, so the detail can be compared as exact
    // text.
    const kelerr::Status written = ErrorWithDetail(-13028, R"({"std_exception_what":"broken pipe"})");
    WriteStatusFile("kelvrnipstack:B", written);
    kelerr::Status read;
    ReadStatusFile("kelvrnipstack:B", read);
    EXPECT_EQ(read.GetCode(), -13028);
    EXPECT_STREQ(read.GetJson(), written.GetJson());
}

// The folder is shared with other users: a planted link is neither written
// through nor read (the writer puts its own file in its place), and a file
// of another user does not speak for the stack.
TEST_F(StatusFileTest, PlantedLinksAndForeignFilesAreNotTrusted) {
    const std::string victim = tmp.path() + "/victim";
    // A well-formed error status: had the reader followed the link, the code would be -13000
    // instead of 0.
    keltest::writeFile(victim, "-13000\n{\"planted\":1}");
    std::filesystem::create_symlink(victim, fileOf("kelvrnipstack_L.json"));
    kelerr::Status status;
    ReadStatusFile("kelvrnipstack:L", status);
    EXPECT_EQ(status.GetCode(), 0);
    WriteStatusFile("kelvrnipstack:L", kelerr::Status(-13005));
    EXPECT_EQ(keltest::readFile(victim), "-13000\n{\"planted\":1}");
    EXPECT_FALSE(std::filesystem::is_symlink(fileOf("kelvrnipstack_L.json")));
    EXPECT_EQ(keltest::readFile(fileOf("kelvrnipstack_L.json")), "-13005\n");

    if (!keltest::isRoot()) GTEST_SKIP() << "giving a file to another user needs root";
    // Well-formed again, so the owner alone keeps it from being taken.
    keltest::writeFile(fileOf("kelvrnipstack_F.json"), "-13000\n{}");
    ASSERT_EQ(::chown(fileOf("kelvrnipstack_F.json").c_str(), 65534, 65534), 0);
    ReadStatusFile("kelvrnipstack:F", status);
    EXPECT_EQ(status.GetCode(), 0);
}

// A file another user planted under the status file's name, open for all
// to write: the status never goes into it (it keeps what it held) but into a
// file of the writer's own, 0644, that replaces it.
TEST_F(StatusFileTest, AFilePlantedByAnotherUserIsReplacedNotWritten) {
    if (!keltest::isRoot()) GTEST_SKIP() << "planting as another user needs root";
    const std::string path = fileOf("kelvrnipstack_P.json");
    keltest::writeFile(path, "planted");
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    // Opened before the write, because afterwards the path names a different file and only this
    // descriptor still reaches the planted one.
    const int planted = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(planted, 0);
    WriteStatusFile("kelvrnipstack:P", kelerr::Status(-13005));
    char held[16] = {};
    // "planted" has 7 bytes. The zeroed buffer of 16 leaves a terminator behind them for the
    // string comparison.
    EXPECT_EQ(::pread(planted, held, sizeof held, 0), 7);
    EXPECT_EQ(std::string(held), "planted");
    ::close(planted);
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid());
    // The mask removes the file type bits and leaves the permissions.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(keltest::readFile(path), "-13005\n");
}

// Source locations in the file carry the file's name, without the folders
// of the build; other members, and detail that is no JSON, stay as they are.
TEST_F(StatusFileTest, LocationsCarryTheFilesNameOnly) {
    struct Row {
        const char* json;
        const char* written;
    };
    // Shortening reaches "file" members at any depth, in nested objects and in arrays:
    // "/src/b.cpp" becomes "b.cpp" and "c/d.cpp" becomes "d.cpp". A path under another name, such
    // as "string", is untouched, and the order of members is kept.
    const Row rows[] = {
        {R"({"error_constant":"x","file":"/build/tree/ipstack/ip/tNetIfFusion.cpp","line":7})",
         R"({"error_constant":"x","file":"tNetIfFusion.cpp","line":7})"},
        {R"({"file":"a.cpp","internal_error":{"file":"/src/b.cpp","string":"/x/y"},"list":[{"file":"c/d.cpp"}]})",
         R"({"file":"a.cpp","internal_error":{"file":"b.cpp","string":"/x/y"},"list":[{"file":"d.cpp"}]})"},
        {"not json /a/b.cpp", "not json /a/b.cpp"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        WriteStatusFile("kelvrnipstack:N", ErrorWithDetail(-13000, row.json));
        EXPECT_EQ(keltest::readFile(fileOf("kelvrnipstack_N.json")), std::string("-13000\n") + row.written);
    }
}

// A simulated root decides whether the kernel counts as real-time.
class RealtimeTest : public ::testing::Test {
protected:
    // Starts empty, so the kernel counts as not real-time until a test calls MakeRealtime.
    // Declared before sysroot, which needs its path.
    keltest::TempDir root;
    keltest::ScopedEnv sysroot{"KELVORN_SYSROOT", root.path()};

    void MakeRealtime() {
        std::filesystem::create_directories(root.path() + "/sys/kernel");
        keltest::writeFile(root.path() + "/sys/kernel/realtime", "1");
    }
};

// Turns the outcome of a scheduling call into a number: 0 if it returned, otherwise the code of
// the exception it threw. Exceptions of other types pass through.
int32_t CodeOf(void (*operation)(bool), bool normalPriority) {
    try {
        operation(normalPriority);
    } catch (const kelerr::Exception& e) {
        return e.GetStatus().GetCode();
    }
    return 0;
}

TEST_F(RealtimeTest, SchedulingRowsAndNonRealtimeKernel) {
    // The wanted values depend on the argument alone: FIFO 6 is returned even though this
    // simulated kernel is not real-time.
    EXPECT_EQ(GetRealtimeSchedParams(false), (std::pair<int, int>{SCHED_FIFO, 6}));
    EXPECT_EQ(GetRealtimeSchedParams(true), (std::pair<int, int>{SCHED_OTHER, 0}));
    EXPECT_FALSE(IsRealtimeKernel());
    // Scheduling belongs to the calling thread, so a new one is used and joined while the
    // simulated root is still in place.
    std::thread([] {
        EXPECT_EQ(CodeOf(&SetRealtimePriority, false), 0);
        EXPECT_EQ(CodeOf(&VerifyRealtimePriority, false), 0);  // nothing is checked
        // Starts at -1, so a failed query cannot pass for SCHED_OTHER.
        int policy = -1;
        sched_param param{};
        pthread_getschedparam(pthread_self(), &policy, &param);
        EXPECT_EQ(policy, SCHED_OTHER);  // nothing was changed either
    }).join();
}

TEST_F(RealtimeTest, RealtimeKernelChecksTheThreadsScheduling) {
    MakeRealtime();
    EXPECT_TRUE(IsRealtimeKernel());
    std::thread([] {
        // A thread with default scheduling satisfies the normal-priority check and fails the
        // real-time one. After a successful set the two results swap.
        EXPECT_EQ(CodeOf(&VerifyRealtimePriority, true), 0);
        EXPECT_EQ(CodeOf(&VerifyRealtimePriority, false), kelvrnipstackErrInternal);
        const int32_t set = CodeOf(&SetRealtimePriority, false);
        if (set == 0) {  // allowed to use SCHED_FIFO here
            EXPECT_EQ(CodeOf(&VerifyRealtimePriority, false), 0);
            EXPECT_EQ(CodeOf(&VerifyRealtimePriority, true), kelvrnipstackErrInternal);
        } else {
            // Without permission for SCHED_FIFO the set call must report an error, not carry on
            // unnoticed; both outcomes pass, so the test runs with or without root.
            EXPECT_EQ(set, kelvrnipstackErrInternal);
        }
    }).join();
}

}  // namespace
}  // namespace nKELVRNIPSTACK_LIB_23_8
