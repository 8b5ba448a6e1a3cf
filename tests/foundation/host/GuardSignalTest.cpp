// A signal handler calls a library while the thread it interrupted is in
// guards of its own, making, holding and closing placeholders: the
// handler's call holds 0-2 at once, whether it is of the same library (its
// lock) or of another (which shares only the placeholders).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "foundation/host/HostDescriptor.h"
#include "foundation/host/StandardPlaceholder.h"
#include "support/Wait.h"

namespace {
namespace guard_signal_test {

namespace placeholder = standard_placeholder;

std::atomic<int> g_calls{0};
std::atomic<int> g_notHeld{0};
std::atomic<int> g_landed{0};

bool AllStandardOpen() {
    for (int standard = 0; standard <= STDERR_FILENO; ++standard) {
        if (::fcntl(standard, F_GETFD) == -1) return false;
    }
    return true;
}

void CountOpen() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && fd <= STDERR_FILENO) ++g_landed;
    if (fd >= 0) ::close(fd);
}

void SameLibrary(int) {
    const tStandardDescriptorsHeld held;
    if (!AllStandardOpen()) ++g_notHeld;
    CountOpen();
    ++g_calls;
}

void OtherLibrary(int) {
    placeholder::tPage* held[placeholder::kStandardCount] = {};
    placeholder::HoldAll(held);
    for (const placeholder::tPage* page : held) g_notHeld += page == nullptr ? 1 : 0;
    CountOpen();
    placeholder::ReleaseAll(held);
    ++g_calls;
}

enum : int { kOk = 0, kNotHeld = 1, kLanded = 2, kLeftOpen = 3 };

// In a child with 0-2 closed: guards in turn until the handler ran often
// enough, signalled all the while by another thread.
int GuardsUnderSignals(void (*handler)(int)) {
    constexpr int kGuards = 1000;
    constexpr int kCalls = 1000;
    for (int standard = 0; standard <= STDERR_FILENO; ++standard) ::close(standard);
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &action, nullptr);
    std::atomic<bool> done{false};
    const pthread_t guarding = ::pthread_self();
    std::thread signalling([&] {
        const timespec pause{0, 20 * 1000};
        while (!done.load()) {
            ::pthread_kill(guarding, SIGUSR1);
            ::nanosleep(&pause, nullptr);
        }
    });
    for (int guards = 0; (guards < kGuards || g_calls.load() < kCalls) && g_notHeld.load() == 0; ++guards) {
        const tStandardDescriptorsHeld held;
    }
    done = true;
    signalling.join();
    if (g_notHeld.load() != 0) return kNotHeld;
    if (g_landed.load() != 0) return kLanded;
    for (int standard = 0; standard <= STDERR_FILENO; ++standard) {
        if (::fcntl(standard, F_GETFD) != -1) return kLeftOpen;
    }
    return kOk;
}

TEST(GuardSignalTest, AHandlersCallHoldsAtOnceWhateverItsThreadWasDoing) {
    const struct {
        void (*handler)(int);
        const char* name;
    } rows[] = {{SameLibrary, "the same library"}, {OtherLibrary, "another library"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) ::_exit(GuardsUnderSignals(row.handler));
        int status = 0;
        const bool ended = keltest::waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(ended) << "the guards or the handler's call hung";
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), kOk) << "1: the handler's call held not all of 0-2, 2: its open landed on 0-2";
    }
}

}  // namespace guard_signal_test
}  // namespace
