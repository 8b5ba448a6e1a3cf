// A host that opens the public libraries at run time and closes them again,
// one after the other and round after round, with its 0-2 closed: each opens
// again, and a fork after each close (their fork handlers gone with them)
// gives a child that runs.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>

namespace {

constexpr std::array kLibraries = {"libkelvorn.so.1",  "libkelvornDB.so.1", "libkelvrndm.so.1",
                                   "libkelvrnipstack.so.1", "libkelvornc.so.1",  "libvornTrace.so.1"};

enum : int { kOk = 0, kOpenFailed = 10, kForkFailed = 11, kChildFailed = 12, kStandardOpen = 13 };

// Runs in a child of its own (its 0-2 closed); the exit code names the step
// that failed, the report the library.
int OpenAndCloseInTurn(int report) {
    for (int standard = 0; standard <= STDERR_FILENO; ++standard) ::close(standard);
    for (int round = 0; round < 8; ++round) {
        for (const char* name : kLibraries) {
            const std::string path = std::string(KEL_BINARY_DIR "/lib/") + name;
            void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (library == nullptr) {
                ::dprintf(report, "round %d: %s\n", round, ::dlerror());
                return kOpenFailed;
            }
            ::dlclose(library);
            const pid_t child = ::fork();
            if (child < 0) return kForkFailed;
            if (child == 0) ::_exit(0);
            int status = 0;
            if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                ::dprintf(report, "round %d, after closing %s: child status %d\n", round, name, status);
                return kChildFailed;
            }
        }
    }
    for (int standard = 0; standard <= STDERR_FILENO; ++standard) {
        if (::fcntl(standard, F_GETFD) != -1) return kStandardOpen;
    }
    return kOk;
}

TEST(LibraryUnload, EachLibraryOpensAgainAfterTheOthersWereClosed) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    const pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0) ::_exit(OpenAndCloseInTurn(pipeEnds[1]));
    ::close(pipeEnds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, size_t(got));
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(host, &status, 0), host);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), kOk) << report;
}

}  // namespace
