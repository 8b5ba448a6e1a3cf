// What a client checks of a server: the user it runs as, before anything
// is sent, and a bound on every wait (a full listen queue, a server that
// does not read, a reply that does not come) that calls which may block by
// design outlast as long as the server answers a probe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <thrift/transport/TTransportException.h>

#include "IpcTestServer.h"
#include "ProbeServers.h"
#include "ipstack/idl/IpStackMgr.h"
#include "ipstack/idl/IpcServerGuard.h"
#include "ipstack/idl/IpcTransport.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

using apache::thrift::transport::TTransportException;
using namespace nKELVRNIPSTACK_LIB_23_8;
using ipctest::ListenAbstract;
using ipctest::tProbeServer;
using ipctest::tProbeServerThread;

namespace {

constexpr uid_t kOtherUser = 65534;
constexpr uid_t kThirdUser = 65533;

// A shorter bound for the connections a test makes.
class tShortBound {
public:
    explicit tShortBound(int milliseconds) { SetReplyTimeoutMs(milliseconds); }
    ~tShortBound() { SetReplyTimeoutMs(kReplyTimeoutMs); }
};

bool BecomeUser(uid_t uid) { return uid == ::geteuid() || (::setgid(uid) == 0 && ::setuid(uid) == 0); }

// A child that listens on `name` as `uid`, serves one connection and ends
// by itself: it writes the bytes it received to `report`, once the client
// has closed or 10 s have passed.
pid_t ListenAs(uid_t uid, const std::string& name, int ready, int report) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    int received = -1;
    const int listener = BecomeUser(uid) ? ListenAbstract(name, 4) : -1;
    const char mark = listener >= 0 ? 'r' : 'f';
    if (::write(ready, &mark, 1) != 1 || listener < 0) ::_exit(1);
    pollfd entry{listener, POLLIN, 0};
    if (::poll(&entry, 1, 10000) == 1) {
        const int connection = ::accept(listener, nullptr, nullptr);
        received = 0;
        pollfd data{connection, POLLIN, 0};
        char buffer[256];
        while (::poll(&data, 1, 10000) == 1) {
            const ssize_t count = ::read(connection, buffer, sizeof buffer);
            if (count <= 0) break;
            received += static_cast<int>(count);
        }
    }
    const bool written = ::write(report, &received, sizeof received) == sizeof received;
    ::_exit(written ? 0 : 1);
}

enum tOpenOutcome { kOpened = 0, kRefused = 1, kOtherFailure = 2, kNoUser = 3 };

// A child that opens a client transport to `name` as `uid` and, once
// open, sends one frame; its exit status is the outcome.
pid_t OpenAs(uid_t uid, const std::string& name) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    if (!BecomeUser(uid)) ::_exit(kNoUser);
    try {
        tIpcClientTransport client = MakeIpcClientTransport(name);
        client.transport->open();
        client.transport->write(reinterpret_cast<const uint8_t*>("call"), 4);
        client.transport->flush();
        client.transport->close();
        ::_exit(kOpened);
    } catch (const TTransportException& e) {
        const bool refusal = e.getType() == TTransportException::UNKNOWN &&
                             std::string(e.what()).find("runs as user") != std::string::npos;
        ::_exit(refusal ? kRefused : kOtherFailure);
    } catch (...) {
        ::_exit(kOtherFailure);
    }
}

int ExitCode(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(ServerGuard, AServerOfAnotherUserIsRefusedBeforeAnythingIsSent) {
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to run servers and clients as other users";
    const struct {
        const char* what;
        uid_t server;
        uid_t client;
        bool trusted;
    } rows[] = {
        {"root's server, root's client", 0, 0, true},
        {"another user's server, root's client", kOtherUser, 0, false},
        {"root's server, another user's client", 0, kOtherUser, true},
        {"a user's own server", kOtherUser, kOtherUser, true},
        {"a third user's server", kThirdUser, kOtherUser, false},
    };
    for (const auto& row : rows) {
        const std::string name = ipctest::UniqueEndpointName("guard");
        int ready[2];
        int report[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(report), 0);
        const pid_t server = ListenAs(row.server, name, ready[1], report[1]);
        char mark = 0;
        ASSERT_EQ(::read(ready[0], &mark, 1), 1) << row.what;
        ASSERT_EQ(mark, 'r') << row.what;
        const pid_t client = OpenAs(row.client, name);
        EXPECT_EQ(ExitCode(client), row.trusted ? kOpened : kRefused) << row.what;
        int received = -2;
        ASSERT_EQ(::read(report[0], &received, sizeof received), static_cast<ssize_t>(sizeof received)) << row.what;
        // A framed call of 4 bytes is 8 bytes on the wire; a refused server
        // saw the connection and its end, and nothing else.
        EXPECT_EQ(received, row.trusted ? 8 : 0) << row.what;
        EXPECT_EQ(ExitCode(server), 0) << row.what;
        for (int fd : {ready[0], ready[1], report[0], report[1]}) ::close(fd);
    }
}

// The transport error `step` throws, -1 when it returns; `step` runs apart,
// and a step still waiting after 20 s gets `unblock` run and fails the test.
int ErrorTypeOf(const std::function<void()>& step, const std::function<void()>& unblock) {
    auto outcome = std::async(std::launch::async, [&]() -> int {
        try {
            step();
        } catch (const TTransportException& e) {
            return e.getType();
        }
        return -1;
    });
    if (outcome.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "still waiting after 20 s";
        unblock();
    }
    return outcome.get();
}

TEST(ServerGuard, AConnectInAFullListenQueueEndsAfterTheBoundAsNotOpen) {
    const tShortBound bound(200);
    const std::string name = ipctest::UniqueEndpointName("queue");
    // A backlog of 0 holds one connection nobody accepts.
    int listener = ListenAbstract(name, 0);
    ASSERT_GE(listener, 0);
    tIpcClientTransport first = MakeIpcClientTransport(name);
    ASSERT_NO_THROW(first.transport->open());
    tIpcClientTransport second = MakeIpcClientTransport(name);
    const auto closeListener = [&] {
        ::close(listener);
        listener = -1;
    };
    EXPECT_EQ(ErrorTypeOf([&] { second.transport->open(); }, closeListener),
              static_cast<int>(TTransportException::NOT_OPEN));
    EXPECT_FALSE(second.transport->isOpen());
    if (listener >= 0) ::close(listener);
}

// What holds the name when a client's connect is refused.
enum class tRefusingName { listenerThatRefuses, nothing, boundWithoutListening };

struct tRefusedConnect {
    const char* what;
    tRefusingName name;
    bool retried;  // until the bound is spent, else failed at once
};

class RefusedConnect : public ::testing::TestWithParam<tRefusedConnect> {};

// A listener that refuses connects (its receiving side shut down) is a
// server that accepts too slowly: the client tries again until its bound is
// spent. A name that nothing listens on fails at once.
TEST_P(RefusedConnect, IsTriedAgainOnlyWhileAListenerHoldsTheName) {
    const tRefusedConnect& refused = GetParam();
    constexpr int kBoundMs = 1000;
    const tShortBound bound(kBoundMs);
    const std::string name = ipctest::UniqueEndpointName("refused");
    int holder = -1;
    if (refused.name == tRefusingName::listenerThatRefuses) {
        holder = ListenAbstract(name, 4);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::shutdown(holder, SHUT_RD), 0);
    } else if (refused.name == tRefusingName::boundWithoutListening) {
        holder = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const std::string path = AbstractSocketPath(name);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    tIpcClientTransport client = MakeIpcClientTransport(name);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorTypeOf([&] { client.transport->open(); }, [] {}), static_cast<int>(TTransportException::NOT_OPEN));
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_FALSE(client.transport->isOpen());
    EXPECT_EQ(took >= std::chrono::milliseconds(kBoundMs) - std::chrono::milliseconds(40), refused.retried)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    if (holder >= 0) ::close(holder);
}

INSTANTIATE_TEST_SUITE_P(
    Names, RefusedConnect,
    ::testing::Values(tRefusedConnect{"listenerThatRefuses", tRefusingName::listenerThatRefuses, true},
                      tRefusedConnect{"nothing", tRefusingName::nothing, false},
                      tRefusedConnect{"boundWithoutListening", tRefusingName::boundWithoutListening, false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(ServerGuard, ASendToAServerThatDoesNotReadEndsAfterTheBound) {
    const tShortBound bound(200);
    const std::string name = ipctest::UniqueEndpointName("unread");
    // Connections complete in the queue: nobody accepts or reads them.
    int listener = ListenAbstract(name, 4);
    ASSERT_GE(listener, 0);
    tIpcClientTransport client = MakeIpcClientTransport(name);
    client.transport->open();
    const std::string frame(8 * 1024 * 1024, 'x');
    const auto send = [&] {
        client.transport->write(reinterpret_cast<const uint8_t*>(frame.data()), static_cast<uint32_t>(frame.size()));
        client.transport->flush();
    };
    const auto closeListener = [&] {
        ::close(listener);
        listener = -1;
    };
    EXPECT_EQ(ErrorTypeOf(send, closeListener), static_cast<int>(TTransportException::TIMED_OUT));
    if (listener >= 0) ::close(listener);
}

// A daemon whose listing waits until the test lets it answer (or 20 s).
class tHeldListing : public thrift::IpStackMgrNull {
public:
    void GetAllStacksNames(std::vector<std::string>& names) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_released.wait_for(lock, std::chrono::seconds(20), [&] { return m_open; });
        names = {"answered"};
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_released.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_open = false;
};

// A call that may block outlasts the bound while the server answers a
// probe. A server that closes the probe's connection (as one at its cap of
// a user's connections does at once) is there too; one that never takes
// the probe's connection, no server, or a failed probe ends the call.
TEST(ServerGuard, ARepliesWaitEndsAfterTheBoundUnlessTheServerStillAnswersAProbe) {
    const tShortBound bound(200);
    enum tProbe { kNoProbe, kAnswers, kFails, kToServer };
    const struct {
        const char* what;
        bool mayBlock;
        tProbe probe;
        tProbeServer server;  // for kToServer
        bool replied;
        int probes;
    } rows[] = {
        {"a prompt call", false, kAnswers, tProbeServer::kAbsent, false, 0},
        {"a call that may block, the server answering probes", true, kAnswers, tProbeServer::kAbsent, true, 2},
        {"a call that may block, the server answering no probe", true, kFails, tProbeServer::kAbsent, false, 1},
        {"a call that may block on a connection without a probe", true, kNoProbe, tProbeServer::kAbsent, false, 0},
        {"a call that may block, the server closing each probe's connection as it accepts it", true, kToServer,
         tProbeServer::kClosesAtAccept, true, 2},
        {"a call that may block, the server closing each probe's connection once the question came", true,
         kToServer, tProbeServer::kClosesUnanswered, true, 2},
        {"a call that may block, the server never accepting a probe's connection", true, kToServer,
         tProbeServer::kNeverAccepts, false, 1},
        {"a call that may block, no server listening for probes", true, kToServer, tProbeServer::kAbsent, false, 1},
    };
    for (const auto& row : rows) {
        const std::string name = ipctest::UniqueEndpointName("reply");
        const std::string probeName = ipctest::UniqueEndpointName("probe");
        auto daemon = std::make_shared<tHeldListing>();
        ipctest::tThreadedTestServer server(name, std::make_shared<thrift::IpStackMgrProcessor>(daemon));
        const tProbeServerThread probeServer(probeName, row.probe == kToServer ? row.server : tProbeServer::kAbsent);
        tIpcClientTransport connection = MakeIpcClientTransport(name);
        connection.transport->open();
        int probes = 0;
        if (row.probe != kNoProbe) {
            connection.replyWait->SetProbe([&]() -> std::function<void()> {
                ++probes;
                if (row.probe == kFails) throw TTransportException(TTransportException::TIMED_OUT, "probe");
                // The server answers the call once a second probe began.
                if (probes == 2) daemon->Release();
                if (row.probe == kAnswers) return [] {};
                auto probe = std::make_shared<tIpcClientTransport>(MakeIpcClientTransport(probeName));
                probe->transport->open();
                return [probe] {
                    thrift::IpStackMgrClient client(probe->protocol);
                    std::vector<std::string> names;
                    client.GetAllStacksNames(names);
                };
            });
        }
        thrift::IpStackMgrClient client(connection.protocol);
        std::vector<std::string> names;
        int type = -1;
        try {
            std::optional<tReplyWait::tMayBlock> mayBlock;
            if (row.mayBlock) mayBlock.emplace(*connection.replyWait);
            client.GetAllStacksNames(names);
        } catch (const TTransportException& e) {
            type = e.getType();
        }
        EXPECT_EQ(names, row.replied ? std::vector<std::string>{"answered"} : std::vector<std::string>{})
            << row.what;
        EXPECT_EQ(type, row.replied ? -1 : static_cast<int>(TTransportException::TIMED_OUT)) << row.what;
        EXPECT_EQ(probes, row.probes) << row.what;
        daemon->Release();
        connection.transport->close();
    }
}

std::atomic<int> g_handledSignals{0};
void CountSignal(int) { g_handledSignals.fetch_add(1); }

// Installs a counting SIGUSR1 handler with `flags` while it lives.
class tCountingSignal {
public:
    explicit tCountingSignal(int flags) {
        struct sigaction action{};
        action.sa_handler = CountSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = flags;
        ::sigaction(SIGUSR1, &action, &m_previous);
    }
    ~tCountingSignal() { ::sigaction(SIGUSR1, &m_previous, nullptr); }

private:
    struct sigaction m_previous{};
};

bool Ended(std::future<int>& step) { return step.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

// Sends SIGUSR1 to thread `tid`, which runs `step`, once it sits in system
// call `number`, and waits until the handler ran; false when `step` ended
// first.
bool InterruptWaitIn(std::future<int>& step, pid_t tid, long number) {
    if (!keltest::waitFor([&] { return keltest::blockedSyscallOf(tid) == number || Ended(step); }) || Ended(step)) {
        return false;
    }
    const int before = g_handledSignals.load();
    ::syscall(SYS_tgkill, ::getpid(), tid, SIGUSR1);
    return keltest::waitFor([&] { return g_handledSignals.load() > before; });
}

// Keeps signalling thread `tid` in system call `number` until `step` ended;
// false when it still ran after 20 s.
bool InterruptUntilEnded(std::future<int>& step, pid_t tid, long number) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Ended(step)) {
        if (std::chrono::steady_clock::now() >= giveUp) return false;
        InterruptWaitIn(step, tid, number);
    }
    return true;
}

TEST(ServerGuard, SignalsDuringAReplyWaitNeitherFailTheCallNorStretchTheBound) {
    // Long enough for ten signals on a loaded machine.
    const tShortBound bound(3000);
    const struct {
        const char* what;
        int flags;
        bool answers;
    } rows[] = {
        {"a handler without restart, the server answering", 0, true},
        {"a handler with restart, the server answering", SA_RESTART, true},
        {"a handler without restart, the server silent", 0, false},
        {"a handler with restart, the server silent", SA_RESTART, false},
    };
    for (const auto& row : rows) {
        const tCountingSignal handler(row.flags);
        const std::string name = ipctest::UniqueEndpointName("signal");
        auto daemon = std::make_shared<tHeldListing>();
        ipctest::tThreadedTestServer server(name, std::make_shared<thrift::IpStackMgrProcessor>(daemon));
        tIpcClientTransport connection = MakeIpcClientTransport(name);
        connection.transport->open();
        thrift::IpStackMgrClient client(connection.protocol);
        std::vector<std::string> names;
        std::atomic<pid_t> tid{0};
        auto call = std::async(std::launch::async, [&]() -> int {
            tid = keltest::currentThreadId();
            try {
                client.GetAllStacksNames(names);
            } catch (const TTransportException& e) {
                return e.getType();
            }
            return -1;
        });
        ASSERT_TRUE(keltest::waitFor([&] { return tid.load() != 0; })) << row.what;
        // Ten signals, each while the call waits in the receive.
        for (int i = 0; i < 10; ++i) {
            EXPECT_TRUE(InterruptWaitIn(call, tid, keltest::kIpcReplyWait)) << row.what << ", signal " << i;
        }
        if (row.answers) {
            daemon->Release();
        } else {
            // Signals keep coming: the call still ends once its bound passed.
            if (!InterruptUntilEnded(call, tid, keltest::kIpcReplyWait)) {
                ADD_FAILURE() << row.what << ": still waiting after 20 s";
                daemon->Release();
            }
        }
        const int type = call.get();
        EXPECT_EQ(type, row.answers ? -1 : static_cast<int>(TTransportException::TIMED_OUT)) << row.what;
        EXPECT_EQ(names, row.answers ? std::vector<std::string>{"answered"} : std::vector<std::string>{}) << row.what;
        daemon->Release();
        connection.transport->close();
    }
}

// A client transport opened to a listener of the test, and the server's
// end of it (-1 when the set-up failed).
struct tAcceptedClient {
    explicit tAcceptedClient(const std::string& label)
        : name(ipctest::UniqueEndpointName(label)),
          listener(ListenAbstract(name, 4)),
          client(MakeIpcClientTransport(name)) {
        if (listener < 0) return;
        client.transport->open();
        accepted = ::accept(listener, nullptr, nullptr);
    }
    ~tAcceptedClient() {
        if (client.transport->isOpen()) client.transport->close();
        if (accepted >= 0) ::close(accepted);
        if (listener >= 0) ::close(listener);
    }
    tAcceptedClient(const tAcceptedClient&) = delete;
    tAcceptedClient& operator=(const tAcceptedClient&) = delete;

    std::string name;
    int listener;
    tIpcClientTransport client;
    int accepted = -1;
};

// A client waiting for a reply sleeps until the reply comes: the server
// taking the request off the socket does not wake it (a receive blocked on
// the socket is woken by that and goes back to sleep, a context switch per
// call for nothing).
TEST(ServerGuard, AReplyWaitSleepsThroughTheServerTakingTheRequest) {
    tAcceptedClient connection("drain");
    ASSERT_GE(connection.accepted, 0);
    tIpcClientTransport& client = connection.client;
    const int accepted = connection.accepted;
    constexpr int kCalls = 20;
    long woken = 0;
    for (int i = 0; i < kCalls; ++i) {
        std::atomic<pid_t> tid{0};
        auto call = std::async(std::launch::async, [&]() -> long {
            tid = keltest::currentThreadId();
            uint8_t byte = 'q';
            client.socket->write(&byte, 1);
            client.socket->read(&byte, 1);
            return keltest::voluntarySwitchesOf(keltest::currentThreadId());
        });
        ASSERT_TRUE(keltest::waitFor([&] { return tid.load() != 0; }));
        ASSERT_TRUE(keltest::waitUntilBlockedIn(tid, keltest::kIpcReplyWait)) << i;
        const long asleep = keltest::voluntarySwitchesOf(tid);
        char request = 0;
        ASSERT_EQ(::recv(accepted, &request, 1, 0), 1);
        // Whatever that woke has gone back to sleep before the reply comes.
        ASSERT_TRUE(keltest::waitUntilBlockedIn(tid, keltest::kIpcReplyWait)) << i;
        ASSERT_EQ(::send(accepted, "r", 1, MSG_NOSIGNAL), 1);
        woken += call.get() - asleep;
    }
    EXPECT_LT(woken, kCalls / 2) << "sleeps of the reply waits after the server took their requests";
}

// Makes poll and ppoll fail with EPERM on the calling thread (and the
// threads it starts); false when the system refused the filter.
bool RefusePollsOnThisThread() { return ipctest::RefuseOnThisThread({__NR_poll, __NR_ppoll}, EPERM); }

// A reply that is there when the wait begins is read at once: the wait
// polls only when the receive found nothing.
TEST(ServerGuard, AReplyAlreadyThereIsReadWithoutAPoll) {
    tAcceptedClient connection("ready");
    ASSERT_GE(connection.accepted, 0);
    tIpcClientTransport& client = connection.client;
    ASSERT_EQ(::send(connection.accepted, "reply", 5, MSG_NOSIGNAL), 5);
    bool filtered = false;
    std::string read;
    std::string failure;
    // A thread of its own: the filter stays with the thread that set it.
    std::thread([&] {
        filtered = RefusePollsOnThisThread();
        if (!filtered) return;
        uint8_t buffer[8] = {};
        try {
            const uint32_t got = client.socket->read(buffer, sizeof buffer);
            read.assign(reinterpret_cast<const char*>(buffer), got);
        } catch (const TTransportException& e) {
            failure = e.what();
        }
    }).join();
    ASSERT_TRUE(filtered) << "no seccomp filter here";
    EXPECT_EQ(failure, "");
    EXPECT_EQ(read, "reply");
}

// A thread cancelled while the probe of a call that may block runs ends
// once the probe is over; the cancellation is not taken for the probe's
// answer (which would end the process).
TEST(ServerGuard, AThreadCancelledInTheProbeEndsOnceTheProbeIsOver) {
    const tShortBound bound(100);
    tAcceptedClient connection("probe-cancel");
    ASSERT_GE(connection.accepted, 0);
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    std::atomic<pid_t> tid{0};
    std::atomic<bool> probing{false};
    std::atomic<bool> unwound{false};
    connection.client.replyWait->SetProbe([&]() -> std::function<void()> {
        tid = keltest::currentThreadId();
        probing = true;
        char byte;
        // A cancellation point until the test answers.
        static_cast<void>(::read(answer[0], &byte, 1));
        return [] {};
    });
    std::thread caller([&] {
        struct tMark {
            std::atomic<bool>& unwound;
            ~tMark() { unwound = true; }
        } mark{unwound};
        tReplyWait::tMayBlock mayBlock(*connection.client.replyWait);
        connection.client.replyWait->ReadReply([&] {
            uint8_t byte = 0;
            connection.client.transport->read(&byte, 1);
        });
    });
    ASSERT_TRUE(keltest::waitFor([&] { return probing.load(); }));
    ASSERT_TRUE(keltest::waitUntilBlockedIn(tid, SYS_read));
    ::pthread_cancel(caller.native_handle());
    ASSERT_EQ(::write(answer[1], "a", 1), 1);
    caller.join();
    EXPECT_TRUE(unwound.load());
    ::close(answer[0]);
    ::close(answer[1]);
}

TEST(ServerGuard, SignalsDuringASendNeitherFailTheSendNorStretchTheBound) {
    const tShortBound bound(3000);
    const struct {
        const char* what;
        int flags;
        bool reads;
    } rows[] = {
        {"a handler without restart, the server reading", 0, true},
        {"a handler with restart, the server reading", SA_RESTART, true},
        {"a handler without restart, the server not reading", 0, false},
        {"a handler with restart, the server not reading", SA_RESTART, false},
    };
    const std::string frame(8 * 1024 * 1024, 'x');
    for (const auto& row : rows) {
        const tCountingSignal handler(row.flags);
        const std::string name = ipctest::UniqueEndpointName("signalsend");
        const int listener = ListenAbstract(name, 4);
        ASSERT_GE(listener, 0);
        tIpcClientTransport client = MakeIpcClientTransport(name);
        client.transport->open();
        const int accepted = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(accepted, 0) << row.what;
        std::atomic<pid_t> tid{0};
        auto send = std::async(std::launch::async, [&]() -> int {
            tid = keltest::currentThreadId();
            try {
                client.transport->write(reinterpret_cast<const uint8_t*>(frame.data()),
                                        static_cast<uint32_t>(frame.size()));
                client.transport->flush();
            } catch (const TTransportException& e) {
                return e.getType();
            }
            return -1;
        });
        ASSERT_TRUE(keltest::waitFor([&] { return tid.load() != 0; })) << row.what;
        // Ten signals, each while the send waits for room.
        for (int i = 0; i < 10; ++i) {
            EXPECT_TRUE(InterruptWaitIn(send, tid, SYS_sendto)) << row.what << ", signal " << i;
        }
        std::thread reader;
        if (row.reads) {
            reader = std::thread([accepted] {
                char buffer[65536];
                while (::read(accepted, buffer, sizeof buffer) > 0) {
                }
            });
        } else {
            // Signals keep coming: the send still ends once its bound passed.
            if (!InterruptUntilEnded(send, tid, SYS_sendto)) ADD_FAILURE() << row.what << ": still sending after 20 s";
        }
        if (send.wait_for(std::chrono::seconds(20)) != std::future_status::ready) ::shutdown(accepted, SHUT_RDWR);
        EXPECT_EQ(send.get(), row.reads ? -1 : static_cast<int>(TTransportException::TIMED_OUT)) << row.what;
        client.transport->close();
        if (reader.joinable()) reader.join();
        ::close(accepted);
        ::close(listener);
    }
}

}  // namespace
