// libvornTrace through its exports and the trace client, under a simulated
// root: the settings file and the trace log lie in
// $KELVORN_SYSROOT/var/lib/kel-vorn/log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "foundation/traceclient/EnsTrace.h"
#include "support/TestSupport.h"
#include "trace/TraceLogReader.h"

namespace {

// InChild sets this variable before it runs the program again. Without it the child scenarios skip
// themselves, so an ordinary full run does not execute them outside the simulated root.
constexpr const char kChildMarker[] = "VORNTRACE_TEST_CHILD";

class TraceExportsTest : public ::testing::Test {
protected:
    // Declared first because the paths below are built from it, in declaration order.
    keltest::TempDir root_;
    std::string logDir_ = root_.file("var/lib/kel-vorn/log");
    std::string settings_ = logDir_ + "/vornTrace.ini";
    std::string log_ = logDir_ + "/vornTraceLog_0.txt";

    void SetUp() override { std::filesystem::create_directories(logDir_); }

    // Runs the child scenario TraceExportsChild.<name> in a fresh run of
    // this program under the simulated root (the standard folders are fixed
    // when a process starts). The library's destructors run at its end as at
    // any process end. Returns the child's exit code (0: its checks passed).
    int InChild(const std::string& name) {
        // Pushes out buffered output before the child starts writing to the same streams, which
        // keeps the combined output in order.
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("KELVORN_SYSROOT", root_.path().c_str(), 1);
            setenv(kChildMarker, "1", 1);
            const std::string filter = "--gtest_filter=TraceExportsChild." + name;
            execl("/proc/self/exe", "test_trace_exports", filter.c_str(), static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit leaves out the exit handlers and static
            // destructors copied from the parent, which must run in the parent alone.
            _exit(127);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
        // A child killed by a signal counts as failed too: signal 11 gives 139, which the parents'
        // comparison with 0 rejects.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::vector<tracetest::tLogRecord> Slots() const {
        return tracetest::ReadSlots(keltest::readFile(log_));
    }
};

// One traced call as instrumented code makes it.
bool TracedCall(uint32_t component, uint32_t line, const char* name, uint32_t ref) {
    tEnsTraceClientRecord trace;
    const bool traced = EnsTraceBegin(trace, component, 7, line, name);
    // Ends the trace on return, after the parameters and status below are set. Locals are
    // destroyed in reverse order, so the record still exists when the guard runs.
    cEnsTraceEndGuard end(trace);
    EnsTraceAddParamUnsigned(trace, ref, "a_SessionRef %x ");
    EnsTraceAddParamText(trace, "db.dbc", "db %s ");
    EnsTraceSetStatus(trace, 0xBFF6308A);
    return traced;
}

TEST_F(TraceExportsTest, LibraryExportsExactlyTheFourFunctions) {
    int status = 0;
    const std::string out =
        keltest::runCommand(std::string("nm -D --defined-only ") + VORNTRACE_LIBRARY, &status);
    ASSERT_EQ(status, 0);
    std::set<std::string> names;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string address, kind, name;
        // A line of nm output holds address, kind and name. Absolute symbols (kind A) are left
        // out, and the set makes the order irrelevant.
        if (fields >> address >> kind >> name && kind != "A") names.insert(name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"vornTrace_EnsTraceBegin", "vornTrace_EnsTraceEnd",
                                            "vornTrace_EnsTraceFlush", "vornTrace_EnsTraceInit"}));
}

// Scenarios run by the parent tests below in a child process.
class TraceExportsChild : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv(kChildMarker)) GTEST_SKIP() << "runs only as a child of TraceExportsTest";
    }
};

// Serves two parents: one starts without a settings file, the other with one that is rejected.
TEST_F(TraceExportsChild, NothingTraced) {
    EXPECT_EQ(vornTrace_EnsTraceInit(3), 0);
    EXPECT_FALSE(TracedCall(3, 1, "F", 1));
}

TEST_F(TraceExportsChild, TwoComponentsThenFlush) {
    EXPECT_TRUE(TracedCall(3, 100, "qvCreateSession", 0x100001));
    // Component 5 is not among the [3, 8] the parent selects, so this call must leave no slot
    // between the other two.
    EXPECT_FALSE(TracedCall(5, 101, "NotTraced", 2));
    EXPECT_TRUE(TracedCall(8, 102, "qvReadFrame", 0x100002));
    EXPECT_EQ(vornTrace_EnsTraceInit(32), 0);
    // Null records must be tolerated and add no slot: the parent still expects exactly two.
    vornTrace_EnsTraceBegin(nullptr);
    vornTrace_EnsTraceEnd(nullptr);
    // After the flush the ring is empty, so the process end leaves the log.
    vornTrace_EnsTraceFlush();
}

TEST_F(TraceExportsChild, ThreeCallsNoFlush) {
    for (uint32_t line = 1; line <= 3; ++line) EXPECT_TRUE(TracedCall(1, line, "Call", line));
}

TEST_F(TraceExportsChild, DirectWriteWithSlowCall) {
    TracedCall(2, 1, "First", 1);
    TracedCall(2, 2, "Second", 2);
    tEnsTraceClientRecord trace;
    EXPECT_TRUE(EnsTraceBegin(trace, 2, 7, 3, "Slow"));
    // 3000 microseconds is the least duration the parent accepts for this record.
    usleep(3000);
    EnsTraceEnd(trace);
}

TEST_F(TraceExportsTest, FirstInitWithoutSettingsCreatesTheFileAndTracesNothing) {
    ASSERT_EQ(InChild("NothingTraced"), 0);
    struct stat st {};
    ASSERT_EQ(stat(settings_.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission and set-id bits.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(keltest::readFile(settings_).rfind("; Trace settings:", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(log_));
}

TEST_F(TraceExportsTest, SelectedComponentsGoToMemoryAndOutOnFlush) {
    keltest::writeFile(settings_, "enable=1\ncomponents=[3, 8]    ; c\n");
    ASSERT_EQ(InChild("TwoComponentsThenFlush"), 0);

    const auto slots = Slots();
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0].component, 3u);
    EXPECT_EQ(slots[0].id1, 7u);
    EXPECT_EQ(slots[0].id2, 100u);
    EXPECT_EQ(slots[0].function, "qvCreateSession");
    EXPECT_EQ(slots[0].status, 0xBFF6308Au);
    EXPECT_EQ(slots[0].rest, "a_SessionRef 100001 db db.dbc");
    EXPECT_EQ(slots[1].component, 8u);
    EXPECT_EQ(slots[1].rest, "a_SessionRef 100002 db db.dbc");
    EXPECT_EQ(slots[0].process, slots[1].process);
    // The process id in the record must be the child's, not that of this test.
    EXPECT_NE(slots[0].process, getpid());
}

TEST_F(TraceExportsTest, RingReachesTheLogAtProcessExit) {
    keltest::writeFile(settings_, "enable=1\ndepth=2\n");
    ASSERT_EQ(InChild("ThreeCallsNoFlush"), 0);
    const auto slots = Slots();
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0].id2, 2u);
    EXPECT_EQ(slots[1].id2, 3u);
}

TEST_F(TraceExportsTest, DirectWriteRecordsDurationsAndStartsOverAfterDepth) {
    keltest::writeFile(settings_, "enable=1\nduration=1\ndirectWrite=1\ndepth=2\n");
    ASSERT_EQ(InChild("DirectWriteWithSlowCall"), 0);
    const auto slots = Slots();
    // First and Second reach the depth of 2 with none pending, which closes the log. Slow then
    // truncates it and takes slot 0.
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].function, "Slow");
    EXPECT_GE(slots[0].duration, 3000);
    // One header of 286 bytes and one slot of 1024 make 1310, so nothing of the first two records
    // is left.
    EXPECT_EQ(keltest::readFile(log_).size(), 1310u);
}

TEST_F(TraceExportsTest, BadSettingsAreRewrittenAndTracingStaysOff) {
    keltest::writeFile(settings_, "enable=yes\n");
    ASSERT_EQ(InChild("NothingTraced"), 0);
    EXPECT_EQ(keltest::readFile(settings_).rfind("; Trace settings:", 0), 0u);
}

}  // namespace
