// The placeholders as several libraries use them at once, each with its own
// copy of the code: threads that hold and let go without a lock between
// them, also in hosts without /proc or with hardly any descriptors. A
// descriptor opened while held never lands on 0-2 (it may fail where the
// limit leaves none above 2); once all let go, 0-2 are closed again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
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
                placeholder::tPage* held[placeholder::kStandardCount] = {};
                placeholder::HoldAll(held);
                for (const placeholder::tPage* page : held) notHeld += page == nullptr ? 1 : 0;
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

// Where the host program runs: as usual, without /proc (a mount namespace
// of its own), or with a descriptor limit that leaves few or none above 2.
enum class tHost { kUsual, kWithoutProc, kLimit3, kLimit4, kLimit5 };

// Sets the host up in the child; false when this machine cannot.
bool SetUpHost(tHost host) {
    if (host == tHost::kWithoutProc) {
        return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::umount2("/proc", MNT_DETACH) == 0 && ::access("/proc/self", F_OK) != 0;
    }
    const int limits[] = {0, 0, 3, 4, 5};
    const rlimit limit{rlim_t(limits[int(host)]), rlim_t(limits[int(host)])};
    return limits[int(host)] == 0 || ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

constexpr int kNoSetUp = 77;

TEST(StandardPlaceholderTest, HoldersWithoutACommonLockKeepDescriptorsAboveTheStandardOnes) {
    const struct {
        int threads;
        int rounds;
        tHost host;
        const char* name;
    } rows[] = {{1, 200, tHost::kUsual, "usual"},         {2, 2000, tHost::kUsual, "usual"},
                {6, 1000, tHost::kUsual, "usual"},        {1, 200, tHost::kWithoutProc, "without /proc"},
                {4, 500, tHost::kWithoutProc, "without /proc"}, {2, 500, tHost::kLimit3, "3 descriptors"},
                {2, 500, tHost::kLimit4, "4 descriptors"}, {2, 500, tHost::kLimit5, "5 descriptors"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.threads) + " threads, " + row.name);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) ::_exit(SetUpHost(row.host) ? HoldInTurns(row.threads, row.rounds) : kNoSetUp);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        if (WEXITSTATUS(status) == kNoSetUp && row.host == tHost::kWithoutProc && ::geteuid() != 0) continue;
        EXPECT_EQ(WEXITSTATUS(status), kOk)
            << "1: landed on 0-2, 2: a descriptor not held, 3: left open, 77: not set up";
    }
}

}  // namespace
