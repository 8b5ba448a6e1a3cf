#pragma once
// Explicit waits for tests: on a condition, or on another thread of this
// process sitting in a given system call (read from /proc). Each gives up
// after a generous time-out, so a slow machine only waits longer.
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

namespace keltest {

inline constexpr std::chrono::seconds kWaitTimeout{30};
// The same in milliseconds, for calls that take their time-out as a number.
inline constexpr int kWaitTimeoutMs = static_cast<int>(std::chrono::milliseconds(kWaitTimeout).count());
// The same in seconds, for the API's time-outs.
inline constexpr double kWaitTimeoutSeconds = static_cast<double>(kWaitTimeout.count());

// Polls `condition` until it holds; false when the time-out passed first.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds timeout = kWaitTimeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline pid_t currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// The system call thread `tid` of this process is blocked in, -1 when it
// runs or cannot be read.
// The text of /proc/self/task/TID/NAME; empty when the thread has ended
// (a stream read of an ended thread's file throws ESRCH).
inline std::string taskFile(pid_t tid, const char* name) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/" + name;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return {};
    std::string text;
    char buffer[1024];
    for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
    ::close(descriptor);
    return text;
}

inline long blockedSyscallOf(pid_t tid) {
    std::istringstream in(taskFile(tid, "syscall"));
    std::string first;
    if (!(in >> first) || first == "running") return -1;
    long number = -1;
    try {
        number = std::stol(first);
    } catch (...) {
        return -1;
    }
    // A poll with a time-out that a signal handler interrupted goes on as
    // restart_syscall; the kernel's wait function tells it apart.
    if (number == SYS_restart_syscall && taskFile(tid, "wchan").rfind("poll_schedule_timeout", 0) == 0) return SYS_poll;
    return number;
}

// The times thread `tid` of this process went to sleep (its voluntary
// context switches), -1 when it cannot be read.
inline long voluntarySwitchesOf(pid_t tid) {
    std::istringstream in(taskFile(tid, "status"));
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, key.size(), key) == 0) return std::stol(line.substr(key.size()));
    }
    return -1;
}

// Waits until thread `tid` sits in system call `number` (SYS_...).
inline bool waitUntilBlockedIn(pid_t tid, long number, std::chrono::milliseconds timeout = kWaitTimeout) {
    return waitFor([&] { return blockedSyscallOf(tid) == number; }, timeout);
}

// The system call a client of the IP-stack IPC waits for a server's reply
// in: a poll for the reply's first bytes, bounded by the socket's receive
// time-out.
inline constexpr long kIpcReplyWait = SYS_poll;

// Waits until thread `tid` sits in a receive of its own or in the wait for
// a stack process's reply.
inline bool waitUntilReceiving(pid_t tid, std::chrono::milliseconds timeout = kWaitTimeout) {
    return waitFor(
        [&] {
            const long number = blockedSyscallOf(tid);
            return number == SYS_recvfrom || number == kIpcReplyWait;
        },
        timeout);
}

}  // namespace keltest
