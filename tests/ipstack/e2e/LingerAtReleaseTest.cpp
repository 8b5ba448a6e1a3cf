// A socket that lingers with a time and holds data a peer does not read,
// released by its program's clear, its program's exit (the detach), its
// program's death, or the stack's stop. The clear closes the program's
// sockets as its own closes would, lingering; the other releases wait for
// no linger time, as Linux does not linger at a process's exit. Another
// client's calls go on meanwhile, the stop completes, and the peer still
// gets every byte and the orderly end (a reset for a linger of no time).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>

#include "KitStackFixture.h"
#include "ipstack/e2e/BlockedCallPorts.h"
#include "kelvrnipstack.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

namespace kite2e {
namespace {

const std::string kLingerCloseProgram = std::string(KEL_BINARY_DIR) + "/bin/linger-close-program";

// Longer than every wait of the test: a release that lingers shows.
constexpr int kLingerSeconds = 60;
static_assert(kLingerSeconds * 1000 >= 2 * keltest::kWaitTimeoutMs);

// A server with a small receive buffer that accepts one connection, reads
// nothing until the file `go` exists, then reads to the end and says how
// many bytes came and how the stream ended.
std::string LingeringPeerScript(uint16_t port, const std::string& go) {
    return "import socket,os,time\n"
           "srv=socket.socket()\n"
           "srv.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
           "srv.setsockopt(socket.SOL_SOCKET,socket.SO_RCVBUF,4096)\n"
           "srv.bind(('" + std::string(blockedcall::kPeer) + "'," + std::to_string(port) + "))\n"
           "srv.listen(1)\n"
           "print('ready',flush=True)\n"
           "c,a=srv.accept()\n"
           "while not os.path.exists('" + go + "'):\n"
           "    time.sleep(0.02)\n"
           "n=0\n"
           "try:\n"
           "    while True:\n"
           "        b=c.recv(65536)\n"
           "        if not b:\n"
           "            print('got',n,'end',flush=True)\n"
           "            break\n"
           "        n+=len(b)\n"
           "except ConnectionResetError:\n"
           "    print('got',n,'reset',flush=True)\n";
}

// The number after `key` on the first whole line of `text` that starts
// with it; -1 when there is none.
long long LingerNumberAfter(const std::string& text, const std::string& key) {
    const size_t at = text.rfind(key + " ", 0) == 0 ? 0 : text.find("\n" + key + " ");
    if (at == std::string::npos) return -1;
    const size_t number = at + (at == 0 ? 0 : 1) + key.size() + 1;
    const size_t end = text.find('\n', number);
    if (end == std::string::npos || end == number) return -1;
    return std::stoll(text.substr(number, end - number));
}

// The kit's stream sockets in the stack's socket table; -1 when the table
// cannot be read.
int LingerStreamSockets(qvIpStackRef_t stack) {
    uint64_t size = 0;
    if (qvIpStackGetProperty(stack, 0x6003, nullptr, &size) != 0) return -1;
    std::string text(size, '\0');
    if (qvIpStackGetProperty(stack, 0x6003, text.data(), &size) != 0) return -1;
    int count = 0;
    for (size_t at = text.find("Stream socket"); at != std::string::npos; at = text.find("Stream socket", at + 1)) ++count;
    return count;
}

// Whether the main thread of process `pid` waits in system call `number`.
bool BlockedIn(pid_t pid, long number) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long first = -1;
    return (in >> first) && first == number;
}

struct tReleaseRow {
    const char* event;  // clear, exit, kill (the program's), stop (the stack's)
    int lingerSeconds;
};

const tReleaseRow kReleaseRows[] = {
    {"clear", kLingerSeconds}, {"exit", kLingerSeconds}, {"kill", kLingerSeconds}, {"stop", kLingerSeconds},
    {"clear", 0},              {"exit", 0},              {"kill", 0},              {"stop", 0},
};

TEST_F(KitStackE2e, ALingeringSocketReleasedWithItsProgramOrStackWaitsForNoLingerTime) {
    uint16_t port = 7301;
    for (const tReleaseRow& row : kReleaseRows) {
        const std::string event = row.event;
        SCOPED_TRACE(event + " with a linger of " + std::to_string(row.lingerSeconds) + " s");
        const std::string tag = event + "-" + std::to_string(row.lingerSeconds);
        const std::string go = Root() + "/linger-go-" + tag;
        const std::string peerOut = Root() + "/linger-peer-" + tag + ".out";
        const pid_t peer = StartPeer(LingeringPeerScript(port, go), peerOut);
        ASSERT_TRUE(WaitForLine(peerOut, "ready")) << keltest::readFile(peerOut);

        std::string name;
        const qvIpStackRef_t stack = CreateReadyStack(kConfiguration, &name);
        ASSERT_NE(stack, 0);
        const pid_t process = StackProcessOf(stack);
        ASSERT_GT(process, 0);
        const std::string fifo = Root() + "/linger-" + tag + ".fifo";
        const std::string output = Root() + "/linger-" + tag + ".out";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const pid_t program = keltest::StartProgram(
            {kLingerCloseProgram, name, std::to_string(port), std::to_string(row.lingerSeconds), fifo}, output);
        ASSERT_GT(program, 0);
        ASSERT_TRUE(keltest::waitFor([&] { return LingerNumberAfter(keltest::readFile(output), "filled") > 0; }))
            << keltest::readFile(output);
        const long long filled = LingerNumberAfter(keltest::readFile(output), "filled");
        EXPECT_EQ(LingerStreamSockets(stack), 1);

        if (event == "kill") {
            ASSERT_EQ(::kill(program, SIGKILL), 0);
        } else if (event == "stop") {
            ASSERT_EQ(::kill(process, SIGTERM), 0);
        } else {
            std::ofstream(fifo) << event << "\n";
        }
        if (event == "stop") {
            // The stop completes while the peer still reads nothing.
            EXPECT_TRUE(WaitGone(process));
            std::ofstream(fifo) << "exit\n";
            EXPECT_EQ(keltest::WaitProgram(program, keltest::kWaitTimeoutMs), 0) << keltest::readFile(output);
            qvIpStackClear(stack);
        } else {
            // A clear is the program's own close of each socket: it lingers
            // as a close does on Linux, until the peer has taken the data
            // (or the time is up). Another client's call goes through
            // meanwhile.
            const bool lingersInItsClose = event == "clear" && row.lingerSeconds > 0;
            if (lingersInItsClose) {
                ASSERT_TRUE(keltest::waitFor([&] { return BlockedIn(program, keltest::kIpcReplyWait); }));
            }
            // Otherwise the program's release completes and its socket
            // leaves the stack while the peer still reads nothing.
            auto socket = std::async(std::launch::async, [stack] {
                return qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
            });
            ASSERT_EQ(socket.wait_for(keltest::kWaitTimeout), std::future_status::ready) << "qvsocket still waits";
            const int64_t probe = socket.get();
            EXPECT_GT(probe, 0) << qvgetlasterrornum();
            if (probe > 0) {
                EXPECT_EQ(qvclose(probe), 0);
            }
            if (lingersInItsClose) std::ofstream(go) << "go\n";
            EXPECT_EQ(keltest::WaitProgram(program, keltest::kWaitTimeoutMs), event == "kill" ? -1 : 0)
                << keltest::readFile(output);
            if (event == "clear") {
                EXPECT_NE(keltest::readFile(output).find("event 0 0"), std::string::npos);
            }
            EXPECT_TRUE(keltest::waitFor([&] { return LingerStreamSockets(stack) == 0; })) << LingerStreamSockets(stack);
        }

        if (event == "stop" && row.lingerSeconds > 0) {
            // What was queued went with the stack: the peer waits for
            // nothing more.
            ::kill(peer, SIGKILL);
            keltest::WaitProgram(peer, keltest::kWaitTimeoutMs);
            ++port;
            continue;
        }
        // The peer reads now: every byte and the orderly end, or the reset
        // of a linger of no time.
        std::ofstream(go) << "go\n";
        ASSERT_TRUE(keltest::waitFor([&] { return LingerNumberAfter(keltest::readFile(peerOut), "got") >= 0; }))
            << keltest::readFile(peerOut);
        const std::string got = keltest::readFile(peerOut);
        if (row.lingerSeconds == 0) {
            EXPECT_NE(got.find(" reset"), std::string::npos) << got;
            EXPECT_LE(LingerNumberAfter(got, "got"), filled) << got;
        } else {
            EXPECT_EQ(LingerNumberAfter(got, "got"), filled) << got;
            EXPECT_NE(got.find(" end"), std::string::npos) << got;
        }
        if (event != "stop") {
            EXPECT_EQ(qvIpStackClear(stack), 0);
            EXPECT_TRUE(WaitGone(process));
        }
        keltest::WaitProgram(peer, keltest::kWaitTimeoutMs);
        ++port;
        if (HasFatalFailure()) break;
    }
}


// The program's own close lingers, waiting for a peer that reads nothing;
// its death or the stack's stop ends that wait as they end any other call:
// the socket leaves the stack's table (the peer still gets every byte and
// the orderly end), or the stack stops.
TEST_F(KitStackE2e, AReleaseEndsALingeringCloseUnderWay) {
    uint16_t port = 7321;
    for (const std::string event : {"kill", "stop"}) {
        SCOPED_TRACE(event);
        const std::string go = Root() + "/linger-go-close-" + event;
        const std::string peerOut = Root() + "/linger-peer-close-" + event + ".out";
        const pid_t peer = StartPeer(LingeringPeerScript(port, go), peerOut);
        ASSERT_TRUE(WaitForLine(peerOut, "ready")) << keltest::readFile(peerOut);
        std::string name;
        const qvIpStackRef_t stack = CreateReadyStack(kConfiguration, &name);
        ASSERT_NE(stack, 0);
        const pid_t process = StackProcessOf(stack);
        ASSERT_GT(process, 0);
        const std::string fifo = Root() + "/linger-close-" + event + ".fifo";
        const std::string output = Root() + "/linger-close-" + event + ".out";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const pid_t program = keltest::StartProgram(
            {kLingerCloseProgram, name, std::to_string(port), std::to_string(kLingerSeconds), fifo}, output);
        ASSERT_GT(program, 0);
        ASSERT_TRUE(keltest::waitFor([&] { return LingerNumberAfter(keltest::readFile(output), "filled") > 0; }))
            << keltest::readFile(output);
        const long long filled = LingerNumberAfter(keltest::readFile(output), "filled");
        std::ofstream(fifo) << "close\n";
        ASSERT_TRUE(keltest::waitFor([&] {
            return keltest::readFile(output).find("closing") != std::string::npos && BlockedIn(program, keltest::kIpcReplyWait);
        }));
        if (event == "kill") {
            ASSERT_EQ(::kill(program, SIGKILL), 0);
            EXPECT_EQ(keltest::WaitProgram(program, keltest::kWaitTimeoutMs), -1);
            EXPECT_TRUE(keltest::waitFor([&] { return LingerStreamSockets(stack) == 0; })) << LingerStreamSockets(stack);
            std::ofstream(go) << "go\n";
            ASSERT_TRUE(keltest::waitFor([&] { return LingerNumberAfter(keltest::readFile(peerOut), "got") >= 0; }))
                << keltest::readFile(peerOut);
            const std::string got = keltest::readFile(peerOut);
            EXPECT_EQ(LingerNumberAfter(got, "got"), filled) << got;
            EXPECT_NE(got.find(" end"), std::string::npos) << got;
            EXPECT_EQ(qvIpStackClear(stack), 0);
            EXPECT_TRUE(WaitGone(process));
        } else {
            ASSERT_EQ(::kill(process, SIGTERM), 0);
            EXPECT_TRUE(WaitGone(process));
            EXPECT_EQ(keltest::WaitProgram(program, keltest::kWaitTimeoutMs), 0) << keltest::readFile(output);
            EXPECT_NE(keltest::readFile(output).find("event "), std::string::npos) << keltest::readFile(output);
            qvIpStackClear(stack);
            ::kill(peer, SIGKILL);
        }
        keltest::WaitProgram(peer, keltest::kWaitTimeoutMs);
        ++port;
        if (HasFatalFailure()) break;
    }
}

}  // namespace
}  // namespace kite2e
