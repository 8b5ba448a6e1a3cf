// A forked child and its parent's product stack on the real stack process:
// the child acts on nothing of its parent's (its exit detaches nothing, its
// calls on the inherited stack and socket are refused as unknown), it may
// open the stack for itself, and the parent's stack and socket work on.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "KitStackFixture.h"
#include "ipstack/api/exports/ExportTestSupport.h"
#include "kelvrnipstack.h"
#include "kelvrnipstackStatus.h"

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

}  // namespace
}  // namespace kite2e
