#pragma once
// A host program that closed its standard descriptors: `calls` runs in a
// child process with 0, 1 and 2 closed (or the first `closed` of them), and
// asks StandardDescriptorsInUse while the library still holds what it
// opened; the child's system calls are watched meanwhile. The answer is
// empty when the calls succeeded, nothing they opened was used on those and
// those stayed closed, else what was found.
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/StandardDescriptorWatch.h"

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

// `calls` answers "" on success, else what failed or was found. A
// descriptor of the child that landed on one of the closed ones and was
// used there is found too.
inline std::string RunWithClosedStandardDescriptors(const std::function<std::string()>& calls, int closed = 3) {
    return RunTracedWithClosedStandardDescriptors([&] { return calls() + StandardDescriptorsInUse(closed); }, closed);
}

}  // namespace keltest
