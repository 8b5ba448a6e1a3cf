// The high-level helpers on the host stack, which offers neither the stack
// properties nor the high-level transfers nor the name lookup: -13847, and
// no socket left behind.
#include <gtest/gtest.h>

#include "ExportTestSupport.h"
#include "support/NetNamespace.h"

namespace exportstest {
namespace {

// Calls the high-level helpers on the host stack and compares socket counts around them, so that a
// refused call which leaks a socket is noticed. The helpers that create sockets are refused first;
// the transfer helpers then run on a real loopback connection, so their refusal is not caused by a
// bad socket.
int32_t SocketCount() {
    int32_t count = -1;
    // An ASSERT needs a function returning void; on failure the count stays -1.
    EXPECT_EQ(qvIpStackGetNumberOfSockets(&count), 0);
    return count;
}

TEST(HighLevelHost, RefusesWhatTheHostStackCannotDo) {
    KEL_REQUIRE_NETNS();
    const qvIpStackRef_t host = kHostStack;
    const int32_t before = SocketCount();
    // Starts at 0, so the -1 expected later must have been written by the refused calls.
    int64_t id = 0;
    uint16_t port = 0;
    EXPECT_EQ(qvsocket_tcp_connect_highlevel(host, nullptr, 0, "127.0.0.1", 9, 100, &id), kelvrnipstackErrNotSupported)
        << LastDetail().dump();
    EXPECT_EQ(qvsocket_tcp_listen_highlevel(host, nullptr, 0, 1, &id, &port), kelvrnipstackErrNotSupported);
    EXPECT_EQ(qvsocket_udp_open_highlevel(host, nullptr, 0, &id, &port), kelvrnipstackErrNotSupported);
    EXPECT_EQ(qvsocket_udp_open_multicast_highlevel(host, nullptr, 0, 0, nullptr, 0, &id, &port),
              kelvrnipstackErrNotSupported);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(SocketCount(), before);

    // On plain host sockets: transfers are refused, accept only with a text.
    const int64_t listening = qvsocket(host, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
    // Port 0 lets the system choose; qvgetsockname then writes the chosen port into the same
    // variable, which the clients connect to.
    qvsockaddr any = Ipv4("127.0.0.1", 0);
    ASSERT_EQ(qvbind(listening, &any, sizeof(sockaddr_in)), 0);
    ASSERT_EQ(qvlisten(listening, 2), 0);
    int32_t length = sizeof any;
    ASSERT_EQ(qvgetsockname(listening, &any, &length), 0);
    // One connection for each accept below, so the second finds one waiting whatever the refused
    // one did with the first.
    int64_t clients[2];
    for (int64_t& client : clients) {
        client = qvsocket(host, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
        ASSERT_EQ(qvconnect(client, &any, sizeof(sockaddr_in)), 0);
    }
    const int32_t withListener = SocketCount();
    char text[64];
    EXPECT_EQ(qvsocket_tcp_accept_highlevel(listening, 1000, &id, text, sizeof text, nullptr),
              kelvrnipstackErrNotSupported);
    EXPECT_EQ(SocketCount(), withListener);
    uint16_t remotePort = 0;
    // Without a text buffer the accept succeeds and still reports the remote port.
    ASSERT_EQ(qvsocket_tcp_accept_highlevel(listening, 1000, &id, nullptr, 0, &remotePort), 0);
    EXPECT_NE(remotePort, 0);
    int32_t count = 0;
    char buffer[4];
    EXPECT_EQ(qvsocket_tcp_send_highlevel(id, "x", 1, 100, &count), kelvrnipstackErrNotSupported);
    EXPECT_EQ(qvsocket_tcp_recv_highlevel(id, buffer, 4, 4, 100, &count), kelvrnipstackErrNotSupported);
    EXPECT_EQ(qvsocket_udp_send_highlevel(id, "x", 1, "127.0.0.1", 9, 100), kelvrnipstackErrNotSupported);
    EXPECT_EQ(qvsocket_udp_recv_highlevel(id, buffer, 4, 100, &count, nullptr, 0, nullptr),
              kelvrnipstackErrNotSupported);
    EXPECT_EQ(qvsocket_tcp_close_highlevel(id, 1), 0);
    for (int64_t client : clients) EXPECT_EQ(qvclose(client), 0);
    EXPECT_EQ(qvsocket_tcp_close_highlevel(listening, 0), 0);
    // The accepted socket, both clients and the listener are closed, so the count is back at its
    // start.
    EXPECT_EQ(SocketCount(), before);
}

}  // namespace
}  // namespace exportstest
