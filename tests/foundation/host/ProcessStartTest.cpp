// Whether a process that holds something (on a simulated board, in a
// server) still runs: one that ended holds nothing, reaped or not.
#include "foundation/host/ProcessStart.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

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

}  // namespace
