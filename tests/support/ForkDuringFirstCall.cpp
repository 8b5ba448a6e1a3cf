#include "support/ForkDuringFirstCall.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "support/Wait.h"

namespace {

std::atomic<pid_t> g_firstCaller{0};
std::atomic<bool> g_forkPreparing{false};
std::atomic<bool> g_firstCallDone{false};
std::atomic<bool> g_holdInSetup{false};
std::atomic<bool> g_setupHeld{false};
std::atomic<bool> g_forkDone{false};

// The fork waits in its preparation until the first caller is done, waits
// for a lock, or is held in a setup.
void HoldForkForFirstCaller() {
    const pid_t caller = g_firstCaller.load();
    if (caller == 0) return;
    g_forkPreparing = true;
    keltest::waitFor([&] {
        return g_firstCallDone.load() || g_setupHeld.load() || keltest::blockedSyscallOf(caller) == SYS_futex;
    });
}

}  // namespace

extern "C" int __register_atfork(void (*prepare)(), void (*parent)(), void (*child)(), void* dso);
extern "C" void* __dso_handle;

// Stands in for the C library's: holds the first caller at its registration
// of fork handlers until the fork is done.
extern "C" int pthread_atfork(void (*prepare)(), void (*parent)(), void (*child)()) noexcept {
    if (g_holdInSetup.load() && keltest::currentThreadId() == g_firstCaller.load()) {
        g_setupHeld = true;
        keltest::waitFor([] { return g_forkDone.load(); });
    }
    return __register_atfork(prepare, parent, child, __dso_handle);
}

namespace keltest {

std::string ForkDuringFirstCall(const std::function<void()>& firstCall, bool holdInSetup,
                                const std::function<std::string()>& childCall) {
    static const bool holdRegistered = ::pthread_atfork(HoldForkForFirstCaller, nullptr, nullptr) == 0;
    if (!holdRegistered) return "no fork hold";
    g_holdInSetup = holdInSetup;
    std::thread caller([&] {
        g_firstCaller = currentThreadId();
        if (waitFor([] { return g_forkPreparing.load(); })) {
            try {
                firstCall();
            } catch (...) {
            }
        }
        g_firstCallDone = true;
    });
    int report[2];
    if (!waitFor([] { return g_firstCaller.load() != 0; }) || ::pipe(report) != 0) {
        g_firstCaller = 0;
        g_forkPreparing = true;
        caller.join();
        return "no start";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        std::string answer;
        try {
            answer = childCall();
        } catch (...) {
            answer = "the child's call threw";
        }
        // The caller thread is not in the child: leave with the system call
        // itself, so no tool's exit hook counts it as a thread left running.
        ::syscall(SYS_exit_group,
                  ::write(report[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size()) ? 0 : 1);
        ::_exit(1);
    }
    g_firstCaller = 0;
    g_forkDone = true;
    caller.join();
    ::close(report[1]);
    std::string answer;
    pollfd readable{report[0], POLLIN, 0};
    char buffer[256];
    ssize_t got = 0;
    const bool heard = child > 0 && ::poll(&readable, 1, kWaitTimeoutMs) == 1 &&
                       (got = ::read(report[0], buffer, sizeof buffer)) >= 0;
    if (heard) answer.assign(buffer, static_cast<size_t>(got));
    ::close(report[0]);
    if (child > 0) {
        if (!heard) ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return heard ? answer : "the child hung";
}

void ExitWithAnswer(const std::string& answer) {
    std::fprintf(stderr, "%s\n", answer.c_str());
    ::_exit(0);
}

}  // namespace keltest
