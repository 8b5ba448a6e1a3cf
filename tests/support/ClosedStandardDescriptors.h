#pragma once
// A host program that closed its standard descriptors: `calls` runs in a
// child process with 0, 1 and 2 closed (or the first `closed` of them), and
// asks StandardDescriptorsInUse while the library still holds what it
// opened. The answer is empty when the calls succeeded and those stayed
// closed, else what was found.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/Wait.h"

namespace keltest {

// Which of 0, 1 and 2 (or the first `count` of them) is open, and as
// what; "" for none.
inline std::string StandardDescriptorsInUse(int count = 3) {
    std::string found;
    for (int standard = 0; standard < count; ++standard) {
        if (::fcntl(standard, F_GETFD) == -1) continue;
        char target[256] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(standard);
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        found += "descriptor " + std::to_string(standard) + " is " +
                 std::string(target, length > 0 ? static_cast<size_t>(length) : 0) + "; ";
    }
    return found;
}

// `calls` answers "" on success, else what failed or was found.
inline std::string RunWithClosedStandardDescriptors(const std::function<std::string()>& calls, int closed = 3) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return "no pipe";
    // The report's write end must not be one of 0-2 once those are closed.
    const int writeEnd = ::fcntl(report[1], F_DUPFD_CLOEXEC, 10);
    ::close(report[1]);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        for (int standard = 0; standard < closed; ++standard) ::close(standard);
        const std::string found = calls() + StandardDescriptorsInUse(closed);
        if (::write(writeEnd, found.data(), found.size()) < 0) ::_exit(2);
        ::_exit(0);
    }
    ::close(writeEnd);
    if (child < 0) {
        ::close(report[0]);
        return "no child";
    }
    std::string text;
    char buffer[512];
    pollfd readable{report[0], POLLIN, 0};
    while (::poll(&readable, 1, static_cast<int>(kWaitTimeoutMs)) > 0) {
        const ssize_t got = ::read(report[0], buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(report[0]);
    int status = 0;
    if (!waitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; })) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return "the child did not end: " + text;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child ended with status " + std::to_string(status) + ": " + text;
    return text;
}

}  // namespace keltest
