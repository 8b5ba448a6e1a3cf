// The link's all-nodes group reaches the stack, as every IPv6 node must
// take it (RFC 4291, 2.8): an unsolicited neighbour advertisement sent to
// it that gives the peer's address another MAC is taken, as Linux takes it
// (the stack's next answer to the peer goes to that MAC, until the entry is
// found out).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KitStackFixture.h"
#include "kelvrnipstack.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

namespace kite2e {
namespace {

constexpr uint16_t kAllNodesPort = 7312;

// Greets the program until it answers, sends the advertisement to the
// all-nodes group's MAC, says "go" and prints the destination MAC of the
// stack's answer to it.
std::string AdvertiseScript() {
    return std::string("import socket,time\n"
                       "from scapy.all import *\n"
                       "conf.verb=0\n"
                       "I='") + kTap + "'\n"
           "SM=bytes(int(x,16) for x in '" + kConfiguredMac + "'.split(':'))\n"
           "cap=socket.socket(socket.AF_PACKET,socket.SOCK_RAW,socket.htons(0x86dd))\n"
           "cap.bind((I,0))\n"
           "s=socket.socket(socket.AF_INET6,socket.SOCK_DGRAM)\n"
           "s.settimeout(0.5)\n"
           "for k in range(120):\n"
           "    s.sendto(b'hello',('2001:db8::2'," + std::to_string(kAllNodesPort) + "))\n"
           "    try:\n"
           "        s.recv(16)\n"
           "        break\n"
           "    except socket.timeout: pass\n"
           "sendp(Ether(dst='33:33:00:00:00:01')/IPv6(src='" + kPeerIpv6 + "',dst='ff02::1',hlim=255)/"
           "ICMPv6ND_NA(tgt='" + kPeerIpv6 + "',R=0,S=0,O=1)/ICMPv6NDOptDstLLAddr(lladdr='02:00:00:00:0d:ad'),iface=I)\n"
           "time.sleep(0.5)\n"
           "cap.setblocking(False)\n"
           "try:\n"
           "    while True: cap.recv(70000)\n"
           "except BlockingIOError: pass\n"
           "cap.settimeout(30)\n"
           "s.sendto(b'go',('2001:db8::2'," + std::to_string(kAllNodesPort) + "))\n"
           "while True:\n"
           "    f=cap.recv(70000)\n"
           "    if f[6:12]==SM and f[20]==17 and f[-6:]==b'answer': break\n"
           "print('answer to',':'.join('%02x'%b for b in f[0:6]),flush=True)\n";
}

TEST_F(KitStackE2e, AnAdvertisementToAllNodesIsHeard) {
    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    const int64_t udp = qvsocket(stack, QV_AF_INET6, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
    ASSERT_GT(udp, 0);
    int32_t length = 0;
    const Ipv6Address own = Ipv6("::", kAllNodesPort, &length);
    ASSERT_EQ(qvbind(udp, own.records, length), 0) << qvgetlasterrornum();
    const std::string out = Root() + "/all-nodes.out";
    const pid_t peer = StartPeer(AdvertiseScript(), out);
    // Greetings are answered "ok", "go" with "answer".
    std::vector<char> buffer(2000);
    for (bool go = false; !go;) {
        qvsockaddr from[2] = {};
        int32_t fromLength = sizeof from;
        const int32_t n = qvrecvfrom(udp, buffer.data(), int32_t(buffer.size()), 0, from, &fromLength);
        ASSERT_GE(n, 0) << qvgetlasterrornum();
        go = std::string(buffer.data(), size_t(n)) == "go";
        const std::string answer = go ? "answer" : "ok";
        ASSERT_EQ(qvsendto(udp, answer.data(), int32_t(answer.size()), 0, from, fromLength), int32_t(answer.size()));
    }
    EXPECT_EQ(keltest::WaitProgram(peer, keltest::kWaitTimeoutMs), 0) << keltest::readFile(out);
    EXPECT_NE(keltest::readFile(out).find("answer to 02:00:00:00:0d:ad\n"), std::string::npos)
        << keltest::readFile(out);
    EXPECT_EQ(qvclose(udp), 0);
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

}  // namespace
}  // namespace kite2e
