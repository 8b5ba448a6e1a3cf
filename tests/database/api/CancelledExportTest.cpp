// A host thread with a cancellation pending (enabled, deferred) calls an
// export that opens and reads files: the export completes and the host
// lives; the cancellation stays pending for the thread's own next point.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "ApiFixture.h"

using CancelledExport = ApiTest;

namespace {

struct tCall {
    std::string path;
    tDbObjectRef ref = 0;
    int32_t code = -1;
};

TEST_F(CancelledExport, AnOpenWithACancellationPendingCompletes) {
    tCall call{source("cancelled.dbc")};
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        pthread_t thread{};
        const auto body = [](void* argument) -> void* {
            auto& call = *static_cast<tCall*>(argument);
            ::pthread_cancel(::pthread_self());
            cEnsStatus status;
            dbaOpenDatabase(0, call.path.c_str(), &call.ref, &status);
            call.code = status.GetCode();
            // Kept pending: the thread ends by its return.
            ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
            return argument;
        };
        if (::pthread_create(&thread, nullptr, body, &call) != 0) ::_exit(10);
        void* result = nullptr;
        if (::pthread_join(thread, &result) != 0) ::_exit(11);
        if (result != &call) ::_exit(1);
        ::_exit(call.code == 0 && isOpen(call.ref) ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
