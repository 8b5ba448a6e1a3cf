// A raw flood from the link: 1,000,000 small frames (UDP datagrams to a
// port of the stack's address that nobody bound) sent as fast as four
// processes can, more than the 100 Mbit/s link carries (about 149,000
// frames a second) for about 5 s, while a program on the stack makes rounds
// of five calls over its loopback (a socket opened, bound, sending to a
// second, which receives; closed). Every round is answered within a
// generous bound throughout and the stack keeps its process: what the stack
// cannot take is dropped at the board's receive queue, as a NIC drops it.
// Prints the flood's time, the rounds, the slowest one and the board's
// drops.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "KitStackFixture.h"
#include "kelvrnipstack.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

namespace kite2e {
namespace {

constexpr uint16_t kRoundPort = 7350;
constexpr int kFloodFrames = 1000000;
// What one round may take during the flood (taking the lock back at once,
// the input thread held rounds out for up to 1.35 s; giving way, rounds
// took 0.26 s at most on a machine busy on every core).
constexpr double kRoundBoundSeconds = 1.0;

// Sends the flood from four processes (one cannot send that fast), prints
// "flooding" as it begins and "sent <frames> in <seconds>" when done.
std::string FloodScript() {
    return "import os,socket,struct,time\n"
           "mac=bytes.fromhex('" + std::string(kConfiguredMac) + "'.replace(':',''))\n"
           "dst=socket.inet_aton('" + kStackIpv4 + "')\n"
           "src=socket.inet_aton('" + kPeerIpv4 + "')\n"
           "def total(b):\n"
           "    s=sum(struct.unpack('!%dH'%(len(b)//2),b))\n"
           "    while s>>16: s=(s&0xffff)+(s>>16)\n"
           "    return (~s)&0xffff\n"
           "def frame(own,i):\n"
           "    ip=struct.pack('!BBHHHBBH4s4s',0x45,0,38,i&0xffff,0,64,17,0,src,dst)\n"
           "    ip=ip[:10]+struct.pack('!H',total(ip))+ip[12:]\n"
           "    return mac+own+b'\\x08\\x00'+ip+struct.pack('!HHHH',1024+i%1000,9,18,0)+b'flood!'\n"
           "workers=4\n"
           "share=" + std::to_string(kFloodFrames) + "//workers\n"
           "print('flooding',flush=True)\n"
           "begun=time.monotonic()\n"
           "children=[]\n"
           "for w in range(workers):\n"
           "    pid=os.fork()\n"
           "    if pid==0:\n"
           "        raw=socket.socket(socket.AF_PACKET,socket.SOCK_RAW)\n"
           "        raw.bind(('" + std::string(kTap) + "',0))\n"
           "        frames=[frame(raw.getsockname()[4],i) for i in range(1000)]\n"
           "        n=0\n"
           "        while n<share:\n"
           "            for f in frames:\n"
           "                try: raw.send(f)\n"
           "                except OSError: pass\n"
           "            n+=len(frames)\n"
           "        os._exit(0)\n"
           "    children.append(pid)\n"
           "for pid in children: os.waitpid(pid,0)\n"
           "print('sent %d in %.3f s'%(share*workers,time.monotonic()-begun),flush=True)\n";
}

TEST_F(KitStackE2e, LinkFloodLeavesCallsAnswered) {
    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    const pid_t process = StackProcessOf(stack);
    const int64_t udp = qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
    ASSERT_GT(udp, 0);
    const qvsockaddr self = Ipv4("127.0.0.1", kRoundPort);
    ASSERT_EQ(qvbind(udp, &self, sizeof self), 0) << qvgetlasterrornum();

    const std::string out = Root() + "/link-flood.out";
    const pid_t peer = StartPeer(FloodScript(), out);
    ASSERT_TRUE(WaitForLine(out, "flooding")) << keltest::readFile(out);
    double slowest = 0;
    int rounds = 0;
    bool failed = false;
    // Rounds until the flood is sent and 1 s more (what the stack still
    // holds of it).
    auto end = std::chrono::steady_clock::time_point::max();
    while (std::chrono::steady_clock::now() < end && !failed) {
        if (end == std::chrono::steady_clock::time_point::max() &&
            keltest::readFile(out).find("sent ") != std::string::npos)
            end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        const auto begun = std::chrono::steady_clock::now();
        // A round: a socket opened, bound, sending to the first, the first
        // receiving, the socket closed.
        const int64_t other = qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
        const qvsockaddr any = Ipv4("127.0.0.1", 0);
        char byte = 'r';
        failed = other <= 0 || qvbind(other, &any, sizeof any) != 0 ||
                 qvsendto(other, &byte, 1, 0, &self, sizeof self) != 1 || qvrecv(udp, &byte, 1, 0) != 1 ||
                 qvclose(other) != 0;
        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
        ++rounds;
    }
    EXPECT_FALSE(failed) << qvgetlasterrornum();
    EXPECT_EQ(keltest::WaitProgram(peer, keltest::kWaitTimeoutMs), 0) << keltest::readFile(out);
    // What the board's receive queue dropped of the flood.
    const std::string board = RunTool({kKelsim, "show", e2etest::kEthernetBoard});
    const size_t receive = board.find(" receive ");
    const size_t dropped = board.find("dropped=", receive == std::string::npos ? 0 : receive);
    const std::string drops = dropped == std::string::npos ? "?" : board.substr(dropped + 8, board.find(' ', dropped) - dropped - 8);
    std::printf("%s%d rounds, the slowest %.3f s; %s frames dropped at the board\n", keltest::readFile(out).c_str(),
                rounds, slowest, drops.c_str());
    RecordProperty("slowest round seconds", std::to_string(slowest));
    RecordProperty("frames dropped at the board", drops);
    EXPECT_LT(slowest, kRoundBoundSeconds);
    EXPECT_EQ(StackProcessOf(stack), process);
    EXPECT_EQ(qvclose(udp), 0);
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

}  // namespace
}  // namespace kite2e
