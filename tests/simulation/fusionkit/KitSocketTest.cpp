#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/Wait.h"
#include "tests/simulation/fusionkit/KitLoopback.h"

using namespace kittest;

namespace {

class KitSockets : public ::testing::Test {
 protected:
    void SetUp() override { StartKitOnce(); }
};

TEST_F(KitSockets, RefusesKindsTheKitDoesNotHave) {
    struct Case {
        int domain, type, protocol, error;
    };
    const Case cases[] = {
        {5, FNS_SOCK_STREAM, 0, FNS_EINVAL},
        {-1, FNS_SOCK_DGRAM, 0, FNS_EINVAL},
        {FNS_AF_INET, FNS_SOCK_STREAM, FNS_IPPROTO_UDP, FNS_EPROTONOSUPPORT},
        {FNS_AF_INET, FNS_SOCK_STREAM, -1, FNS_EPROTONOSUPPORT},
        {FNS_AF_INET6, FNS_SOCK_DGRAM, FNS_IPPROTO_TCP, FNS_EPROTONOSUPPORT},
        {FNS_AF_INET, 9, 0, FNS_ESOCKTNOSUPPORT},
    };
    for (const Case& c : cases) {
        int err = 0;
        EXPECT_EQ(fnsSocket(c.domain, c.type, c.protocol, &err), -1) << c.domain << "/" << c.type;
        EXPECT_EQ(err, c.error) << c.domain << "/" << c.type << "/" << c.protocol;
    }
}

TEST_F(KitSockets, TcpOverLoopbackKeepsKitFamiliesAndPeekFlag) {
    Listener l = Listen();
    int err = 0;
    const int client = fnsSocket(FNS_AF_INET, FNS_SOCK_STREAM, 0, &err);
    sockaddr_in to = KitIpv4(l.port);
    ASSERT_EQ(fnsConnect(client, AsAddress(to), sizeof(to), &err), 0) << err;
    EXPECT_EQ(FamilyOf(&to), FNS_AF_INET) << "the caller's address is left as it was";

    sockaddr_in peer{};
    int peerLength = sizeof(peer);
    const int server = fnsAccept(l.fd, reinterpret_cast<sockaddr*>(&peer), &peerLength, &err);
    ASSERT_GT(server, 0) << err;
    EXPECT_EQ(FamilyOf(&peer), FNS_AF_INET);
    EXPECT_EQ(peerLength, static_cast<int>(sizeof(sockaddr_in)));
    EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));

    ASSERT_EQ(fnsSendTo(client, "hello", 5, 0, nullptr, 0, &err), 5) << err;
    char buffer[16] = {};
    ASSERT_EQ(fnsRecvFromTo(server, buffer, sizeof(buffer), FNS_MSG_PEEK, nullptr, nullptr, nullptr, nullptr, &err),
              5);
    sockaddr_in local{};
    int localLength = sizeof(local);
    ASSERT_EQ(fnsRecvFromTo(server, buffer, sizeof(buffer), 0, nullptr, nullptr, reinterpret_cast<sockaddr*>(&local),
                            &localLength, &err),
              5)
        << "peeked data stays queued";
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(FamilyOf(&local), FNS_AF_INET);
    EXPECT_EQ(ntohs(local.sin_port), l.port) << "the destination is the socket's own address";

    sockaddr_in name{};
    int nameLength = sizeof(name);
    ASSERT_EQ(fnsGetPeerName(client, reinterpret_cast<sockaddr*>(&name), &nameLength, &err), 0);
    EXPECT_EQ(FamilyOf(&name), FNS_AF_INET);
    EXPECT_EQ(ntohs(name.sin_port), l.port);
    CloseAll({client, server, l.fd});
}

// A port a listener holds is refused to a second TCP socket at bind, with
// the reuse option on both or not, on its address or the unspecified one;
// a port held by a connection (or by nobody) binds with the option.
TEST_F(KitSockets, ABindToAPortAListenerHoldsIsRefusedWhateverTheReuseOption) {
    struct Case {
        const char* what;
        bool listening;   // the first socket listens, else it only binds
        bool reuse;       // both sockets set the reuse option
        const char* own;  // the first socket's address
        const char* next; // the second socket's address
        int error;        // of the second bind, 0 when it binds
    };
    const Case cases[] = {
        {"listener, reuse, same address", true, true, "127.0.0.1", "127.0.0.1", FNS_EADDRINUSE},
        {"listener, reuse, unspecified next", true, true, "127.0.0.1", "0.0.0.0", FNS_EADDRINUSE},
        {"listener on unspecified, reuse", true, true, "0.0.0.0", "127.0.0.1", FNS_EADDRINUSE},
        {"listener, no reuse", true, false, "127.0.0.1", "127.0.0.1", FNS_EADDRINUSE},
        {"bound only, reuse", false, true, "127.0.0.1", "127.0.0.1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int err = 0;
        const int first = fnsSocket(FNS_AF_INET, FNS_SOCK_STREAM, 0, &err);
        const int second = fnsSocket(FNS_AF_INET, FNS_SOCK_STREAM, 0, &err);
        const int on = 1;
        if (c.reuse) {
            ASSERT_EQ(fnsSetSockOpt(first, FNS_SOL_SOCKET, FNS_SO_REUSEADDR, &on, sizeof(on), &err), 0);
            ASSERT_EQ(fnsSetSockOpt(second, FNS_SOL_SOCKET, FNS_SO_REUSEADDR, &on, sizeof(on), &err), 0);
        }
        sockaddr_in own = KitIpv4(0, c.own);
        ASSERT_EQ(fnsBind(first, AsAddress(own), sizeof(own), &err), 0) << err;
        int length = sizeof(own);
        ASSERT_EQ(fnsGetSockName(first, reinterpret_cast<sockaddr*>(&own), &length, &err), 0);
        if (c.listening) {
            ASSERT_EQ(fnsListen(first, 1, &err), 0);
        }
        sockaddr_in next = KitIpv4(ntohs(own.sin_port), c.next);
        err = 0;
        EXPECT_EQ(fnsBind(second, AsAddress(next), sizeof(next), &err), c.error == 0 ? 0 : -1);
        EXPECT_EQ(err, c.error);
        CloseAll({first, second});
    }
}

TEST_F(KitSockets, FailuresCarryKitErrorNumbers) {
    int err = 0;
    // Refused connect: nothing listens on the port just released.
    Listener gone = Listen();
    const uint16_t port = gone.port;
    CloseAll({gone.fd});
    const int tcp = fnsSocket(FNS_AF_INET, FNS_SOCK_STREAM, 0, &err);
    sockaddr_in to = KitIpv4(port);
    EXPECT_EQ(fnsConnect(tcp, AsAddress(to), sizeof(to), &err), -1);
    EXPECT_EQ(err, FNS_ECONNREFUSED);

    // Would block: a datagram socket without data, not waiting.
    const int udp = fnsSocket(FNS_AF_INET, FNS_SOCK_DGRAM, 0, &err);
    sockaddr_in any = KitIpv4(0);
    ASSERT_EQ(fnsBind(udp, AsAddress(any), sizeof(any), &err), 0);
    char byte;
    EXPECT_EQ(fnsRecvFromTo(udp, &byte, 1, FNS_MSG_DONTWAIT, nullptr, nullptr, nullptr, nullptr, &err), -1);
    EXPECT_EQ(err, FNS_EAGAIN);

    // Option levels the kit does not know, and options it does not have.
    int on = 1;
    EXPECT_EQ(fnsSetSockOpt(udp, 99, FNS_SO_REUSEADDR, &on, sizeof(on), &err), -1);
    EXPECT_EQ(err, FNS_EINVAL);
    int length = sizeof(on);
    EXPECT_EQ(fnsGetSockOpt(udp, -1, FNS_SO_RCVBUF, &on, &length, &err), -1);
    EXPECT_EQ(err, FNS_EINVAL);
    EXPECT_EQ(fnsSetSockOpt(udp, FNS_SOL_SOCKET, 34, &on, sizeof(on), &err), -1);
    EXPECT_EQ(err, FNS_ENOPROTOOPT);

    // An address of a family the kit does not have.
    sockaddr_in odd = KitIpv4(1);
    uint16_t family = 7;
    std::memcpy(&odd, &family, sizeof(family));
    EXPECT_EQ(fnsConnect(udp, AsAddress(odd), sizeof(odd), &err), -1);
    EXPECT_NE(err, 0);
    EXPECT_EQ(FamilyOf(&odd), 7);

    // A closed descriptor.
    CloseAll({tcp});
    EXPECT_EQ(fnsListen(tcp, 1, &err), -1);
    EXPECT_EQ(err, 9);
    CloseAll({udp});
}

// A UDP datagram beyond what its packet holds is too long, as on Linux
// (lwIP answered "no buffer space"): 65,507 bytes over IPv4; over IPv6 the
// kit sends 65,487, to an address given or the connected one.
TEST_F(KitSockets, DatagramsBeyondTheLargestAreTooLong) {
    struct Case {
        bool ipv6, connected;
        int size;
        int result, error;
    };
    const Case cases[] = {
        {false, false, 65507, 65507, 0}, {false, false, 65508, -1, FNS_EMSGSIZE},
        {false, false, 70000, -1, FNS_EMSGSIZE}, {false, true, 65508, -1, FNS_EMSGSIZE},
        {true, false, 65487, 65487, 0}, {true, false, 65488, -1, FNS_EMSGSIZE},
        {true, true, 65488, -1, FNS_EMSGSIZE},
    };
    const std::vector<char> data(70000);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ipv6 ? "IPv6 " : "IPv4 ") + (c.connected ? "connected " : "") + std::to_string(c.size));
        int err = 0;
        const int udp = fnsSocket(c.ipv6 ? FNS_AF_INET6 : FNS_AF_INET, FNS_SOCK_DGRAM, 0, &err);
        ASSERT_GT(udp, 0) << err;
        sockaddr_in6 to6{};
        to6.sin6_family = FNS_AF_INET6;
        to6.sin6_port = htons(9);
        inet_pton(AF_INET6, "::1", &to6.sin6_addr);
        sockaddr_in to4 = KitIpv4(9);
        const sockaddr* to = c.ipv6 ? reinterpret_cast<const sockaddr*>(&to6) : AsAddress(to4);
        const int toLength = c.ipv6 ? int(sizeof(to6)) : int(sizeof(to4));
        if (c.connected) {
            ASSERT_EQ(fnsConnect(udp, to, toLength, &err), 0) << err;
        }
        err = 0;
        EXPECT_EQ(fnsSendTo(udp, data.data(), c.size, 0, c.connected ? nullptr : to, c.connected ? 0 : toLength, &err),
                  c.result);
        EXPECT_EQ(err, c.error);
        CloseAll({udp});
    }
}

TEST_F(KitSockets, SocketOptionsTranslateToTheStack) {
    int err = 0;
    const int udp = fnsSocket(FNS_AF_INET, FNS_SOCK_DGRAM, 0, &err);
    int value = 1;
    int length = sizeof(value);
    ASSERT_EQ(fnsSetSockOpt(udp, FNS_SOL_SOCKET, FNS_SO_NONBLOCK, &value, sizeof(value), &err), 0) << err;
    value = 0;
    ASSERT_EQ(fnsGetSockOpt(udp, FNS_SOL_SOCKET, FNS_SO_NONBLOCK, &value, &length, &err), 0);
    EXPECT_EQ(value, 1);
    char byte;
    EXPECT_EQ(fnsRecvFromTo(udp, &byte, 1, 0, nullptr, nullptr, nullptr, nullptr, &err), -1);
    EXPECT_EQ(err, FNS_EAGAIN) << "non-blocking after the option";

    value = 4096;
    ASSERT_EQ(fnsSetSockOpt(udp, FNS_SOL_SOCKET, FNS_SO_RCVBUF, &value, sizeof(value), &err), 0) << err;
    value = 0;
    length = sizeof(value);
    ASSERT_EQ(fnsGetSockOpt(udp, FNS_SOL_SOCKET, FNS_SO_RCVBUF, &value, &length, &err), 0);
    EXPECT_EQ(value, 4096);

    // Bytes waiting: one datagram sent to itself.
    sockaddr_in any = KitIpv4(0);
    ASSERT_EQ(fnsBind(udp, AsAddress(any), sizeof(any), &err), 0);
    sockaddr_in self{};
    int selfLength = sizeof(self);
    ASSERT_EQ(fnsGetSockName(udp, reinterpret_cast<sockaddr*>(&self), &selfLength, &err), 0);
    sockaddr_in to = KitIpv4(ntohs(self.sin_port));
    ASSERT_EQ(fnsSendTo(udp, "abc", 3, 0, AsAddress(to), sizeof(to), &err), 3) << err;
    value = 0;
    length = sizeof(value);
    for (int i = 0; i < 1000 && value == 0; ++i) {
        ASSERT_EQ(fnsGetSockOpt(udp, FNS_SOL_SOCKET, FNS_SO_RXDATA, &value, &length, &err), 0) << err;
        if (value == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(value, 3);

    // The pending error reads as a kit error number.
    value = -5;
    length = sizeof(value);
    ASSERT_EQ(fnsGetSockOpt(udp, FNS_SOL_SOCKET, FNS_SO_ERROR, &value, &length, &err), 0) << err;
    EXPECT_EQ(value, 0);
    CloseAll({udp});
}

// A UDP socket takes a datagram while what it holds queued is within its
// bound, as Linux takes one: twice the receive buffer size set, at least
// 2,304 bytes, a negative size taken as unsigned (the first datagram
// always, whatever its size). Each case: the size set (none: the default),
// the datagrams sent to the socket, the bytes it then holds.
TEST_F(KitSockets, AUdpSocketQueuesWithinTwiceItsReceiveBufferAsLinuxDoes) {
    constexpr int kNone = INT_MIN;
    struct Case {
        int size;
        std::vector<int> datagrams;
        int queued;
    };
    const Case cases[] = {
        {0, {3000, 100}, 3000},
        {1, {2000, 304, 1, 1}, 2305},
        {4096, {3000, 3000, 3000, 3000}, 9000},
        {-1, {30000, 30000, 30000, 30000}, 120000},
        // Unbounded by the size: the socket's mailbox still holds no more
        // than 127 datagrams (8.3 MB of the largest).
        {-1, std::vector<int>(140, 60000), 127 * 60000},
        {kNone, {30000, 30000, 30000, 30000}, 90000},
    };
    int err = 0;
    // Loopback delivers in order: once a datagram to the marker arrived,
    // those sent before it were taken or dropped.
    const int marker = fnsSocket(FNS_AF_INET, FNS_SOCK_DGRAM, 0, &err);
    sockaddr_in any = KitIpv4(0);
    ASSERT_EQ(fnsBind(marker, AsAddress(any), sizeof(any), &err), 0) << err;
    sockaddr_in markerAddress{};
    int addressLength = sizeof(markerAddress);
    ASSERT_EQ(fnsGetSockName(marker, reinterpret_cast<sockaddr*>(&markerAddress), &addressLength, &err), 0);
    const std::string bytes(60000, 'd');
    for (const Case& c : cases) {
        const std::string what = c.size == kNone ? "no size set" : "size " + std::to_string(c.size);
        const int udp = fnsSocket(FNS_AF_INET, FNS_SOCK_DGRAM, 0, &err);
        ASSERT_GT(udp, 0) << err;
        if (c.size != kNone) {
            ASSERT_EQ(fnsSetSockOpt(udp, FNS_SOL_SOCKET, FNS_SO_RCVBUF, &c.size, sizeof(c.size), &err), 0) << what;
        }
        ASSERT_EQ(fnsBind(udp, AsAddress(any), sizeof(any), &err), 0) << err;
        sockaddr_in self{};
        int selfLength = sizeof(self);
        ASSERT_EQ(fnsGetSockName(udp, reinterpret_cast<sockaddr*>(&self), &selfLength, &err), 0);
        for (const int size : c.datagrams) {
            ASSERT_EQ(fnsSendTo(udp, bytes.data(), size, 0, AsAddress(self), sizeof(self), &err), size) << what;
        }
        ASSERT_EQ(fnsSendTo(udp, "m", 1, 0, AsAddress(markerAddress), sizeof(markerAddress), &err), 1);
        int marked = 0;
        int length = sizeof(marked);
        ASSERT_TRUE(keltest::waitFor([&] {
            return fnsGetSockOpt(marker, FNS_SOL_SOCKET, FNS_SO_RXDATA, &marked, &length, &err) == 0 && marked > 0;
        })) << what;
        char byte = 0;
        ASSERT_EQ(fnsRecvFromTo(marker, &byte, 1, 0, nullptr, nullptr, nullptr, nullptr, &err), 1);
        int queued = -1;
        ASSERT_EQ(fnsGetSockOpt(udp, FNS_SOL_SOCKET, FNS_SO_RXDATA, &queued, &length, &err), 0) << err;
        EXPECT_EQ(queued, c.queued) << what;
        if (c.size != kNone) {
            int readBack = 0;
            ASSERT_EQ(fnsGetSockOpt(udp, FNS_SOL_SOCKET, FNS_SO_RCVBUF, &readBack, &length, &err), 0) << err;
            EXPECT_EQ(readBack, c.size) << what << ": read back as set";
        }
        CloseAll({udp});
    }
    CloseAll({marker});
}

// lwIP holds a linger time in 16 signed bits: a longer one must not read
// back as off (which would make a lingering close an orderly one at once).
TEST_F(KitSockets, ALingerTimeBeyondWhatTheStackHoldsIsCutNotTurnedOff) {
    struct Case {
        int on, seconds, onBack, secondsBack;
    };
    const Case cases[] = {
        {1, 0, 1, 0},          {1, 60, 1, 60},         {1, 32767, 1, 32767}, {1, 32768, 1, 32767},
        {1, 65535, 1, 32767},  {1, 65536, 1, 32767},   {1, 100000, 1, 32767}, {0, 100000, 0, 0},
    };
    int err = 0;
    const int tcp = fnsSocket(FNS_AF_INET, FNS_SOCK_STREAM, 0, &err);
    ASSERT_GT(tcp, 0) << err;
    for (const Case& c : cases) {
        const int value[2] = {c.on, c.seconds};
        ASSERT_EQ(fnsSetSockOpt(tcp, FNS_SOL_SOCKET, FNS_SO_LINGER, value, sizeof(value), &err), 0) << err;
        int back[2] = {-1, -1};
        int length = sizeof(back);
        ASSERT_EQ(fnsGetSockOpt(tcp, FNS_SOL_SOCKET, FNS_SO_LINGER, back, &length, &err), 0) << err;
        EXPECT_EQ(back[0], c.onBack) << c.on << "/" << c.seconds;
        EXPECT_EQ(back[1], c.secondsBack) << c.on << "/" << c.seconds;
    }
    EXPECT_EQ(fnsClose(tcp, &err), 0) << err;
}

TEST_F(KitSockets, CloseWakesAReceiveBlockedOnAnotherThread) {
    int err = 0;
    const int udp = fnsSocket(FNS_AF_INET, FNS_SOCK_DGRAM, 0, &err);
    sockaddr_in any = KitIpv4(0);
    ASSERT_EQ(fnsBind(udp, AsAddress(any), sizeof(any), &err), 0);
    auto blocked = std::async(std::launch::async, [udp] {
        char byte;
        int recvErr = 0;
        return fnsRecvFromTo(udp, &byte, 1, 0, nullptr, nullptr, nullptr, nullptr, &recvErr);
    });
    // Close once the receive sleeps on the socket's queue.
    bool sleeping = false;
    for (int i = 0; i < 10000 && !sleeping; ++i) {
        const int state = os_critical();
        const fns_socket* so = fnsSocketTable()[udp];
        sleeping = so != nullptr && so->so_rcv.gq_sleeping;
        os_normal(state);
        if (!sleeping) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(sleeping);
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    ASSERT_EQ(fnsClose(udp, &err), 0) << err;
    ASSERT_EQ(blocked.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "receive still blocked";
    EXPECT_EQ(blocked.get(), -1);
}

TEST_F(KitSockets, RunsOutOfDescriptorsAt1023WithTooManyOpen) {
    std::vector<int> fds;
    int err = 0;
    for (;;) {
        const int fd = fnsSocket(FNS_AF_INET, FNS_SOCK_DGRAM, 0, &err);
        if (fd < 0) break;
        ASSERT_LE(fd, 1023);
        fds.push_back(fd);
    }
    EXPECT_EQ(err, FNS_ENFILE);
    EXPECT_GT(fds.size(), 1000u);
    for (int fd : fds) fnsClose(fd, &err);
}

}  // namespace
