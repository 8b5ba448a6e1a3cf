// What one peer may make the server hold: frames no larger than the
// largest request, the frames and connections of one bounded peer user
// within their bounds; the largest legal request still served; and a stop
// that ends connections blocked in a read; deadlines that hold while the
// socket is readable without data; a frame's deadline that ends a peer
// that trickles but not one whose server stood still; a connection whose
// handlers are slow to make holds up no other.
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <thrift/transport/TTransportException.h>

#include "ServerTestSupport.h"
#include "ipstack/idl/IpStack.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/ipc/tGuardedServerSocket.h"
#include "ipstack/ipc/tIpcHandlerIpStack.h"
#include "support/Wait.h"

namespace ipcservertest {
namespace {

namespace lib = nKELVRNIPSTACK_LIB_23_8;
using apache::thrift::transport::TTransportException;

// A plain stream connection to the server's endpoint.
class tRawConnection {
public:
    explicit tRawConnection(const std::string& endpoint) : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = lib::AbstractSocketPath(endpoint);
        std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path));
        connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~tRawConnection() {
        if (m_fd >= 0) ::close(m_fd);
    }

    // Sends a frame header announcing `size` bytes.
    bool Announce(uint32_t size) {
        const uint8_t header[4] = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                                   static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
        return ::send(m_fd, header, sizeof header, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof header);
    }
    bool Send(const std::string& bytes, int flags = 0) {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | flags) == static_cast<ssize_t>(bytes.size());
    }
    // Sends without blocking as much of `size` bytes as the socket takes.
    size_t SendWhatFits(const char* bytes, size_t size) {
        const ssize_t sent = ::send(m_fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        return sent > 0 ? static_cast<size_t>(sent) : 0;
    }
    // The bytes sent that the server has not read yet.
    int Unsent() const {
        int unsent = -1;
        return ::ioctl(m_fd, SIOCOUTQ, &unsent) == 0 ? unsent : -1;
    }
    void Close() {
        ::close(m_fd);
        m_fd = -1;
    }
    // Whether the server closes the connection within the wait.
    bool ClosedByServer() {
        pollfd polled{m_fd, POLLIN, 0};
        if (::poll(&polled, 1, 10000) <= 0) return false;
        char byte = 0;
        return ::recv(m_fd, &byte, 1, MSG_DONTWAIT) == 0;
    }

    bool connected = false;

private:
    int m_fd;
};

TEST(GuardedServer, AFrameBeyondTheLargestRequestEndsItsConnectionUnread) {
    tServedServer served("frames", &MakeIpcHandlerIpStack);
    const uint32_t largest = static_cast<uint32_t>(lib::kUntrustedStringLimit) + 4096;
    for (const uint32_t size : {largest + 1, 100u * 1000 * 1000, 0x7fffffffu, 0xffffffffu}) {
        SCOPED_TRACE(size);
        tRawConnection connection(served.Name());
        ASSERT_TRUE(connection.connected);
        ASSERT_TRUE(connection.Announce(size));
        EXPECT_TRUE(connection.ClosedByServer());
    }
    // The largest legal request is still read and answered.
    tClientConnection client(served.Name());
    EXPECT_NO_THROW(client.ip->TestIpcWrite(std::string(static_cast<size_t>(lib::kUntrustedStringLimit), 'w')));
    std::string back;
    client.ip->TestIpcRead(back, 4);
    EXPECT_EQ(back, "wwww");
}

TEST(GuardedServer, StopEndsConnectionsWaitingForARequestOrForTheRestOfAFrame) {
    tServedServer served("stopreads", &MakeIpcHandlerIpStack);
    tRawConnection halfway(served.Name());
    ASSERT_TRUE(halfway.connected);
    ASSERT_TRUE(halfway.Send(std::string("\0\0", 2)));
    // Connections are accepted in order: once this one is served, the one
    // before it was accepted too.
    tClientConnection idle(served.Name());
    EXPECT_EQ(idle.control->GetNumClientProcesses(), 0);

    EXPECT_NO_THROW(served.Server().Stop()) << "a connection outlived the stop";
    EXPECT_TRUE(served.WaitServed(5000));
    EXPECT_TRUE(halfway.ClosedByServer());
}

// One connection to a guarded server socket whose end the test reads
// itself, without a serve loop: StartRead reads the first byte of the next
// frame on a thread of its own.
class tServerEnd {
public:
    struct tReadEnd {
        // The TTransportException's type the read ended with, -1 for none.
        int error = -1;
        uint8_t byte = 0;
    };

    tServerEnd(const char* tag, uint32_t maxFrameSize, std::chrono::milliseconds unattachedLife)
        : m_server(Listening(Endpoint(tag), maxFrameSize, unattachedLife)), peer(Endpoint(tag)) {
        if (!peer.connected) return;
        m_accepted = m_server.socket->accept();
        // Without a serve loop the connection's first read waits for the close.
        m_server.socket->close();
        m_framed = m_server.transportFactory->getTransport(m_accepted);
    }
    ~tServerEnd() {
        if (m_read.valid()) Result();
        if (m_accepted) m_accepted->close();
    }

    void StartRead() {
        m_read = std::async(std::launch::async, [this] {
            m_reader.store(keltest::currentThreadId());
            tReadEnd end;
            try {
                m_framed->read(&end.byte, 1);
            } catch (const TTransportException& e) {
                end.error = e.getType();
            }
            return end;
        });
    }
    // The reading thread, 0 before it began.
    pid_t Reader() const { return m_reader.load(); }
    bool Ended(std::chrono::milliseconds within) {
        return m_read.wait_for(within) == std::future_status::ready;
    }
    // A read still blocked ends with the peer's close.
    tReadEnd Result() {
        if (!Ended(std::chrono::milliseconds(0))) peer.Close();
        return m_read.get();
    }

private:
    static std::string Endpoint(const char* tag) {
        return "kelvrnipstack-servertest:" + std::to_string(::getpid()) + ":" + tag;
    }
    static tGuardedServerTransports Listening(const std::string& name, uint32_t maxFrameSize,
                                              std::chrono::milliseconds unattachedLife) {
        tGuardedServerTransports server = MakeGuardedServerTransports(name, maxFrameSize, unattachedLife);
        server.socket->listen();
        return server;
    }

    tGuardedServerTransports m_server;

public:
    tRawConnection peer;

private:
    std::shared_ptr<apache::thrift::transport::TTransport> m_accepted;
    std::shared_ptr<apache::thrift::transport::TTransport> m_framed;
    std::atomic<pid_t> m_reader{0};
    std::future<tReadEnd> m_read;
};

// An out-of-band byte makes the connection readable while a receive finds
// nothing: the wait for a request still ends at its deadline, before any
// frame and in the middle of one.
TEST(GuardedServer, AnOutOfBandByteDoesNotHoldAConnectionPastItsDeadline) {
    const struct {
        const char* what;
        std::string before;
    } rows[] = {
        {"before any request", ""},
        {"after two bytes of a frame header", std::string("\0\0", 2)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        tServerEnd end("oob", 1024, std::chrono::milliseconds(200));
        ASSERT_TRUE(end.peer.connected);
        ASSERT_TRUE(row.before.empty() || end.peer.Send(row.before));
        ASSERT_TRUE(end.peer.Send("o", MSG_OOB));
        end.StartRead();
        // The deadlines are 200 ms before a frame, kFrameCompletionTime in one.
        EXPECT_TRUE(end.Ended(kFrameCompletionTime * 3)) << "the read outlived its deadline";
        EXPECT_EQ(end.Result().error, static_cast<int>(TTransportException::TIMED_OUT));
    }
}

// A peer that sends a frame a byte at a time, far below
// kFrameProgressBytes within kFrameCompletionTime, is ended at the deadline.
TEST(GuardedServer, APeerThatTricklesAFrameIsEndedAtItsDeadline) {
    constexpr uint32_t kFrame = 1024 * 1024;
    tServerEnd end("trickle", kFrame, {});
    ASSERT_TRUE(end.peer.connected);
    ASSERT_TRUE(end.peer.Announce(kFrame));
    end.StartRead();
    const auto start = std::chrono::steady_clock::now();
    while (!end.Ended(std::chrono::milliseconds(20)) && std::chrono::steady_clock::now() - start < kFrameCompletionTime * 3) {
        ASSERT_TRUE(end.peer.Send("t"));
    }
    EXPECT_TRUE(end.Ended(std::chrono::milliseconds(0))) << "the trickle held the read past its deadline";
    EXPECT_EQ(end.Result().error, static_cast<int>(TTransportException::TIMED_OUT));
}

// Holds a thread of this process in a signal handler until released: a
// server thread that gets no time.
class tThreadStall {
public:
    tThreadStall() {
        if (::pipe2(s_entered, O_CLOEXEC) != 0 || ::pipe2(s_release, O_CLOEXEC) != 0) return;
        struct sigaction action{};
        action.sa_handler = [](int) {
            const char entered = 'e';
            [[maybe_unused]] const ssize_t written = ::write(s_entered[1], &entered, 1);
            char released = 0;
            while (::read(s_release[0], &released, 1) < 0 && errno == EINTR) {
            }
        };
        ::sigemptyset(&action.sa_mask);
        m_installed = ::sigaction(SIGUSR2, &action, &m_previous) == 0;
    }
    ~tThreadStall() {
        Release();
        if (m_installed) ::sigaction(SIGUSR2, &m_previous, nullptr);
        for (int* pair : {s_entered, s_release}) {
            ::close(pair[0]);
            ::close(pair[1]);
        }
    }
    // Stops thread `tid`; true once it stands in the handler.
    bool Hold(pid_t tid) {
        if (!m_installed || ::syscall(SYS_tgkill, ::getpid(), tid, SIGUSR2) != 0) return false;
        m_held = true;
        pollfd entered{s_entered[0], POLLIN, 0};
        return ::poll(&entered, 1, keltest::kWaitTimeoutMs) == 1;
    }
    void Release() {
        if (!m_held) return;
        m_held = false;
        const char release = 'r';
        [[maybe_unused]] const ssize_t written = ::write(s_release[1], &release, 1);
    }

private:
    static inline int s_entered[2] = {-1, -1};
    static inline int s_release[2] = {-1, -1};
    struct sigaction m_previous{};
    bool m_installed = false;
    bool m_held = false;
};

// The server stands still in the middle of a frame for longer than the
// frame's deadline while the peer fills the socket; after it the peer
// sends more each time the server waits for it: the frame is read, since
// the deadline bounds the peer's pace and not the server's own want of
// time.
TEST(GuardedServer, AServerStalledInAFrameLongerThanItsDeadlineDoesNotBlameThePeer) {
    constexpr uint32_t kFrame = 1024 * 1024;
    constexpr size_t kFirst = 1000;
    tServerEnd end("stall", kFrame, {});
    ASSERT_TRUE(end.peer.connected);
    tThreadStall stall;
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(end.peer.Announce(kFrame));
    ASSERT_TRUE(end.peer.Send(std::string(kFirst, 's')));
    end.StartRead();
    // Whether the server has read all there was and waits for more.
    const auto waiting = [&] {
        return end.Reader() != 0 && end.peer.Unsent() == 0 && keltest::blockedSyscallOf(end.Reader()) == SYS_poll;
    };
    ASSERT_TRUE(keltest::waitFor(waiting));
    ASSERT_TRUE(stall.Hold(end.Reader()));
    const std::string rest(kFrame - kFirst, 's');
    size_t sent = end.peer.SendWhatFits(rest.data(), rest.size());
    ASSERT_GT(sent, 0u);
    // The server's stall outlasts the frame's deadline counted from its start.
    std::this_thread::sleep_until(begun + kFrameCompletionTime + std::chrono::milliseconds(500));
    stall.Release();
    // The rest each time the server waits for it, until the read ends.
    while (sent < rest.size()) {
        ASSERT_TRUE(keltest::waitFor([&] { return end.Ended(std::chrono::milliseconds(0)) || waiting(); }));
        if (end.Ended(std::chrono::milliseconds(0))) break;
        sent += end.peer.SendWhatFits(rest.data() + sent, rest.size() - sent);
    }
    ASSERT_TRUE(end.Ended(keltest::kWaitTimeout));
    const tServerEnd::tReadEnd read = end.Result();
    EXPECT_EQ(read.error, -1) << "the server blamed the peer for its own stall";
    EXPECT_EQ(read.byte, 's');
}

TEST(GuardedServer, OnePeerUsersFramesAndConnectionsStayWithinTheirBounds) {
    tPeerLedger ledger;
    const uid_t user = 4242;
    const uid_t other = 4243;
    EXPECT_TRUE(ledger.ChargeFrameBytes(user, kMaxFrameBytesPerPeerUser - 10));
    EXPECT_FALSE(ledger.ChargeFrameBytes(user, 11));
    EXPECT_TRUE(ledger.ChargeFrameBytes(other, kMaxFrameBytesPerPeerUser)) << "each user has a bound of its own";
    EXPECT_TRUE(ledger.ChargeFrameBytes(user, 10));
    ledger.ReleaseFrameBytes(user, kMaxFrameBytesPerPeerUser);
    EXPECT_TRUE(ledger.ChargeFrameBytes(user, 11));

    const uint32_t most = MaxConnectionsPerPeerUser();
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(most, std::min<rlim_t>(256, std::max<rlim_t>(8, limit.rlim_cur / 4)));
    for (uint32_t i = 0; i < most; ++i) ASSERT_TRUE(ledger.AdmitConnection(user)) << i;
    EXPECT_FALSE(ledger.AdmitConnection(user));
    EXPECT_TRUE(ledger.AdmitConnection(other));
    ledger.ReleaseConnection(user);
    EXPECT_TRUE(ledger.AdmitConnection(user));
    EXPECT_EQ(ledger.ConnectionsOf(user), most);
}

TEST(GuardedServer, AllPeerUsersTogetherStayWithinTheirBounds) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(MaxConnectionsOfPeerUsers(), std::min<rlim_t>(1024, std::max<rlim_t>(16, limit.rlim_cur / 2)));
    tPeerLedger ledger;
    // Users each within their share fill the bound of all of them.
    const uint32_t together = MaxConnectionsOfPeerUsers();
    const uint32_t share = MaxConnectionsPerPeerUser();
    uid_t user = 5000;
    for (uint32_t admitted = 0; admitted < together; ++user) {
        for (uint32_t i = 0; i < share && admitted < together; ++i, ++admitted) {
            ASSERT_TRUE(ledger.AdmitConnection(user)) << user << " " << i;
        }
    }
    EXPECT_FALSE(ledger.AdmitConnection(user + 1)) << "a user with no connection yet";
    ledger.ReleaseConnection(5000);
    EXPECT_TRUE(ledger.AdmitConnection(user + 1));
    EXPECT_FALSE(ledger.AdmitConnection(user + 2));

    EXPECT_TRUE(ledger.ChargeFrameBytes(1, kMaxFrameBytesPerPeerUser));
    EXPECT_TRUE(ledger.ChargeFrameBytes(2, kMaxFrameBytesOfPeerUsers - kMaxFrameBytesPerPeerUser));
    EXPECT_FALSE(ledger.ChargeFrameBytes(3, 1)) << "a user within its own bound";
    ledger.ReleaseFrameBytes(1, 10);
    EXPECT_TRUE(ledger.ChargeFrameBytes(3, 10));
    EXPECT_FALSE(ledger.ChargeFrameBytes(3, 1));
    // Releasing more than a user holds frees no other user's bytes.
    ledger.ReleaseFrameBytes(3, 1000);
    EXPECT_FALSE(ledger.ChargeFrameBytes(4, 11));
    EXPECT_TRUE(ledger.ChargeFrameBytes(4, 10));
}

// Holds up the first handler made after Arm until Open.
class tBuildGate {
public:
    void Arm() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = true;
    }
    void Pass() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_armed || m_entered) return;
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    bool WaitEntered() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_entered; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_armed = false;
    bool m_entered = false;
    bool m_open = false;
};

TEST(GuardedServer, AConnectionWhoseHandlersAreSlowToMakeHoldsUpNoOtherConnection) {
    auto gate = std::make_shared<tBuildGate>();
    tServedServer served("slowbuild", [gate](tIpcServer& server, const tIpcConnection& connection) {
        gate->Pass();
        return MakeIpcHandlerIpStack(server, connection);
    });
    gate->Arm();
    tRawConnection slow(served.Name());
    ASSERT_TRUE(slow.connected);
    if (!gate->WaitEntered()) {
        gate->Open();
        FAIL() << "no handler was made for the connection";
    }
    auto next = std::async(std::launch::async, [&served] {
        tClientConnection client(served.Name());
        client.ip->TestIpcWrite("n");
        std::string back;
        client.ip->TestIpcRead(back, 1);
        return back;
    });
    const bool answered = next.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    gate->Open();
    EXPECT_TRUE(answered) << "the next connection waited for the slow one's handlers";
    EXPECT_EQ(next.get(), "n");
}

}  // namespace
}  // namespace ipcservertest
