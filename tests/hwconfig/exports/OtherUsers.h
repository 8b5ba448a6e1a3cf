#pragma once
// Calls made as other local users, in children of the test (needs root).
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace hwconfigtest {

constexpr uid_t kNobody = 65534;  // a calling user
constexpr uid_t kPlanter = 4321;  // another user

// Runs `work` in a child as `user` (root stays root); its exit code.
inline int RunAs(uid_t user, const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (user != 0 && (::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(100);
        ::_exit(work());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace hwconfigtest
