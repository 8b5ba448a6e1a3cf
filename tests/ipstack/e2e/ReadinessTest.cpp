// The real stack process over the TAP: an interface reported ready carries
// traffic at once, a neighbour that does not answer is unreachable, and
// every standard frame from the wire arrives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KitStackFixture.h"
#include "ipstack/api/exports/ExportTestSupport.h"
#include "kelvrnipstack.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

namespace kite2e {
namespace {

constexpr int32_t kRefused = 13861;

TEST_F(KitStackE2e, AConnectRightAfterTheInterfaceWaitReachesThePeer) {
    // Nothing listens on the peer's port: a SYN on the wire is refused.
    const qvsockaddr closed = Ipv4(kPeerIpv4, 7009);
    for (const char* text : {"ENET1", ""}) {
        qvIpStackRef_t stack = 0;
        const std::string name = NextName();
        ASSERT_EQ(qvIpStackCreate(name.c_str(), kConfiguration, &stack), 0) << exportstest::LastDetail().dump();
        ASSERT_EQ(qvIpStackWaitForInterface(stack, text, keltest::kWaitTimeoutMs), 0) << text;
        const int64_t s = qvsocket(stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
        ASSERT_GT(s, 0);
        EXPECT_EQ(qvconnect(s, &closed, sizeof closed), -1);
        EXPECT_EQ(qvgetlasterrornum(), kRefused) << "wait on \"" << text << "\": the address is not yet usable";
        EXPECT_EQ(qvclose(s), 0);
        EXPECT_EQ(qvIpStackClear(stack), 0);
    }
}

TEST_F(KitStackE2e, AConnectToAnAddressNobodyAnswersIsUnreachable) {
    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    const int64_t s = qvsocket(stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
    const qvsockaddr nobody = Ipv4("192.0.2.77", 7000);
    EXPECT_EQ(qvconnect(s, &nobody, sizeof nobody), -1);
    EXPECT_EQ(qvgetlasterrornum(), 13864) << "host unreachable once ARP gave up, as on Linux";
    EXPECT_EQ(qvclose(s), 0);
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

TEST_F(KitStackE2e, DatagramsInFullSizeAndFragmentedFramesArrive) {
    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    const int64_t s = qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
    const qvsockaddr own = Ipv4(kStackIpv4, 7300);
    ASSERT_EQ(qvbind(s, &own, sizeof own), 0) << qvgetlasterrornum();

    // 1472 bytes fill a 1514-byte frame; 3000 bytes leave Linux (MTU 1500)
    // in two fragments; 100 bytes come last.
    const std::vector<int32_t> sizes = {1472, 3000, 100};
    const std::string out = Root() + "/sizes-peer.out";
    const pid_t sender = StartPeer(
        "import socket\n"
        "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
        "print('ready',flush=True)\n"
        "for n in (1472,3000,100):\n"
        "    s.sendto(bytes(n),('192.0.2.2',7300))\n",
        out);
    ASSERT_TRUE(WaitForLine(out));
    std::vector<int32_t> received;
    std::vector<char> buffer(4096);
    while (received.size() < sizes.size()) {
        qvfd_set readable{};
        readable.fd_count = 1;
        readable.fd_array[0] = s;
        const qvtimeval wait{keltest::kWaitTimeout.count(), 0};
        if (qvselect(1, &readable, nullptr, nullptr, &wait) != 1) break;
        received.push_back(qvrecv(s, buffer.data(), int32_t(buffer.size()), 0));
    }
    EXPECT_EQ(received, sizes);
    EXPECT_EQ(keltest::WaitProgram(sender, keltest::kWaitTimeoutMs), 0);
    EXPECT_EQ(qvclose(s), 0);
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

}  // namespace
}  // namespace kite2e
