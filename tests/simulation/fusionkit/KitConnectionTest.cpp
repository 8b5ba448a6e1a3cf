// TCP and UDP socket semantics of the kit where Linux decides: binds,
// receives before a connection and after its end, abortive closes, a
// listener closed with connections not yet accepted, the pending error of a
// refused non-blocking connect, a connection request cut short by a
// shut-down of either direction.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "tests/simulation/fusionkit/KitLoopback.h"

using namespace kittest;

namespace {

class KitConnection : public ::testing::Test {
 protected:
    void SetUp() override { StartKitOnce(); }
};

int Receive(int s, int flags, int* err) {
    char buffer[16];
    return fnsRecvFromTo(s, buffer, sizeof(buffer), flags, nullptr, nullptr, nullptr, nullptr, err);
}

void AbortiveClose(int s) {
    int err = 0;
    const int linger[2] = {1, 0};
    ASSERT_EQ(fnsSetSockOpt(s, FNS_SOL_SOCKET, FNS_SO_LINGER, linger, sizeof(linger), &err), 0) << err;
    ASSERT_EQ(fnsClose(s, &err), 0) << err;
}

// A receive that must not block: it runs on another thread and must be
// done within 10 s.
int ReceiveSoon(int s, int flags, int* err) {
    auto done = std::async(std::launch::async, [s, flags, err] { return Receive(s, flags, err); });
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the receive still blocks";
        int closeErr = 0;
        fnsClose(s, &closeErr);  // wakes it
    }
    return done.get();
}

TEST_F(KitConnection, ASecondBindIsRefusedAndTheNextBindStillWorks) {
    for (const int type : {FNS_SOCK_STREAM, FNS_SOCK_DGRAM}) {
        int err = 0;
        const int first = fnsSocket(FNS_AF_INET, type, 0, &err);
        sockaddr_in any = KitIpv4(0);
        ASSERT_EQ(fnsBind(first, AsAddress(any), sizeof(any), &err), 0) << err;
        sockaddr_in other = KitIpv4(0, "127.0.0.1");
        EXPECT_EQ(fnsBind(first, AsAddress(other), sizeof(other), &err), -1) << type;
        EXPECT_EQ(err, FNS_EINVAL) << type;
        // A TCP pcb bound twice was in lwIP's list twice: the next bind
        // looped there for ever.
        const int next = fnsSocket(FNS_AF_INET, type, 0, &err);
        auto bound = std::async(std::launch::async, [next] {
            int bindErr = 0;
            sockaddr_in address = KitIpv4(0);
            return fnsBind(next, AsAddress(address), sizeof(address), &bindErr);
        });
        ASSERT_EQ(bound.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the bind hangs";
        EXPECT_EQ(bound.get(), 0);
        CloseAll({first, next});
    }
}

TEST_F(KitConnection, BindsOnlyToAddressesTheStackHas) {
    struct Case {
        int type;
        const char* address;
        int error;
    };
    const Case cases[] = {
        {FNS_SOCK_STREAM, "203.0.113.9", FNS_EADDRNOTAVAIL},
        {FNS_SOCK_DGRAM, "203.0.113.9", FNS_EADDRNOTAVAIL},
        {FNS_SOCK_STREAM, "0.0.0.0", 0},
        {FNS_SOCK_STREAM, "127.0.0.1", 0},
        {FNS_SOCK_DGRAM, "127.0.0.1", 0},
        {FNS_SOCK_DGRAM, "239.1.2.3", 0},
        {FNS_SOCK_DGRAM, "255.255.255.255", 0},
    };
    for (const Case& c : cases) {
        int err = 0;
        const int s = fnsSocket(FNS_AF_INET, c.type, 0, &err);
        sockaddr_in address = KitIpv4(0, c.address);
        EXPECT_EQ(fnsBind(s, AsAddress(address), sizeof(address), &err), c.error == 0 ? 0 : -1) << c.address;
        EXPECT_EQ(err, c.error) << c.type << " " << c.address;
        CloseAll({s});
    }
}

TEST_F(KitConnection, AReceiveBeforeAnyConnectionIsNotConnected) {
    int err = 0;
    const int fresh = fnsSocket(FNS_AF_INET, FNS_SOCK_STREAM, 0, &err);
    for (const int flags : {0, int(FNS_MSG_DONTWAIT)}) {
        EXPECT_EQ(ReceiveSoon(fresh, flags, &err), -1);
        EXPECT_EQ(err, FNS_ENOTCONN);
    }
    Listener l = Listen();
    EXPECT_EQ(ReceiveSoon(l.fd, 0, &err), -1);
    EXPECT_EQ(err, FNS_ENOTCONN);
    CloseAll({fresh, l.fd});
}

TEST_F(KitConnection, TheEndOfAStreamStays) {
    Listener l = Listen();
    int err = 0;
    // The peer's close: the end of stream, again and again.
    TcpPair closed = Connect(l);
    CloseAll({closed.client});
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ReceiveSoon(closed.server, 0, &err), 0) << i;
        EXPECT_EQ(err, 0) << i;
    }
    // The own receive side shut down.
    TcpPair shut = Connect(l);
    ASSERT_EQ(fnsShutdown(shut.server, FNS_SHUT_RD, &err), 0) << err;
    EXPECT_EQ(ReceiveSoon(shut.server, 0, &err), 0);
    EXPECT_EQ(ReceiveSoon(shut.server, 0, &err), 0);
    // A reset: reported once, then the end of stream.
    TcpPair reset = Connect(l);
    AbortiveClose(reset.client);
    EXPECT_EQ(ReceiveSoon(reset.server, 0, &err), -1);
    EXPECT_EQ(err, FNS_ECONNRESET) << "an abortive close resets the connection";
    EXPECT_EQ(ReceiveSoon(reset.server, 0, &err), 0);
    EXPECT_EQ(err, 0);
    CloseAll({closed.server, shut.client, shut.server, reset.server, l.fd});
}

TEST_F(KitConnection, ClosingAListenerResetsTheConnectionsNotYetAccepted) {
    for (const bool peerClosedFirst : {false, true}) {
        Listener l = Listen();
        int err = 0;
        const int client = fnsSocket(FNS_AF_INET, FNS_SOCK_STREAM, 0, &err);
        sockaddr_in to = KitIpv4(l.port);
        ASSERT_EQ(fnsConnect(client, AsAddress(to), sizeof(to), &err), 0) << err;
        if (peerClosedFirst) {
            ASSERT_EQ(fnsShutdown(client, FNS_SHUT_WR, &err), 0) << err;
        }
        ASSERT_EQ(fnsClose(l.fd, &err), 0) << err;
        EXPECT_EQ(ReceiveSoon(client, 0, &err), -1) << peerClosedFirst;
        EXPECT_EQ(err, FNS_ECONNRESET) << peerClosedFirst;
        CloseAll({client});
    }
    // The stack still serves.
    Listener after = Listen();
    TcpPair pair = Connect(after);
    EXPECT_GT(pair.server, 0);
    CloseAll({pair.client, pair.server, after.fd});
}

TEST_F(KitConnection, ARefusedNonBlockingConnectLeavesTheRefusalAsPendingError) {
    Listener gone = Listen();
    const uint16_t port = gone.port;
    CloseAll({gone.fd});
    int err = 0;
    const int s = fnsSocket(FNS_AF_INET, FNS_SOCK_STREAM, 0, &err);
    int on = 1;
    ASSERT_EQ(fnsSetSockOpt(s, FNS_SOL_SOCKET, FNS_SO_NONBLOCK, &on, sizeof(on), &err), 0) << err;
    sockaddr_in to = KitIpv4(port);
    ASSERT_EQ(fnsConnect(s, AsAddress(to), sizeof(to), &err), -1);
    ASSERT_EQ(err, FNS_EINPROGRESS);
    fns_fd_set writes{};
    writes.fds_bits[s / 32] |= 1U << (s % 32);
    fclTimeval wait{10, 0};
    ASSERT_EQ(fnsSelect(s + 1, nullptr, &writes, nullptr, &wait, &err), 1) << err;
    int pending = 0;
    int length = sizeof(pending);
    ASSERT_EQ(fnsGetSockOpt(s, FNS_SOL_SOCKET, FNS_SO_ERROR, &pending, &length, &err), 0) << err;
    EXPECT_EQ(pending, FNS_ECONNREFUSED) << "as a blocking connect reports it";
    CloseAll({s});
}

TEST_F(KitConnection, AShutDownOfEitherDirectionEndsABlockedConnectionRequest) {
    // A listener whose one place in the accept queue (backlog 0, as on
    // Linux) is taken drops the SYNs that follow: a connect to it waits.
    int err = 0;
    Listener full;
    full.fd = fnsSocket(FNS_AF_INET, FNS_SOCK_STREAM, 0, &err);
    sockaddr_in any = KitIpv4(0);
    ASSERT_EQ(fnsBind(full.fd, AsAddress(any), sizeof(any), &err), 0) << err;
    ASSERT_EQ(fnsListen(full.fd, 0, &err), 0) << err;
    sockaddr_in bound{};
    int length = sizeof(bound);
    ASSERT_EQ(fnsGetSockName(full.fd, reinterpret_cast<sockaddr*>(&bound), &length, &err), 0) << err;
    full.port = ntohs(bound.sin_port);
    // Connected, never accepted.
    const int filler = fnsSocket(FNS_AF_INET, FNS_SOCK_STREAM, 0, &err);
    sockaddr_in to = KitIpv4(full.port);
    ASSERT_EQ(fnsConnect(filler, AsAddress(to), sizeof(to), &err), 0) << err;

    for (const int how : {FNS_SHUT_RD, FNS_SHUT_WR, FNS_SHUT_RDWR}) {
        SCOPED_TRACE("shut-down " + std::to_string(how));
        const int s = fnsSocket(FNS_AF_INET, FNS_SOCK_STREAM, 0, &err);
        ASSERT_GT(s, 0) << err;
        auto connected = std::async(std::launch::async, [s, to] {
            int connectErr = 0;
            const int result = fnsConnect(s, AsAddress(to), sizeof(to), &connectErr);
            return std::make_pair(result, connectErr);
        });
        // The request is under way once the socket has its local port.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            sockaddr_in own{};
            int ownLength = sizeof(own);
            if (fnsGetSockName(s, reinterpret_cast<sockaddr*>(&own), &ownLength, &err) == 0 && own.sin_port != 0) break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no request under way";
            std::this_thread::yield();
        }
        int shutErr = 0;
        const int result = fnsShutdown(s, how, &shutErr);
        EXPECT_EQ(result, 0) << shutErr;
        if (connected.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the connect still waits";
            fnsClose(s, &err);  // wakes it
        }
        const std::pair<int, int> answer = connected.get();
        EXPECT_EQ(answer.first, -1);
        EXPECT_EQ(answer.second, FNS_ECONNRESET);
        CloseAll({s});
    }
    CloseAll({filler, full.fd});
}

}  // namespace
