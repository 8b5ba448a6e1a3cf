// The largest UDP datagrams over IPv6 from a Linux peer, fragmented on the
// TAP and reassembled by the stack: what arrives, and that the stack goes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KitStackFixture.h"
#include "kelvrnipstack.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"

namespace kite2e {
namespace {

TEST_F(KitStackE2e, LargestUdpDatagramsOverIpv6) {
    qvIpStackRef_t stack = 0;
    const std::string name = NextName();
    ASSERT_EQ(qvIpStackCreate(name.c_str(), kConfiguration, &stack), 0);
    const int64_t udp = qvsocket(stack, QV_AF_INET6, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
    ASSERT_GT(udp, 0) << qvgetlasterrornum();
    int32_t length = 0;
    const Ipv6Address own = Ipv6("::", 7005, &length);
    ASSERT_EQ(qvbind(udp, own.records, length), 0) << qvgetlasterrornum();
    // The peer says hello until the stack answers (neighbour discovery),
    // then sends the large datagrams and a last "end".
    const std::string out = Root() + "/udp6-large.out";
    const pid_t peer = StartPeer(
        "import socket\n"
        "s=socket.socket(socket.AF_INET6,socket.SOCK_DGRAM)\n"
        "s.settimeout(0.5)\n"
        "for i in range(60):\n"
        "    s.sendto(b'hello',('2001:db8::2',7005))\n"
        "    try:\n"
        "        s.recvfrom(16)\n"
        "        break\n"
        "    except socket.timeout:\n"
        "        pass\n"
        "for n in (65487, 65527):\n"
        "    s.sendto(bytes(i % 251 for i in range(n)),('2001:db8::2',7005))\n"
        "s.sendto(b'end',('2001:db8::2',7005))\n"
        "print('sent',flush=True)\n",
        out);
    std::vector<char> buffer(70000);
    qvsockaddr from[2] = {};
    int32_t fromLength = sizeof from;
    ASSERT_EQ(qvrecvfrom(udp, buffer.data(), 16, 0, from, &fromLength), 5) << qvgetlasterrornum();
    ASSERT_EQ(qvsendto(udp, "ok", 2, 0, from, fromLength), 2) << qvgetlasterrornum();
    std::vector<int32_t> sizes;
    for (;;) {
        const int32_t n = qvrecv(udp, buffer.data(), int32_t(buffer.size()), 0);
        ASSERT_GE(n, 0) << qvgetlasterrornum();
        if (n == 3 && std::string(buffer.data(), 3) == "end") break;
        if (n == 5) continue;  // a later hello
        bool pattern = true;
        for (int32_t i = 0; i < n; ++i) pattern &= uint8_t(buffer[size_t(i)]) == i % 251;
        EXPECT_TRUE(pattern) << n << " bytes";
        sizes.push_back(n);
    }
    EXPECT_EQ(keltest::WaitProgram(peer, 30000), 0) << keltest::readFile(out);
    // The largest whose packet, IPv6 header included, fits 65,535 bytes
    // arrives; the kit counts a packet's bytes in 16 bits, so the IPv6
    // maximum of 65,527 is dropped, and the datagram after it still comes.
    EXPECT_EQ(sizes, std::vector<int32_t>{65487});
    EXPECT_EQ(qvclose(udp), 0);
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

}  // namespace
}  // namespace kite2e
