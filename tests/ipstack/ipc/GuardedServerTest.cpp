// What one peer may make the server hold: frames no larger than the
// largest request, the frames and connections of one bounded peer user
// within their bounds; the largest legal request still served; and a stop
// that ends connections blocked in a read; deadlines that hold while the
// socket is readable without data; a connection whose handlers are slow to
// make holds up no other.
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>

#include <thrift/transport/TTransportException.h>

#include "ServerTestSupport.h"
#include "ipstack/idl/IpStack.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/ipc/tGuardedServerSocket.h"
#include "ipstack/ipc/tIpcHandlerIpStack.h"

namespace ipcservertest {
namespace {

namespace lib = nKELVRNIPSTACK_LIB_23_8;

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

// An out-of-band byte makes the connection readable while a receive finds
// nothing: the wait for a request still ends at its deadline, before any
// frame and in the middle of one.
TEST(GuardedServer, AnOutOfBandByteDoesNotHoldAConnectionPastItsDeadline) {
    using apache::thrift::transport::TTransportException;
    const struct {
        const char* what;
        std::string before;
    } rows[] = {
        {"before any request", ""},
        {"after two bytes of a frame header", std::string("\0\0", 2)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = "kelvrnipstack-servertest:" + std::to_string(::getpid()) + ":oob";
        const tGuardedServerTransports server = MakeGuardedServerTransports(name, 1024, std::chrono::milliseconds(200));
        server.socket->listen();
        tRawConnection peer(name);
        ASSERT_TRUE(peer.connected);
        const auto accepted = server.socket->accept();
        // Without a serve loop the connection's first read waits for the close.
        server.socket->close();
        const auto framed = server.transportFactory->getTransport(accepted);
        ASSERT_TRUE(row.before.empty() || peer.Send(row.before));
        ASSERT_TRUE(peer.Send("o", MSG_OOB));
        auto read = std::async(std::launch::async, [&]() -> int {
            uint8_t byte = 0;
            try {
                framed->read(&byte, 1);
            } catch (const TTransportException& e) {
                return e.getType();
            }
            return -1;
        });
        // The deadlines are 200 ms before a frame, kFrameCompletionTime in one.
        const bool ended = read.wait_for(kFrameCompletionTime * 3) == std::future_status::ready;
        // A read still blocked ends with the peer's close.
        if (!ended) peer.Close();
        EXPECT_TRUE(ended) << "the read outlived its deadline";
        EXPECT_EQ(read.get(), static_cast<int>(TTransportException::TIMED_OUT));
        accepted->close();
    }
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
