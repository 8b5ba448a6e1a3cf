/*
 * Runs work under another user's ids in a forked child and carries its status back to the parent
 * through a pipe. The connection helper wraps its RPC calls in that, so the binding, the optional
 * system open and the repeated calls belong to a process of that user.
 */
#include "ClientOfUser.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "remote/stubs/RemoteStubs.h"
#include "support/RemoteTestSupport.h"

namespace remotetest {

int32_t StatusAsUser(uid_t uid, const std::function<int32_t()>& work) {
    if (uid == 0) return work();
    int out[2];
    if (::pipe(out) != 0) return -2;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        int32_t status = -3;
        // Groups and gid are dropped before the uid, since giving up root first would take away
        // the right to change them. If a step fails, the work does not run and -3 is sent.
        if (::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0) {
            try {
                status = work();
            } catch (const tRpcFailure&) {
                status = -4;
            }
        }
        [[maybe_unused]] const ssize_t written = ::write(out[1], &status, sizeof status);
        ::_exit(0);
    }
    ::close(out[1]);
    int32_t status = -5;
    if (::read(out[0], &status, sizeof status) != sizeof status) status = -5;
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    return status;
}

int32_t AnswerOfAConnectionOf(uid_t uid, const std::string& address, bool opensASystem,
                              const std::function<int32_t(tRpcBinding*)>& call) {
    return StatusAsUser(uid, [&] {
        keltest::Binding binding(keltest::interfaceBindingText(address));
        uint32_t system = 0;
        if (opensASystem && kelvornRemote::SystemOpen(binding.get(), &system) != 0) return int32_t{-1};
        const int32_t first = call(binding.get());
        // First 0, then 5 returns 5 at once; 0, 0, 0 returns 0.
        for (int i = 0; i < 2; ++i)
            if (const int32_t again = call(binding.get()); again != first) return again;
        return first;
    });
}

}  // namespace remotetest
