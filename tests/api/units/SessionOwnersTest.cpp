// Which sessions a forked child takes for its parent's: every reference it
// did not create itself, those open in the parent at the fork and any
// other, but one it is handed anew (the parent's session under it was
// closed by a clear that failed, so it stayed noted).
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "api/session/SessionOwners.h"
#include "support/Wait.h"

using namespace nVORNAPI120;

namespace {

// References no other test notes.
constexpr uint32_t kParents = 0x0A110001u;
constexpr uint32_t kHandedAnew = 0x0A110002u;
constexpr uint32_t kChilds = 0x0A110003u;

// In a child that notes `created` as created: for each of `asked`, '1' when
// it is taken for inherited, else '0'; "" when the child gave no answer.
std::string InheritedInChild(const std::vector<uint32_t>& created, const std::vector<uint32_t>& asked) {
    int report[2];
    if (::pipe(report) != 0) return "";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        for (const uint32_t reference : created) NoteSessionCreated(reference);
        std::string answer;
        for (const uint32_t reference : asked) answer += IsInheritedSession(reference) ? '1' : '0';
        const bool written = ::write(report[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(report[1]);
    std::string answer(asked.size(), '?');
    pollfd readable{report[0], POLLIN, 0};
    const bool read = child > 0 && ::poll(&readable, 1, keltest::kWaitTimeoutMs) == 1 &&
                      ::read(report[0], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    ::close(report[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return read ? answer : "";
}

TEST(SessionOwners, AReferenceAChildIsHandedAnewIsItsOwn) {
    NoteSessionCreated(kParents);
    NoteSessionCreated(kHandedAnew);
    const struct {
        const char* what;
        std::vector<uint32_t> created;
        std::string inherited;  // of kParents, kHandedAnew, kChilds
    } rows[] = {
        {"the child creates nothing", {}, "111"},
        {"the child is handed the reference of a session closed in the parent", {kHandedAnew}, "101"},
        {"the child creates a session of its own", {kChilds}, "110"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(InheritedInChild(row.created, {kParents, kHandedAnew, kChilds}), row.inherited) << row.what;
    }
    EXPECT_FALSE(IsInheritedSession(kParents)) << "the parent's own sessions";
    NoteSessionClosed(kParents);
    NoteSessionClosed(kHandedAnew);
}

// A fork held in its preparation until the thread `g_firstCaller`, whose
// first call of the table starts once the fork prepares, is done, waits for
// a lock, or is held in a setup of the table.
std::atomic<pid_t> g_firstCaller{0};
std::atomic<bool> g_forkPreparing{false};
std::atomic<bool> g_firstCallDone{false};
std::atomic<bool> g_holdInSetup{false};
std::atomic<bool> g_setupHeld{false};
std::atomic<bool> g_forkDone{false};
void HoldForkForFirstCaller() {
    const pid_t caller = g_firstCaller.load();
    if (caller == 0) return;
    g_forkPreparing = true;
    keltest::waitFor([&] {
        return g_firstCallDone.load() || g_setupHeld.load() || keltest::blockedSyscallOf(caller) == SYS_futex;
    });
}
const bool g_holdRegistered = ::pthread_atfork(HoldForkForFirstCaller, nullptr, nullptr) == 0;

// In a fresh process: a fork while another thread makes the process's first
// call of the table. The child's first call answers, and takes the
// reference the other thread noted for the parent's. Exits 0 when it did.
[[noreturn]] void ForkDuringTheFirstCall() {
    constexpr uint32_t kFirst = 0x0A110004u;
    std::thread caller([] {
        g_firstCaller = keltest::currentThreadId();
        if (keltest::waitFor([] { return g_forkPreparing.load(); })) NoteSessionCreated(kFirst);
        g_firstCallDone = true;
    });
    int report[2];
    if (!keltest::waitFor([] { return g_firstCaller.load() != 0; }) || ::pipe(report) != 0) ::_exit(2);
    const pid_t child = ::fork();
    if (child == 0) {
        const char answer = IsInheritedSession(kFirst) ? '1' : '0';
        ::_exit(::write(report[1], &answer, 1) == 1 ? 0 : 1);
    }
    g_firstCaller = 0;
    g_forkDone = true;
    caller.join();
    ::close(report[1]);
    char answer = '?';
    pollfd readable{report[0], POLLIN, 0};
    const bool heard = child > 0 && ::poll(&readable, 1, keltest::kWaitTimeoutMs) == 1 && ::read(report[0], &answer, 1) == 1;
    if (child > 0) {
        if (!heard) ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    std::fprintf(stderr, "the child %s\n", !heard ? "hung" : answer == '1' ? "refused" : "took the reference for its own");
    ::_exit(heard && answer == '1' ? 0 : 1);
}

TEST(SessionOwners, AForkDuringTheFirstCallLeavesTheChildATableThatRefusesTheParentsReferences) {
    ASSERT_TRUE(g_holdRegistered);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* what;
        bool holdInSetup;
    } rows[] = {
        {"the first call ends while the fork prepares", false},
        {"the first call is held inside a setup of the table (where one registers fork handlers)", true},
    };
    for (const auto& row : rows) {
        g_holdInSetup = row.holdInSetup;
        EXPECT_EXIT(ForkDuringTheFirstCall(), ::testing::ExitedWithCode(0), "the child refused") << row.what;
    }
}

}  // namespace

// Fork handlers registered by the first caller while it is to be held stay
// unregistered until the fork is done: a setup that registers them lazily
// is then caught half done.
extern "C" int __register_atfork(void (*prepare)(), void (*parent)(), void (*child)(), void* dso);
extern "C" void* __dso_handle;
extern "C" int pthread_atfork(void (*prepare)(), void (*parent)(), void (*child)()) noexcept {
    if (g_holdInSetup.load() && keltest::currentThreadId() == g_firstCaller.load()) {
        g_setupHeld = true;
        keltest::waitFor([] { return g_forkDone.load(); });
    }
    return __register_atfork(prepare, parent, child, __dso_handle);
}
