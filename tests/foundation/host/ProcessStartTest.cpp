// Whether a process that holds something (on a simulated board, in a
// server) still runs: one that ended holds nothing, reaped or not.
#include "foundation/host/ProcessStart.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "support/ClosedStandardDescriptors.h"
#include "support/IdleProcesses.h"

namespace {

TEST(ProcessStartTest, AnEndedProcessHoldsNothingBeforeItsParentWaits) {
    const auto self = uint32_t(::getpid());
    const uint64_t start = kelhost::ProcessStart(self);
    ASSERT_NE(start, 0u);
    EXPECT_TRUE(kelhost::ProcessRunning(self));
    EXPECT_FALSE(kelhost::ProcessGone(self, start));
    EXPECT_TRUE(kelhost::ProcessGone(self, start + 1)) << "another process under a reused id";

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (;;) ::pause();
    }
    const uint64_t childStart = kelhost::ProcessStart(uint32_t(child));
    EXPECT_NE(childStart, 0u);
    EXPECT_TRUE(kelhost::ProcessRunning(uint32_t(child)));
    ::kill(child, SIGKILL);
    // Ended, not yet reaped: a zombie.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(kelhost::ProcessRunning(uint32_t(child)));
    EXPECT_TRUE(kelhost::ProcessGone(uint32_t(child), childStart));
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(kelhost::ProcessRunning(uint32_t(child)));
    EXPECT_TRUE(kelhost::ProcessGone(uint32_t(child), 0)) << "recorded when no process had the id";
    EXPECT_FALSE(kelhost::ProcessRunning(0));
}

// A process whose main thread ended alone (pthread_exit) shows as a zombie
// while its other threads run: it still holds what it held.
TEST(ProcessStartTest, AProcessWhoseMainThreadEndedRunsWhileAnotherThreadDoes) {
    keltest::IdleProcesses idle;
    const pid_t child = idle.StartWithMainThreadEnded();
    ASSERT_GT(child, 0) << "no child whose main thread alone ended";
    EXPECT_NE(kelhost::ProcessStart(uint32_t(child)), 0u);
    EXPECT_TRUE(kelhost::ProcessRunning(uint32_t(child)));
    keltest::IdleProcesses::End(idle.pids.back());
    EXPECT_FALSE(kelhost::ProcessRunning(uint32_t(child)));
}

// A host that closed 0-2: the /proc files read for a start (the caller's
// own status, the stat and status of a process whose main thread ended)
// land above 2.
TEST(ProcessStartTest, ReadsStayClearOfClosedStandardDescriptors) {
    keltest::IdleProcesses idle;
    const pid_t mainEnded = idle.StartWithMainThreadEnded();
    ASSERT_GT(mainEnded, 0) << "no child whose main thread alone ended";
    const std::string found = keltest::RunWithClosedStandardDescriptors([mainEnded]() -> std::string {
        if (kelhost::ProcessStart(uint32_t(::getpid())) == 0) return "no start of its own";
        return kelhost::ProcessRunning(uint32_t(mainEnded)) ? "" : "a process with a thread left taken as ended";
    });
    EXPECT_EQ(found, "");
}

// With /proc mounted hidepid=2 another user's processes have no entry to
// the reader: such a process still runs, known by its id alone.
TEST(ProcessStartTest, AnotherUsersProcessHiddenFromTheReaderStillRuns) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount /proc and read as another user";
    const auto root = uint32_t(::getpid());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit codes: 0 running, 1 taken as ended, 2 ended by id, 77 no hidden /proc here.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("proc", "/proc", "proc", 0, "hidepid=2") != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(77);
        }
        const std::string path = "/proc/" + std::to_string(root) + "/stat";
        std::FILE* file = std::fopen(path.c_str(), "re");
        if (file != nullptr || errno != ENOENT) ::_exit(77);
        if (!kelhost::ProcessRunning(root)) ::_exit(1);
        ::_exit(kelhost::ProcessGone(root, kelhost::HolderStart(root)) ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no /proc with hidepid=2 to mount here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: taken as ended; 2: its record ended at once";
}

// In a pid namespace whose /proc is an enclosing namespace's, /proc names
// other processes under the ids the caller sees (its own id 1 is that
// namespace's first process): a start read there would be another
// process's, and a process that later got a holder's id would pass for it.
// There a process that exists is known by its id alone, also one forked
// there under the id of the reader that found its own /proc its
// namespace's; with a /proc of its own the namespace reads its starts.
TEST(ProcessStartTest, InAPidNamespaceStartsAreReadOnlyFromItsOwnProc) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for pid and mount namespaces";
    struct tRow {
        const char* name;
        bool ownProc;
        bool readersId;  // the inner process takes the test's id
    };
    const pid_t reader = ::getpid();
    ASSERT_NE(kelhost::ProcessStart(uint32_t(reader)), kelhost::kStartUnread) << "the test's /proc is its own";
    for (const tRow& row : {tRow{"/proc of the enclosing namespace", false, false},
                            tRow{"/proc mounted anew", true, false},
                            tRow{"/proc of the enclosing namespace, the reader's id", false, true}}) {
        // The inner process's results, its id outside its namespace, and
        // the test's end for the inner process to wait for.
        int results[2];
        int ids[2];
        int done[2];
        ASSERT_EQ(::pipe2(results, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(ids, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
        const pid_t middle = ::fork();
        ASSERT_GE(middle, 0);
        if (middle == 0) {
            // Exit code 77: no namespace (or no chosen id) here.
            if (::unshare(CLONE_NEWPID | (row.ownProc ? CLONE_NEWNS : 0)) != 0) ::_exit(77);
            // The namespace's first process (id 1) idles until the inner one ended.
            const pid_t first = row.readersId ? ::fork() : 0;
            if (first < 0) ::_exit(77);
            if (row.readersId && first == 0) {
                ::close(done[1]);
                for (;;) ::pause();
            }
            const pid_t inner = row.readersId ? keltest::ForkUnder(reader) : ::fork();
            if (inner < 0) ::_exit(77);
            if (inner == 0) {
                if (row.ownProc && (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                                    ::mount("proc", "/proc", "proc", 0, nullptr) != 0)) {
                    ::_exit(77);
                }
                // Its own start, and that of an id no process has here.
                const uint64_t seen[2] = {kelhost::ProcessStart(uint32_t(::getpid())), kelhost::ProcessStart(2)};
                if (::write(results[1], seen, sizeof seen) != sizeof seen) ::_exit(1);
                char end = 0;
                ::close(done[1]);
                ::_exit(::read(done[0], &end, 1) == 0 ? 0 : 1);
            }
            // The inner process waits for the test's end of `done` alone.
            ::close(done[1]);
            const int64_t outside = inner;
            if (::write(ids[1], &outside, sizeof outside) != sizeof outside) ::_exit(1);
            int status = 0;
            ::waitpid(inner, &status, 0);
            if (first > 0) {
                ::kill(first, SIGKILL);
                ::waitpid(first, nullptr, 0);
            }
            ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
        }
        ::close(results[1]);
        ::close(ids[1]);
        ::close(done[0]);
        int64_t outside = 0;
        uint64_t seen[2] = {};
        const bool read = ::read(ids[0], &outside, sizeof outside) == sizeof outside &&
                          ::read(results[0], seen, sizeof seen) == sizeof seen;
        const uint64_t start = kelhost::ProcessStart(uint32_t(outside));
        ::close(done[1]);
        ::close(results[0]);
        ::close(ids[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(middle, &status, 0), middle);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no pid namespace or chosen process id here";
        EXPECT_EQ(WEXITSTATUS(status), 0) << row.name;
        ASSERT_TRUE(read) << row.name;
        ASSERT_NE(start, 0u);
        ASSERT_NE(start, kelhost::kStartUnread);
        EXPECT_EQ(seen[0], row.ownProc ? start : kelhost::kStartUnread) << row.name << ": its own start";
        EXPECT_EQ(seen[1], 0u) << row.name << ": an id no process has";
    }
}

}  // namespace
