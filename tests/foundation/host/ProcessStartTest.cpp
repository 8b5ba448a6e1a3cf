// Whether a process that holds something (on a simulated board, in a
// server) still runs: one that ended holds nothing, reaped or not.
#include "foundation/host/ProcessStart.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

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

}  // namespace
