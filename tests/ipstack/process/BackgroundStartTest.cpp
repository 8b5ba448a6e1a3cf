// A background start (-d) whose starter ends before the started program
// serves: the program still serves, and its "serving" message to the
// starter that left costs it nothing. The test traces the starter, so it
// holds the started program at its first instruction while it kills the
// starter.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "ProcessTestSupport.h"

namespace processtest {
namespace {

const std::string kDaemonProgram = KEL_BINARY_DIR "/bin/kelvrnipstackd";

// Waits for a ptrace stop of `pid`; its status, or -1.
int WaitStop(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status)) return -1;
    return status;
}

// Starts `program` with `arguments` traced, and holds the process its
// first fork makes in its first stop. Answers the starter and the held
// process (-1 each after a failure).
std::pair<pid_t, pid_t> StartHoldingTheFirstChild(const std::string& program,
                                                  const std::vector<std::string>& arguments) {
    const pid_t starter = ::fork();
    if (starter == 0) {
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    if (starter < 0 || WaitStop(starter) == -1) return {-1, -1};
    ::ptrace(PTRACE_SETOPTIONS, starter, nullptr, PTRACE_O_TRACEFORK | PTRACE_O_TRACEEXEC);
    ::ptrace(PTRACE_CONT, starter, nullptr, nullptr);
    for (;;) {
        const int status = WaitStop(starter);
        if (status == -1) return {starter, -1};
        const int event = status >> 16;
        if (event == PTRACE_EVENT_FORK) break;
        // The exec's stop, or a signal the starter gets on its way.
        const int deliver = event == 0 && WSTOPSIG(status) != SIGTRAP ? WSTOPSIG(status) : 0;
        ::ptrace(PTRACE_CONT, starter, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(deliver)));
    }
    unsigned long child = 0;
    ::ptrace(PTRACE_GETEVENTMSG, starter, nullptr, &child);
    const pid_t held = static_cast<pid_t>(child);
    if (WaitStop(held) == -1) return {starter, -1};
    return {starter, held};
}

// The descriptor the started program got for its message to the starter.
int HandedDescriptor(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ");
    const std::string key = "KELVRNIPSTACK_BACKGROUND_FD=";
    for (std::string entry; std::getline(in, entry, '\0');) {
        if (entry.rfind(key, 0) == 0) return std::stoi(entry.substr(key.size()));
    }
    return -1;
}

// What descriptor `fd` of `pid` is; "" when it is closed.
std::string DescriptorTarget(pid_t pid, int fd) {
    char target[256] = {};
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    return std::string(target, length > 0 ? static_cast<size_t>(length) : 0);
}

TEST_F(ProcessTest, ABackgroundStartServesWhenItsStarterEndedFirst) {
    // The started program loses its parent: this process adopts it.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const struct {
        const char* what;
        std::string program;
        std::vector<std::string> arguments;
    } rows[] = {
        {"stack-process", kProgram, {"-d", "--", "-n", FreshName("orphan")}},
        {"daemon", kDaemonProgram, {"-d"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        keltest::ScopedEnv tmpdir("TMPDIR", Tmpdir(row.what));
        const auto [starter, held] = StartHoldingTheFirstChild(row.program, row.arguments);
        ASSERT_GT(starter, 0);
        if (held <= 0) ::kill(starter, SIGKILL);
        ASSERT_GT(held, 0);
        ASSERT_EQ(::kill(starter, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(starter, &status, 0), starter);
        ASSERT_EQ(::ptrace(PTRACE_DETACH, held, nullptr, nullptr), 0);

        // It serves and has sent its message: the descriptor it was handed
        // for it is closed (or another one by now).
        int handed = -1;
        std::string message;
        pid_t ended = 0;
        ASSERT_TRUE(keltest::waitFor([&] {
            ended = ::waitpid(held, &status, WNOHANG);
            if (ended != 0) return true;
            if (handed < 0) {
                handed = HandedDescriptor(held);
                if (handed < 0) return false;
                message = DescriptorTarget(held, handed);
            }
            const std::string now = DescriptorTarget(held, handed);
            return !ServedNamesOf(held).empty() && (now.empty() || now != message);
        }));
        ASSERT_EQ(ended, 0) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ", status "
                            << status;
        ASSERT_EQ(::kill(held, SIGTERM), 0);
        ASSERT_EQ(::waitpid(held, &status, 0), held);
        // A stack process without clients may end by itself before the
        // signal comes.
        EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) ||
                    (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << status;
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace processtest
