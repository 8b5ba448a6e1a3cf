// The real stack process over the TAP: an interface reported ready carries
// traffic at once, a neighbour that does not answer is unreachable, and
// every standard frame from the wire arrives.
#include <gtest/gtest.h>

#include <functional>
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

enum class tNobodyCalls { kBlocking, kErrorReadFirst, kReceiveFirst };

// A connect to an address nobody holds on the subnet (blocking, or not and
// then the pending error or a receive first once the socket is writable),
// then receives and a send: each call's result, "-1 STATUS" for a failure.
std::string ConnectNobody(qvIpStackRef_t stack, bool ipv6, tNobodyCalls way) {
    const int64_t s = qvsocket(stack, ipv6 ? QV_AF_INET6 : QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
    if (s <= 0) return "no socket";
    const int32_t on = 1;
    if (way != tNobodyCalls::kBlocking && qvsetsockopt(s, QV_SOL_SOCKET, QV_SO_NONBLOCK, &on, sizeof on) != 0) return "blocks";
    const auto result = [](int32_t r) { return r >= 0 ? std::to_string(r) : "-1 " + std::to_string(qvgetlasterrornum()); };
    const std::function<std::string()> pendingError = [&] {
        int32_t error = -1;
        int32_t size = sizeof error;
        return "error " + (qvgetsockopt(s, QV_SOL_SOCKET, QV_SO_ERROR, &error, &size) == 0 ? std::to_string(error)
                                                                                            : result(-1));
    };
    char byte = 0;
    const std::function<std::string()> receive = [&] { return result(qvrecv(s, &byte, 1, 0)); };
    int32_t length6 = 0;
    const qvsockaddr nobody4 = Ipv4("192.0.2.77", 7000);
    const Ipv6Address nobody6 = Ipv6("2001:db8::77", 7000, &length6);
    std::string out = result(ipv6 ? qvconnect(s, nobody6.records, length6) : qvconnect(s, &nobody4, sizeof nobody4));
    if (way != tNobodyCalls::kBlocking) {
        qvfd_set writable{};
        writable.fd_count = 1;
        writable.fd_array[0] = s;
        const qvtimeval wait{keltest::kWaitTimeout.count(), 0};
        out += qvselect(1, nullptr, &writable, nullptr, &wait) == 1 ? " writable" : " not writable";
    }
    if (way == tNobodyCalls::kErrorReadFirst) out += " " + pendingError();
    // One call at a time: the operands of + are not evaluated in order.
    for (const auto& call : {receive, receive, pendingError}) out += " " + call();
    out += " " + result(qvsend(s, "x", 1, 0));
    qvclose(s);
    return out;
}

TEST_F(KitStackE2e, AConnectToAnAddressNobodyAnswersIsUnreachable) {
    // Linux's answers over both families once the neighbour lookup gave up
    // (about 3 s): unreachable (13864) once, then the end of the stream
    // after a non-blocking request, not connected (13858) after a blocking
    // one; a send is a broken pipe (13831).
    struct tCase {
        tNobodyCalls way;
        const char* onLinux;
    };
    const tCase cases[] = {
        {tNobodyCalls::kBlocking, "-1 13864 -1 13858 -1 13858 error 0 -1 13831"},
        {tNobodyCalls::kErrorReadFirst, "-1 13838 writable error 13864 0 0 error 0 -1 13831"},
        {tNobodyCalls::kReceiveFirst, "-1 13838 writable -1 13864 0 error 0 -1 13831"},
    };
    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    for (const bool ipv6 : {false, true}) {
        for (const tCase& row : cases) {
            EXPECT_EQ(ConnectNobody(stack, ipv6, row.way), row.onLinux)
                << (ipv6 ? "IPv6, way " : "IPv4, way ") << int(row.way);
        }
    }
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
