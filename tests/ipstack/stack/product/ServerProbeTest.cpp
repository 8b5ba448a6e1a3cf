// The users of the stack-process probe over what a server does with the
// probe's connection. One rule reads it: a server that answers, or closes
// the connection after the connect succeeded (an end of file, a refused
// send, as one at its cap of a user's connections does), is there. A
// release asks its own child, which has no cap for its user, and takes a
// closed connection for the child's end.
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <thrift/transport/TTransportException.h>

#include "ProductStackFixture.h"
#include "ipstack/idl/IpcServerGuard.h"
#include "ipstack/idl/IpcTransport.h"
#include "ipstack/idl/ProbeServers.h"
#include "ipstack/ipc/FakeStackProcess.h"
#include "ipstack/ipc/StackProcessProbe.h"

namespace producttest {
namespace {

using apache::thrift::transport::TTransportException;

// What serves the stack's name for the probe.
enum class tOutcome { kAnswered, kEnding, kRefusedAtCap, kEndOfFile, kNobody, kStalled };

// Sends of the calling thread (and of threads it starts) fail with EPIPE,
// as the system refuses a send into a connection its server closed; false
// when the system refused the filter.
bool RefuseSendsOnThisThread() { return ipctest::RefuseOnThisThread({__NR_sendto, __NR_sendmsg}, EPIPE); }

// The server of one outcome under a stack's name while it lives.
class tOutcomeServer {
public:
    tOutcomeServer(tOutcome outcome, const std::string& name, const std::string& ipcName) {
        using ipctest::tProbeServer;
        switch (outcome) {
            case tOutcome::kAnswered:
                m_fake.emplace(name);
                break;
            case tOutcome::kEnding:
                m_fake.emplace(name, nlohmann::json{{"attachError", kelvrnipstackErrShuttingDown}});
                break;
            case tOutcome::kRefusedAtCap:
                m_listener = std::make_unique<ipctest::tProbeServerThread>(ipcName, tProbeServer::kClosesAtAccept);
                break;
            case tOutcome::kEndOfFile:
                m_listener = std::make_unique<ipctest::tProbeServerThread>(ipcName, tProbeServer::kClosesUnanswered);
                break;
            case tOutcome::kNobody:
                break;
            case tOutcome::kStalled:
                m_listener = std::make_unique<ipctest::tProbeServerThread>(ipcName, tProbeServer::kNeverAccepts);
                break;
        }
    }

private:
    std::optional<ipctest::tFakeStackProcess> m_fake;
    std::unique_ptr<ipctest::tProbeServerThread> m_listener;
};

// A reply bound while it lives; the one before after it.
class tBound {
public:
    explicit tBound(int milliseconds) { SetReplyTimeoutMs(milliseconds); }
    ~tBound() { SetReplyTimeoutMs(m_saved); }
    tBound(const tBound&) = delete;
    tBound& operator=(const tBound&) = delete;

private:
    int m_saved = ReplyTimeoutMs();
};

// What a test waits out: the bound of a stalled probe, of a call's read.
constexpr int kShortBoundMs = 200;

// The users of the probe, each asked on a thread of its own, whose sends
// are refused for the row of a server at its cap. Each answers whether it
// took the server for there; "" for a thread that could not refuse.
enum class tUser { kStart, kRelease, kCallThatMayBlock };

// A call that may block on a connection of its own, its server answering
// once the stack process answered a second probe: whether the call got that
// answer instead of timing out. Its reads wait the short bound, each
// time-out asks the probe, whose bound is `probeBoundMs`.
bool CallThatMayBlockWaitsOn(const std::string& ipcName, bool refuseSends, int probeBoundMs) {
    const tBound callBound(kShortBoundMs);
    const std::string callName = "call-" + FreshStackName();
    const int listener = ipctest::ListenAbstract(callName, 4);
    if (listener < 0) return false;
    tIpcClientTransport call = MakeIpcClientTransport(callName);
    call.transport->open();
    const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    int probes = 0;
    const tServerProbe stackProbe = StackProcessProbe(ipcName);
    call.replyWait->SetProbe([&]() -> std::function<void()> {
        if (++probes == 2) static_cast<void>(!::write(server, "r", 1));
        const tBound probeBound(probeBoundMs);
        std::function<void()> question = stackProbe();
        if (refuseSends && !RefuseSendsOnThisThread()) throw std::runtime_error("no seccomp filter here");
        return [question, probeBoundMs] {
            const tBound probeBound(probeBoundMs);
            question();
        };
    });
    bool answered = false;
    try {
        const tReplyWait::tMayBlock mayBlock(*call.replyWait);
        call.replyWait->ReadReply([&] {
            uint8_t byte = 0;
            answered = call.socket->read(&byte, 1) == 1;
        });
    } catch (const TTransportException&) {
        answered = false;
    }
    ::close(server);
    ::close(listener);
    return answered;
}

std::string AskUser(tUser user, const std::string& name, bool refuseSends, int probeBoundMs) {
    std::string answer;
    std::thread([&] {
        tVornStackClient client(7, name);
        if (user == tUser::kCallThatMayBlock) {
            answer = CallThatMayBlockWaitsOn(client.GetIpcName(), refuseSends, probeBoundMs) ? "there" : "not there";
            return;
        }
        const tBound probeBound(probeBoundMs);
        if (refuseSends && !RefuseSendsOnThisThread()) return;
        const bool there = user == tUser::kStart ? client.IsStackProcessRunning() : client.IsStackProcessReachable();
        answer = there ? "there" : "not there";
    }).join();
    return answer;
}

using ServerProbeTest = ProductStackTest;

TEST_F(ServerProbeTest, EachUserReadsEachOutcomeOfTheProbe) {
    const struct {
        const char* what;
        tUser user;
        tOutcome outcome;
        const char* expected;
    } rows[] = {
        // A start spawns nothing while any process holds the name.
        {"start, answered", tUser::kStart, tOutcome::kAnswered, "there"},
        {"start, shutting down", tUser::kStart, tOutcome::kEnding, "there"},
        {"start, refused at the cap", tUser::kStart, tOutcome::kRefusedAtCap, "there"},
        {"start, end of file", tUser::kStart, tOutcome::kEndOfFile, "there"},
        {"start, nobody listening", tUser::kStart, tOutcome::kNobody, "not there"},
        {"start, stalled", tUser::kStart, tOutcome::kStalled, "there"},
        // A release reaps (and at last kills) a child it finds not there. Its
        // own child serves its user without a cap: a closed connection is
        // the child's end.
        {"release, answered", tUser::kRelease, tOutcome::kAnswered, "there"},
        {"release, shutting down", tUser::kRelease, tOutcome::kEnding, "not there"},
        {"release, refused at the cap", tUser::kRelease, tOutcome::kRefusedAtCap, "not there"},
        {"release, end of file", tUser::kRelease, tOutcome::kEndOfFile, "not there"},
        {"release, nobody listening", tUser::kRelease, tOutcome::kNobody, "not there"},
        {"release, stalled", tUser::kRelease, tOutcome::kStalled, "not there"},
        // A call that may block waits on while the stack process is there.
        {"call, answered", tUser::kCallThatMayBlock, tOutcome::kAnswered, "there"},
        {"call, shutting down", tUser::kCallThatMayBlock, tOutcome::kEnding, "there"},
        {"call, refused at the cap", tUser::kCallThatMayBlock, tOutcome::kRefusedAtCap, "there"},
        {"call, end of file", tUser::kCallThatMayBlock, tOutcome::kEndOfFile, "there"},
        {"call, nobody listening", tUser::kCallThatMayBlock, tOutcome::kNobody, "not there"},
        {"call, stalled", tUser::kCallThatMayBlock, tOutcome::kStalled, "not there"},
    };
    for (const auto& row : rows) {
        const std::string name = FreshStackName();
        const tOutcomeServer server(row.outcome, name, kIpcNamePrefix + name);
        // Only a stalled server's probe waits out its bound: a server that
        // answers has the whole bound, however slow a loaded machine is.
        const int probeBoundMs = row.outcome == tOutcome::kStalled ? kShortBoundMs : kReplyTimeoutMs;
        EXPECT_EQ(AskUser(row.user, name, row.outcome == tOutcome::kRefusedAtCap, probeBoundMs), row.expected)
            << row.what;
    }
}

}  // namespace
}  // namespace producttest
