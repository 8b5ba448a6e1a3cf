// Whether a process that holds something on a simulated board still runs:
// one that ended holds nothing, reaped or not.
#include "simulation/kerneldriver/SimProcess.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace {

TEST(ProcessTest, AnEndedProcessHoldsNothingBeforeItsParentWaits) {
  const auto self = uint32_t(::getpid());
  const uint64_t start = kelsim::ProcessStart(self);
  ASSERT_NE(start, 0u);
  EXPECT_TRUE(kelsim::ProcessRunning(self));
  EXPECT_FALSE(kelsim::ProcessGone(self, start));
  EXPECT_TRUE(kelsim::ProcessGone(self, start + 1)) << "another process under a reused id";

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (;;) ::pause();
  }
  const uint64_t childStart = kelsim::ProcessStart(uint32_t(child));
  EXPECT_NE(childStart, 0u);
  EXPECT_TRUE(kelsim::ProcessRunning(uint32_t(child)));
  ::kill(child, SIGKILL);
  // Ended, not yet reaped: a zombie.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(kelsim::ProcessRunning(uint32_t(child)));
  EXPECT_TRUE(kelsim::ProcessGone(uint32_t(child), childStart));
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(kelsim::ProcessRunning(uint32_t(child)));
  EXPECT_TRUE(kelsim::ProcessGone(uint32_t(child), 0)) << "recorded when no process had the id";
  EXPECT_FALSE(kelsim::ProcessRunning(0));
}

}  // namespace
