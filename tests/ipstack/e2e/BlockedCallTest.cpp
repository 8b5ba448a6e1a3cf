// Every blocking call of a second program, on TCP and UDP, made by 1, 2 or
// 4 threads on one socket, against every way it can be cut short: a close, a
// shut-down alone or a shut-down and close of its socket, a clear of its
// stack handle on another thread, or the program's death. Every waiter
// returns; the stack
// process that a first program (the test) created keeps serving; the
// interrupted call answers a status that says why; the second program's
// connection threads end.
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "KitStackFixture.h"
#include "ipstack/e2e/BlockedCallPorts.h"
#include "kelvrnipstack.h"
#include "kelvrnipstackStatus.h"
#include "support/NetNamespace.h"
#include "support/PeerProgram.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

namespace kite2e {
namespace {

const std::string kBlockedCallProgram = std::string(KEL_BINARY_DIR) + "/bin/blocked-call-program";

// Where the stack shows that the call waits in it.
enum class tSign {
    kReceiveQueue,  // the kit's socket table: a task sleeps on a receive queue
    kSendQueue,     // ... on a send queue
    kDroppedSyn,    // the peer's full listener dropped the stack's SYN
    kAwaitsReply,   // only: the program waits for the call's reply
};

// What the call answers when its own program closes, shuts down or clears
// its socket: a failure with a status that says why; or else the end of the
// stream (a stream receive that was waiting in lwIP when the close came,
// a datagram receive on a socket shut down), or the socket ready (a
// select).
enum class tEnd { kFailure, kEndOfStreamOrFailure, kReadyOrFailure };

struct tCall {
    const char* name;
    tSign sign;
    tEnd end;
};

const tCall kCalls[] = {
    {"connect-tcp", tSign::kDroppedSyn, tEnd::kFailure},
    {"accept-tcp", tSign::kReceiveQueue, tEnd::kFailure},
    {"recv-tcp", tSign::kReceiveQueue, tEnd::kEndOfStreamOrFailure},
    {"recvfrom-tcp", tSign::kReceiveQueue, tEnd::kEndOfStreamOrFailure},
    {"send-tcp", tSign::kSendQueue, tEnd::kFailure},
    {"sendto-tcp", tSign::kSendQueue, tEnd::kFailure},
    {"select-tcp", tSign::kAwaitsReply, tEnd::kReadyOrFailure},
    {"recv-udp", tSign::kReceiveQueue, tEnd::kEndOfStreamOrFailure},
    {"recvfrom-udp", tSign::kReceiveQueue, tEnd::kEndOfStreamOrFailure},
    {"select-udp", tSign::kAwaitsReply, tEnd::kReadyOrFailure},
};

const char* const kEvents[] = {"close", "shutdown", "shutdown-close", "clear", "kill"};

// Threads waiting in the same call on one socket. A socket makes one
// connection request: a connect has one waiter.
const int kWaiters[] = {1, 2, 4};

// The listener with a full accept queue (its one place taken by a
// connection of the peer's own) and the server that accepts and then
// neither sends nor reads.
std::string PeerScript() {
    const std::string peer = blockedcall::kPeer;
    return "import socket,threading\n"
           "full=socket.socket()\n"
           "full.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
           "full.bind(('" + peer + "'," + std::to_string(blockedcall::kFullQueuePort) + "))\n"
           "full.listen(0)\n"
           "filler=socket.create_connection(('" + peer + "'," + std::to_string(blockedcall::kFullQueuePort) + "))\n"
           "quiet=socket.socket()\n"
           "quiet.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
           "quiet.bind(('" + peer + "'," + std::to_string(blockedcall::kQuietPort) + "))\n"
           "quiet.listen(64)\n"
           "print('ready',flush=True)\n"
           "held=[]\n"
           "while True:\n"
           "    c,a=quiet.accept()\n"
           "    held.append(c)\n";
}

// The peer namespace's count of SYNs its full listeners dropped.
long ListenOverflows(pid_t holder) {
    std::ifstream in("/proc/" + std::to_string(holder) + "/net/netstat");
    std::string names;
    std::string values;
    while (std::getline(in, names) && std::getline(in, values)) {
        if (names.rfind("TcpExt:", 0) != 0) continue;
        std::istringstream nameWords(names);
        std::istringstream valueWords(values);
        std::string name;
        std::string value;
        while (nameWords >> name && valueWords >> value) {
            if (name == "ListenOverflows") return std::stol(value);
        }
    }
    return -1;
}

// The kit's socket table as the stack reports it.
std::string SocketTable(qvIpStackRef_t stack) {
    uint64_t size = 0;
    if (qvIpStackGetProperty(stack, 0x6003, nullptr, &size) != 0) return "";
    std::string text(size, '\0');
    if (qvIpStackGetProperty(stack, 0x6003, text.data(), &size) != 0) return "";
    return text;
}

// Whether thread `tid` of process `pid` waits in a system call.
bool Waits(pid_t pid, pid_t tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall");
    std::string first;
    return (in >> first) && first != "running";
}

// The words after `key` on each line of `text` that starts with it.
std::vector<std::vector<long>> Lines(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    std::vector<std::vector<long>> all;
    while (std::getline(lines, line)) {
        if (line.rfind(key + " ", 0) != 0) continue;
        std::vector<long> numbers;
        std::istringstream words(line.substr(key.size()));
        long value = 0;
        while (words >> value) numbers.push_back(value);
        all.push_back(numbers);
    }
    return all;
}

// The words after `key` on the last line of `text` that starts with it.
std::vector<long> LastLine(const std::string& text, const std::string& key) {
    const std::vector<std::vector<long>> all = Lines(text, key);
    return all.empty() ? std::vector<long>{} : all.back();
}

// A status that tells the caller what happened: not success, not an
// internal error, not a broken connection to the stack.
bool IsClearStatus(long code) {
    return code != 0 && code != kelvrnipstackErrInternal && code != kelvrnipstackErrIpcBroken;
}

// One test per number of waiters, so the table is spread over the
// program's shares.
class BlockedCalls : public KitStackE2e, public ::testing::WithParamInterface<int> {};

TEST_P(BlockedCalls, ABlockedCallCutShortLeavesTheStackServing) {
    const int waiters = GetParam();
    const std::string peerOut = Root() + "/blocked-peer-" + std::to_string(waiters) + ".out";
    const pid_t peer = StartPeer(PeerScript(), peerOut);
    ASSERT_TRUE(WaitForLine(peerOut, "ready")) << keltest::readFile(peerOut);
    const std::string name = NextName();
    qvIpStackRef_t stack = 0;
    ASSERT_EQ(qvIpStackCreate(name.c_str(), kConfiguration, &stack), 0);
    ClearAtTearDown(stack);
    const pid_t process = StackProcessOf(stack);
    ASSERT_GT(process, 0);

    int row = 0;
    for (const tCall& call : kCalls) {
        if (waiters > 1 && call.sign == tSign::kDroppedSyn) continue;
        for (const char* eventName : kEvents) {
            const std::string event = eventName;
            SCOPED_TRACE(std::string(call.name) + " on " + std::to_string(waiters) + " threads cut short by " +
                         event);
            const std::string tag = std::to_string(waiters) + "-" + std::to_string(row++);
            const std::string fifo = Root() + "/blocked-" + tag + ".fifo";
            const std::string output = Root() + "/blocked-" + tag + ".out";
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            const size_t threadsBefore = keltest::ThreadsOf(process);
            const long overflowsBefore = ListenOverflows(Peer().Holder());
            const pid_t program = keltest::StartProgram(
                {kBlockedCallProgram, name, call.name, fifo, std::to_string(waiters)}, output);
            ASSERT_GT(program, 0);

            // The calls wait in the stack.
            std::vector<pid_t> callers;
            ASSERT_TRUE(keltest::waitFor([&] {
                callers.clear();
                for (const std::vector<long>& line : Lines(keltest::readFile(output), "blocking")) {
                    if (!line.empty()) callers.push_back(static_cast<pid_t>(line[0]));
                }
                return callers.size() == static_cast<size_t>(waiters);
            })) << keltest::readFile(output);
            const auto sleepers = [&](const char* sign) {
                const std::string table = SocketTable(stack);
                size_t count = 0;
                for (size_t at = table.find(sign); at != std::string::npos; at = table.find(sign, at + 1)) ++count;
                return count;
            };
            ASSERT_TRUE(keltest::waitFor([&] {
                for (const pid_t caller : callers) {
                    if (!Waits(program, caller)) return false;
                }
                switch (call.sign) {
                    case tSign::kReceiveQueue:
                        return sleepers("Task sleeping on recv queue") > 0;
                    case tSign::kSendQueue:
                        return sleepers("Task sleeping on send queue") > 0;
                    case tSign::kDroppedSyn:
                        return ListenOverflows(Peer().Holder()) > overflowsBefore;
                    case tSign::kAwaitsReply:
                        return true;
                }
                return false;
            })) << SocketTable(stack);

            if (event == "kill") {
                ASSERT_EQ(::kill(program, SIGKILL), 0);
                EXPECT_EQ(keltest::WaitProgram(program, keltest::kWaitTimeoutMs), -1);
            } else {
                std::ofstream(fifo) << event << "\n";
                EXPECT_EQ(keltest::WaitProgram(program, keltest::kWaitTimeoutMs), 0) << keltest::readFile(output);
                const std::string said = keltest::readFile(output);
                const std::vector<long> done = LastLine(said, "event");
                ASSERT_EQ(done.size(), 2u) << said;
                if (event == "shutdown" && std::string(call.name).find("-udp") != std::string::npos) {
                    // A datagram socket is not connected: the shut-down
                    // says so, as Linux does, and still ends the calls.
                    EXPECT_EQ(done[0], -1) << said;
                    EXPECT_TRUE(IsClearStatus(done[1])) << said;
                } else {
                    EXPECT_EQ(done[0], 0) << said;
                }
                const std::vector<std::vector<long>> answers = Lines(said, "call");
                ASSERT_EQ(answers.size(), static_cast<size_t>(waiters)) << said;
                for (const std::vector<long>& answer : answers) {
                    ASSERT_EQ(answer.size(), 2u) << said;
                    if (call.end != tEnd::kFailure && answer[0] >= 0) {
                        EXPECT_EQ(answer[0], call.end == tEnd::kEndOfStreamOrFailure ? 0 : 1) << said;
                        EXPECT_EQ(answer[1], 0) << said;
                    } else {
                        EXPECT_EQ(answer[0], -1) << said;
                        EXPECT_TRUE(IsClearStatus(answer[1])) << said;
                    }
                }
            }

            // The stack process still serves the test, and the second
            // program's connections are gone.
            EXPECT_EQ(StackProcessOf(stack), process);
            const int64_t probe = qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
            EXPECT_GT(probe, 0) << qvgetlasterrornum();
            if (probe > 0) {
                EXPECT_EQ(qvclose(probe), 0);
            }
            EXPECT_TRUE(keltest::waitFor([&] { return keltest::ThreadsOf(process) <= threadsBefore; }))
                << keltest::ThreadsOf(process) << " threads, " << threadsBefore << " before";
            if (HasFatalFailure() || StackProcessOf(stack) != process) break;
        }
        if (HasFatalFailure() || StackProcessOf(stack) != process) break;
    }
    EXPECT_EQ(qvIpStackClear(stack), 0);
    EXPECT_TRUE(WaitGone(process));
    ::kill(peer, SIGKILL);
    keltest::WaitProgram(peer, keltest::kWaitTimeoutMs);
}

INSTANTIATE_TEST_SUITE_P(Waiters, BlockedCalls, ::testing::ValuesIn(kWaiters),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Threads";
                         });

}  // namespace
}  // namespace kite2e
