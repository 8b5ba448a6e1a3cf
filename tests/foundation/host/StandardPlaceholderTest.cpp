// The placeholders as several libraries use them at once, each with its own
// copy of the code: threads that hold and let go without a lock between
// them. A descriptor opened while held never lands on 0-2; once all let go,
// 0-2 are closed again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/host/StandardPlaceholder.h"

namespace {

namespace placeholder = standard_placeholder;

enum : int { kOk = 0, kLanded = 1, kNotHeld = 2, kLeftOpen = 3, kHostNotLowest = 4 };

// In a child with 0-2 closed: `threads` threads hold, open and let go in
// turn, `rounds` times each.
int HoldInTurns(int threads, int rounds) {
    for (int standard = 0; standard <= STDERR_FILENO; ++standard) ::close(standard);
    std::atomic<int> landed{0};
    std::atomic<int> notHeld{0};
    std::vector<std::thread> running;
    for (int n = 0; n < threads; ++n) {
        running.emplace_back([&] {
            for (int round = 0; round < rounds; ++round) {
                int held[placeholder::kStandardCount] = {-1, -1, -1};
                placeholder::HoldAll(held);
                for (const int reference : held) notHeld += reference < 0 ? 1 : 0;
                const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                if (fd >= 0 && fd <= STDERR_FILENO) ++landed;
                if (fd >= 0) ::close(fd);
                placeholder::ReleaseAll(held);
            }
        });
    }
    for (std::thread& thread : running) thread.join();
    if (landed.load() != 0) return kLanded;
    if (notHeld.load() != 0) return kNotHeld;
    for (int standard = 0; standard <= STDERR_FILENO; ++standard) {
        if (::fcntl(standard, F_GETFD) != -1) return kLeftOpen;
    }
    return ::open("/dev/null", O_RDONLY) == STDIN_FILENO ? kOk : kHostNotLowest;
}

TEST(StandardPlaceholderTest, HoldersWithoutACommonLockKeepDescriptorsAboveTheStandardOnes) {
    const struct {
        int threads;
        int rounds;
    } rows[] = {{1, 200}, {2, 2000}, {6, 1000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.threads) + " threads");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) ::_exit(HoldInTurns(row.threads, row.rounds));
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), kOk) << "1: landed on 0-2, 2: a descriptor not held, 3: left open";
    }
}

}  // namespace
