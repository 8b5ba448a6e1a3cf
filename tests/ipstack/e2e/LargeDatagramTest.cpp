// The largest UDP datagrams over IPv4 and IPv6 from a Linux peer, fragmented
// on the TAP and reassembled by the stack: what arrives, and that the stack
// process goes on serving whatever the sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KitStackFixture.h"
#include "kelvrnipstack.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"

namespace kite2e {
namespace {

struct tSizes {
    const char* family;  // python's socket family
    const char* stack;   // the stack's address
    int32_t qvFamily;
    std::vector<int32_t> sent;
    std::vector<int32_t> arriving;
};

// IPv4 carries at most 65,507 bytes of UDP payload. An IPv6 packet whose
// headers and payload fit 65,535 bytes arrives (65,487 bytes of payload);
// the kit counts a packet's bytes in 16 bits, so larger ones (up to IPv6's
// 65,527) are dropped, and the datagrams after them still come.
const tSizes kRows[] = {
    {"AF_INET", "192.0.2.2", QV_AF_INET, {65000, 65506, 65507}, {65000, 65506, 65507}},
    {"AF_INET6", "2001:db8::2", QV_AF_INET6, {65487, 65488, 65503, 65519, 65520, 65527, 65487}, {65487, 65487}},
};

TEST_F(KitStackE2e, LargestUdpDatagramsBothVersions) {
    qvIpStackRef_t stack = 0;
    const std::string name = NextName();
    ASSERT_EQ(qvIpStackCreate(name.c_str(), kConfiguration, &stack), 0);
    const pid_t process = StackProcessOf(stack);
    for (const tSizes& row : kRows) {
        SCOPED_TRACE(row.family);
        const int64_t udp = qvsocket(stack, row.qvFamily, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
        ASSERT_GT(udp, 0) << qvgetlasterrornum();
        int32_t length = 0;
        qvsockaddr v4 = Ipv4("0.0.0.0", 7005);
        const Ipv6Address v6 = Ipv6("::", 7005, &length);
        if (row.qvFamily == QV_AF_INET) {
            ASSERT_EQ(qvbind(udp, &v4, sizeof v4), 0) << qvgetlasterrornum();
        } else {
            ASSERT_EQ(qvbind(udp, v6.records, length), 0) << qvgetlasterrornum();
        }
        // The peer says hello until the stack answers (neighbour
        // discovery), then sends the large datagrams and a last "end".
        // After each it asks "next" and waits for the answer: a datagram
        // arrives only while the socket's receive buffer has room for it,
        // which a datagram still unread takes.
        std::string sizes;
        for (const int32_t n : row.sent) sizes += std::to_string(n) + ",";
        const std::string target = std::string("('") + row.stack + "',7005)";
        const std::string out = Root() + "/udp-large-" + row.family + ".out";
        const pid_t peer = StartPeer(
            "import socket\n"
            "s=socket.socket(socket." + std::string(row.family) + ",socket.SOCK_DGRAM)\n"
            "s.settimeout(0.5)\n"
            "for i in range(60):\n"
            "    s.sendto(b'hello'," + target + ")\n"
            "    try:\n"
            "        s.recvfrom(16)\n"
            "        break\n"
            "    except socket.timeout:\n"
            "        pass\n"
            "s.settimeout(None)\n"
            "for n in (" + sizes + "):\n"
            "    s.sendto(bytes(i % 251 for i in range(n))," + target + ")\n"
            "    s.sendto(b'next'," + target + ")\n"
            "    s.recvfrom(16)\n"
            "s.sendto(b'end'," + target + ")\n"
            "print('sent',flush=True)\n",
            out);
        std::vector<char> buffer(70000);
        qvsockaddr from[2] = {};
        int32_t fromLength = sizeof from;
        ASSERT_EQ(qvrecvfrom(udp, buffer.data(), 16, 0, from, &fromLength), 5) << qvgetlasterrornum();
        ASSERT_EQ(qvsendto(udp, "ok", 2, 0, from, fromLength), 2) << qvgetlasterrornum();
        std::vector<int32_t> arrived;
        for (;;) {
            const int32_t n = qvrecv(udp, buffer.data(), int32_t(buffer.size()), 0);
            ASSERT_GE(n, 0) << qvgetlasterrornum();
            if (n == 3 && std::string(buffer.data(), 3) == "end") break;
            if (n == 5) continue;  // a later hello
            if (n == 4 && std::string(buffer.data(), 4) == "next") {
                ASSERT_EQ(qvsendto(udp, "go", 2, 0, from, fromLength), 2) << qvgetlasterrornum();
                continue;
            }
            bool pattern = true;
            for (int32_t i = 0; i < n; ++i) pattern &= uint8_t(buffer[size_t(i)]) == i % 251;
            EXPECT_TRUE(pattern) << n << " bytes";
            arrived.push_back(n);
        }
        EXPECT_EQ(keltest::WaitProgram(peer, 30000), 0) << keltest::readFile(out);
        EXPECT_EQ(arrived, row.arriving);
        EXPECT_EQ(StackProcessOf(stack), process);
        EXPECT_EQ(qvclose(udp), 0);
    }
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

}  // namespace
}  // namespace kite2e
