// A forked child and its parent's product stack on the real stack process:
// the child acts on nothing of its parent's (its exit detaches nothing, its
// calls on the inherited stack and socket are refused as unknown), it may
// open the stack for itself, and the parent's stack and socket work on.
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "KitStackFixture.h"
#include "ipstack/api/exports/ExportTestSupport.h"
#include "kelvrnipstack.h"
#include "kelvrnipstackStatus.h"
#include "support/PeerProgram.h"
#include "support/Wait.h"

namespace kite2e {
namespace {

struct tInherited {
    std::string name;
    qvIpStackRef_t stack = 0;
    int64_t socket = -1;
};

// "RESULT STATUS" of a call, the status as qvgetlasterrornum gives it.
std::string Outcome(int64_t result) {
    return std::to_string(result) + " " + std::to_string(result < 0 ? qvgetlasterrornum() : 0);
}

struct tChildCase {
    const char* what;
    // What the child does; its outcomes read as one line.
    std::function<std::string(const tInherited&)> run;
    std::string expected;
};

const std::string kUnknownStack = std::to_string(kelvrnipstackErrUnknownStack);

const std::vector<tChildCase>& ChildCases() {
    static const std::vector<tChildCase> cases = {
        {"exits at once", [](const tInherited&) { return std::string("exit"); }, "exit"},
        {"calls on the inherited stack and socket",
         [](const tInherited& parent) {
             char buffer[8] = {};
             qvsockaddr address{};
             int32_t length = sizeof address;
             uint64_t size = sizeof buffer;
             std::string out = Outcome(qvsend(parent.socket, "x", 1, 0));
             out += ", " + Outcome(qvrecv(parent.socket, buffer, sizeof buffer, 4 /* don't wait */));
             out += ", " + Outcome(qvgetsockname(parent.socket, &address, &length));
             out += ", " + Outcome(qvIpStackGetProperty(parent.stack, 0x6001 /* process id */, buffer, &size));
             out += ", " + Outcome(qvsocket(parent.stack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP));
             out += ", " + Outcome(qvclose(parent.socket));
             return out + ", " + Outcome(qvIpStackClear(parent.stack));
         },
         "-1 " + kUnknownStack + ", -1 " + kUnknownStack + ", -1 " + kUnknownStack + ", " + kUnknownStack + " " +
             kUnknownStack + ", -1 " + kUnknownStack + ", -1 " + kUnknownStack + ", " + kUnknownStack + " " +
             kUnknownStack},
        {"opens the stack by its name and works on its own connections",
         [](const tInherited& parent) {
             qvIpStackRef_t own = 0;
             std::string out = std::to_string(qvIpStackOpen(parent.name.c_str(), &own));
             out += own != parent.stack ? " new handle" : " the parent's handle";
             const int64_t s = qvsocket(own, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
             out += s > 0 ? ", socket" : ", " + Outcome(s);
             out += ", " + Outcome(qvclose(s));
             return out + ", " + Outcome(qvIpStackClear(own));
         },
         "0 new handle, socket, 0 0, 0 0"},
    };
    return cases;
}

// Runs `childCase` in a forked child that then leaves with exit(0) (its
// exit-time teardown runs); the child's line, or what went wrong.
std::string RunInChild(const tChildCase& childCase, const tInherited& parent) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return "no pipe";
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        const std::string line = childCase.run(parent);
        const ssize_t written = ::write(pipeEnds[1], line.data(), line.size());
        ::close(pipeEnds[1]);
        std::exit(written == ssize_t(line.size()) ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::string line;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) line.append(buffer, size_t(n));
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return line + " (child ended with status " + std::to_string(status) + ")";
    return line;
}

TEST_F(KitStackE2e, AForkedChildLeavesItsParentsStackAndSocketsAlone) {
    tInherited parent;
    parent.name = NextName();
    ASSERT_EQ(qvIpStackCreate(parent.name.c_str(), kConfiguration, &parent.stack), 0)
        << exportstest::LastDetail().dump();
    parent.socket = qvsocket(parent.stack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
    ASSERT_GT(parent.socket, 0);
    const qvsockaddr own = Ipv4("0.0.0.0", 7020);
    ASSERT_EQ(qvbind(parent.socket, &own, sizeof own), 0);

    for (const tChildCase& childCase : ChildCases()) {
        SCOPED_TRACE(childCase.what);
        EXPECT_EQ(RunInChild(childCase, parent), childCase.expected);
        // The parent's stack, socket and connections work on.
        qvsockaddr name{};
        int32_t length = sizeof name;
        EXPECT_EQ(qvgetsockname(parent.socket, &name, &length), 0) << qvgetlasterrornum();
        EXPECT_EQ(exportstest::PortOf(name), 7020);
        const int64_t another = qvsocket(parent.stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
        EXPECT_GT(another, 0) << qvgetlasterrornum();
        EXPECT_EQ(qvclose(another), 0) << qvgetlasterrornum();
    }
    EXPECT_EQ(qvclose(parent.socket), 0) << qvgetlasterrornum();
    EXPECT_EQ(qvIpStackClear(parent.stack), 0) << qvgetlasterrornum();
}

// What a parent thread does over and over while the test forks: each loop
// takes one of the library's locks (socket table, stack list, host client,
// daemon connection) again and again.
struct tBusyLoop {
    const char* what;
    std::function<void(const tInherited&)> step;
};

const std::vector<tBusyLoop>& BusyLoops() {
    static const std::vector<tBusyLoop> loops = {
        {"sockets of the product stack",
         [](const tInherited& parent) { qvclose(qvsocket(parent.stack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP)); }},
        {"sockets of the host stack",
         [](const tInherited&) { qvclose(qvsocket(exportstest::kHostStack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP)); }},
        {"calls on the parent's socket", [](const tInherited& parent) {
             qvIpStackRef_t owner = 0;
             qvIpStackGetIpStackFromSocket(parent.socket, &owner);
         }},
        {"opens and clears of the stack",
         [](const tInherited& parent) {
             qvIpStackRef_t own = 0;
             if (qvIpStackOpen(parent.name.c_str(), &own) == 0) qvIpStackClear(own);
         }},
        {"requests to the daemon",
         [](const tInherited&) {
             char* text = nullptr;
             if (qvIpStackGetAllStacksInfoStr(0, &text) == 0) qvIpStackFreeAllStacksInfoStr(text);
         }},
    };
    return loops;
}

// What a child forked from a busy parent does; 0 when every step went as
// it should, else the number of the first step that did not.
int ChildOfBusyParent(const tInherited& parent) {
    qvIpStackRef_t owner = 0;
    if (qvIpStackGetIpStackFromSocket(parent.socket, &owner) != kelvrnipstackErrUnknownStack) return 1;
    if (qvsend(parent.socket, "x", 1, 0) != -1 || qvgetlasterrornum() != kelvrnipstackErrUnknownStack) return 2;
    qvIpStackRef_t own = 0;
    if (qvIpStackOpen(parent.name.c_str(), &own) != 0) return 3;
    const int64_t s = qvsocket(own, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
    if (s <= 0 || qvclose(s) != 0) return 4;
    if (qvIpStackClear(own) != 0) return 5;
    const int64_t host = qvsocket(exportstest::kHostStack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
    if (host <= 0 || qvclose(host) != 0) return 6;
    char* text = nullptr;
    if (qvIpStackGetAllStacksInfoStr(0, &text) == 0) qvIpStackFreeAllStacksInfoStr(text);
    int32_t count = -1;
    if (qvIpStackGetNumberOfStacks(&count) != 0 || count != 0) return 7;
    return 0;
}

#if defined(__SANITIZE_ADDRESS__)
// This toolchain's address sanitizer does not hold its own allocator across
// a fork: a child forked while another thread was in the allocator can
// block on the allocator's lock, in the sanitizer build only. Such a child
// waits on a futex of the sanitizer's allocator (its region table at the
// top of the allocator's space, or the runtime library's own data).
bool WaitsOnTheSanitizersAllocator(pid_t pid) {
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string word;
    if (!(syscall >> number) || number != SYS_futex || !(syscall >> word)) return false;
    const uintptr_t address = std::stoull(word, nullptr, 16);
    constexpr uintptr_t kRegionTable = 0x640000000000;
    if (address >= kRegionTable && address < kRegionTable + 0x1000000) return true;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        uintptr_t begin = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &begin, &end) != 2) continue;
        if (address >= begin && address < end) return line.find("libasan") != std::string::npos;
    }
    return false;
}
#else
bool WaitsOnTheSanitizersAllocator(pid_t) { return false; }
#endif

// A child of one thread waiting there waits for good: no other thread of
// it can free the lock.
bool HangsInTheSanitizersAllocator(pid_t pid) {
    return keltest::ThreadsOf(pid) == 1 && WaitsOnTheSanitizersAllocator(pid);
}

// Where each thread of process `pid` waits: its system call (or state), and
// the mapped file its program counter lies in; for a child that hung.
std::string WhereItWaits(pid_t pid) {
    std::string text;
    const std::string folder = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(folder + "/task", error)) {
        const std::string tid = task.path().filename().string();
        std::ifstream syscall(task.path() / "syscall");
        std::string call;
        std::getline(syscall, call);
        std::string where = "?";
        const size_t last = call.rfind(' ');
        const uintptr_t counter = last == std::string::npos ? 0 : std::strtoull(call.c_str() + last + 1, nullptr, 16);
        std::ifstream maps(folder + "/maps");
        for (std::string line; counter != 0 && std::getline(maps, line);) {
            uintptr_t begin = 0, end = 0;
            if (std::sscanf(line.c_str(), "%lx-%lx", &begin, &end) != 2 || counter < begin || counter >= end) continue;
            const size_t path = line.find('/');
            where = path == std::string::npos ? line : line.substr(path);
            break;
        }
        text += "thread " + tid + ": system call " + call.substr(0, call.find(' ')) + " in " + where +
                "; ";
    }
    return text;
}

// A fork may come while another thread holds any lock of the library: the
// child finds each free and the tables whole. Every child must end within
// the wait; one that does not is killed and fails the test.
TEST_F(KitStackE2e, AChildForkedWhileAnotherThreadWorksNeverHangs) {
    constexpr int kForksPerLoop = 12;
    tInherited parent;
    parent.name = NextName();
    ASSERT_EQ(qvIpStackCreate(parent.name.c_str(), kConfiguration, &parent.stack), 0)
        << exportstest::LastDetail().dump();
    parent.socket = qvsocket(parent.stack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
    ASSERT_GT(parent.socket, 0);

    for (const tBusyLoop& loop : BusyLoops()) {
        SCOPED_TRACE(loop.what);
        std::atomic<bool> stop{false};
        std::atomic<uint64_t> rounds{0};
        std::thread busy([&] {
            while (!stop.load()) {
                loop.step(parent);
                rounds.fetch_add(1);
            }
        });
        for (int i = 0; i < kForksPerLoop; ++i) {
            // Fork while the loop is in its calls, not before its first.
            const uint64_t before = rounds.load();
            ASSERT_TRUE(keltest::waitFor([&] { return rounds.load() > before; }));
            std::fflush(nullptr);
            const pid_t child = ::fork();
            if (child == 0) ::_exit(ChildOfBusyParent(parent));
            ASSERT_GT(child, 0);
            int status = 0;
            bool ended = false, sanitizerHang = false;
            keltest::waitFor([&] {
                ended = ::waitpid(child, &status, WNOHANG) == child;
                sanitizerHang = !ended && HangsInTheSanitizersAllocator(child);
                return ended || sanitizerHang;
            });
            const std::string waits = ended ? std::string() : WhereItWaits(child);
            if (!ended) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
            }
            if (sanitizerHang) {
                std::printf("child %d blocked in the sanitizer's allocator: not counted\n", i);
                continue;
            }
            EXPECT_TRUE(ended) << "child " << i << " hung: " << waits;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "child " << i << " ended with status " << status;
            if (!ended) break;
        }
        stop.store(true);
        busy.join();
    }
    EXPECT_EQ(qvclose(parent.socket), 0) << qvgetlasterrornum();
    EXPECT_EQ(qvIpStackClear(parent.stack), 0) << qvgetlasterrornum();
}

}  // namespace
}  // namespace kite2e
