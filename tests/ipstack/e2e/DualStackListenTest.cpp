// A TCP server on both families on one port: an IPv6 listener on [::] with
// V6ONLY beside an IPv4 one on 0.0.0.0, as Linux allows, each accepting
// its own family's connections; without V6ONLY the IPv6 listener takes
// both families and the IPv4 bind is refused, as on Linux.
#include <gtest/gtest.h>

#include <string>

#include "KitStackFixture.h"
#include "kelvrnipstack.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

namespace kite2e {
namespace {

constexpr uint16_t kDualStackPort = 7320;
constexpr int32_t kDualStackInUse = 13849;

struct tDualStack {
    int32_t v6only;
    int32_t ipv4Bind;  // 0, or the socket error of the IPv4 bind
};

const tDualStack kDualStackRows[] = {{1, 0}, {0, kDualStackInUse}};

// The first byte a connection accepted on `listener` sends.
std::string FirstByteOfAccepted(int64_t listener) {
    const int64_t accepted = qvaccept(listener, nullptr, nullptr);
    if (accepted <= 0) return "accept failed " + std::to_string(qvgetlasterrornum());
    char byte = 0;
    const int32_t n = qvrecv(accepted, &byte, 1, 0);
    qvclose(accepted);
    return n == 1 ? std::string(1, byte) : "receive failed " + std::to_string(qvgetlasterrornum());
}

TEST_F(KitStackE2e, DualStackListenersOnOnePort) {
    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    for (const tDualStack& row : kDualStackRows) {
        SCOPED_TRACE("V6ONLY " + std::to_string(row.v6only));
        // A port per row: a connection of the row before that this side
        // closed first still holds its port in TIME-WAIT, as on Linux.
        const uint16_t port = static_cast<uint16_t>(kDualStackPort + (&row - kDualStackRows));
        const int64_t v6 = qvsocket(stack, QV_AF_INET6, QV_SOCK_STREAM, QV_IPPROTO_TCP);
        const int64_t v4 = qvsocket(stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
        ASSERT_GT(v6, 0);
        ASSERT_GT(v4, 0);
        ASSERT_EQ(qvsetsockopt(v6, QV_IPPROTO_IPV6, QV_IPV6_V6ONLY, &row.v6only, sizeof row.v6only), 0);
        int32_t length = 0;
        const Ipv6Address any6 = Ipv6("::", port, &length);
        ASSERT_EQ(qvbind(v6, any6.records, length), 0) << qvgetlasterrornum();
        ASSERT_EQ(qvlisten(v6, 4), 0) << qvgetlasterrornum();
        const qvsockaddr any4 = Ipv4("0.0.0.0", port);
        const int32_t bound = qvbind(v4, &any4, sizeof any4);
        ASSERT_EQ(bound == 0 ? 0 : qvgetlasterrornum(), row.ipv4Bind);
        if (bound == 0) {
            ASSERT_EQ(qvlisten(v4, 4), 0) << qvgetlasterrornum();
        }

        // The peer connects over each family and sends the family's digit.
        const std::string out = Root() + "/dual-" + std::to_string(row.v6only) + ".out";
        const pid_t peer = StartPeer(
            "import socket\n"
            "for family,address,digit in ((socket.AF_INET,'" + std::string(kStackIpv4) + "',b'4'),"
            "(socket.AF_INET6,'2001:db8::2',b'6')):\n"
            "    c=socket.socket(family,socket.SOCK_STREAM)\n"
            "    c.connect((address," + std::to_string(port) + "))\n"
            "    c.sendall(digit)\n"
            "    c.close()\n",
            out);
        if (bound == 0) {
            EXPECT_EQ(FirstByteOfAccepted(v4), "4");
            EXPECT_EQ(FirstByteOfAccepted(v6), "6");
        } else {
            EXPECT_EQ(FirstByteOfAccepted(v6), "4");
            EXPECT_EQ(FirstByteOfAccepted(v6), "6");
        }
        EXPECT_EQ(keltest::WaitProgram(peer, keltest::kWaitTimeoutMs), 0) << keltest::readFile(out);
        EXPECT_EQ(qvclose(v4), 0);
        EXPECT_EQ(qvclose(v6), 0);
    }
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

// V6ONLY decides what a bind takes: once a socket is bound (by bind,
// connect or listen) it can no longer change, and Linux refuses to set it
// (an answer of 0 would claim a change that never happens).
TEST_F(KitStackE2e, V6OnlyIsRefusedOnceBound) {
    constexpr int32_t kInvalidArgument = 13822;
    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    for (const int32_t type : {QV_SOCK_STREAM, QV_SOCK_DGRAM}) {
        SCOPED_TRACE(type == QV_SOCK_STREAM ? "TCP" : "UDP");
        const int64_t s = qvsocket(stack, QV_AF_INET6, type, 0);
        ASSERT_GT(s, 0);
        const int32_t on = 1;
        const int32_t off = 0;
        ASSERT_EQ(qvsetsockopt(s, QV_IPPROTO_IPV6, QV_IPV6_V6ONLY, &off, sizeof off), 0) << qvgetlasterrornum();
        int32_t length = 0;
        const Ipv6Address any6 = Ipv6("::", kDualStackPort, &length);
        ASSERT_EQ(qvbind(s, any6.records, length), 0) << qvgetlasterrornum();
        EXPECT_EQ(qvsetsockopt(s, QV_IPPROTO_IPV6, QV_IPV6_V6ONLY, &on, sizeof on), -1);
        EXPECT_EQ(qvgetlasterrornum(), kInvalidArgument);
        // The IPv4 port is still taken by the socket.
        const int64_t v4 = qvsocket(stack, QV_AF_INET, type, 0);
        ASSERT_GT(v4, 0);
        const qvsockaddr any4 = Ipv4("0.0.0.0", kDualStackPort);
        if (type == QV_SOCK_STREAM) {
            ASSERT_EQ(qvlisten(s, 4), 0) << qvgetlasterrornum();
        }
        EXPECT_EQ(qvbind(v4, &any4, sizeof any4), -1);
        EXPECT_EQ(qvclose(v4), 0);
        EXPECT_EQ(qvclose(s), 0);
    }
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

}  // namespace
}  // namespace kite2e
