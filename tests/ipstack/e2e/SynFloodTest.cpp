// A SYN flood from the link at a listener: spoofed sources on the peer's
// subnet (their SYN-ACKs go unanswered) at the rate of the flood that once
// kept a real client out, about 700 a second. During the flood a client
// connects to the listener, a Linux peer over the link or the stack's owner
// through the stack itself, with the listener's backlog small or at its
// largest (127): the connect gets through and its connection is accepted;
// the stack keeps its process. Each row prints its connect time.
#include <gtest/gtest.h>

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

constexpr uint16_t kFloodedPort = 7330;
// What a connect may take before the client counts as kept out.
constexpr int kConnectBoundSeconds = 20;

// The flood from the peer namespace at `port`: once 1,000 SYNs (the
// backlog's room many times over) are out it prints "flooding"; a peer
// client then connects itself and prints its time, else the flood goes on
// until the file `stop` exists.
std::string FloodScript(uint16_t port, bool peerConnects, const std::string& stop) {
    const std::string to = std::to_string(port);
    // Frames built by hand: quick also on a busy machine.
    return "import os,socket,struct,threading,time\n"
           "def total(b):\n"
           "    s=sum(struct.unpack('!%dH'%(len(b)//2),b))\n"
           "    while s>>16: s=(s&0xffff)+(s>>16)\n"
           "    return (~s)&0xffff\n"
           "mac=bytes.fromhex('" + std::string(kConfiguredMac) + "'.replace(':',''))\n"
           "raw=socket.socket(socket.AF_PACKET,socket.SOCK_RAW)\n"
           "raw.bind(('" + kTap + "',0))\n"
           "own=raw.getsockname()[4]\n"
           "dst=socket.inet_aton('" + kStackIpv4 + "')\n"
           "def syn(i):\n"
           "    src=socket.inet_aton('192.0.2.%d'%(100+i%150))\n"
           "    ip=struct.pack('!BBHHHBBH4s4s',0x45,0,40,i&0xffff,0,64,6,0,src,dst)\n"
           "    ip=ip[:10]+struct.pack('!H',total(ip))+ip[12:]\n"
           "    tcp=struct.pack('!HHIIBBHHH',1024+i," + to + ",(i*7919)&0xffffffff,0,5<<4,0x02,8192,0,0)\n"
           "    tcp=tcp[:16]+struct.pack('!H',total(src+dst+struct.pack('!BBH',0,6,20)+tcp))+tcp[18:]\n"
           "    return mac+own+b'\\x08\\x00'+ip+tcp\n"
           "frames=[syn(i) for i in range(6000)]\n"
           "done=threading.Event()\n"
           "started=threading.Event()\n"
           "def flood():\n"
           "    i=0\n"
           "    while not done.is_set():\n"
           "        raw.send(frames[i%len(frames)])\n"
           "        i+=1\n"
           "        if i==1000: started.set()\n"
           "        if i%70==0: time.sleep(0.1)\n"
           "t=threading.Thread(target=flood)\n"
           "t.start()\n"
           "started.wait()\n"
           "print('flooding',flush=True)\n" +
           (peerConnects ? "begun=time.monotonic()\n"
                           "try:\n"
                           "    c=socket.create_connection(('" + std::string(kStackIpv4) + "'," + to + "),timeout=" +
                               std::to_string(kConnectBoundSeconds) + ")\n"
                           "    c.sendall(b'R')\n"
                           "    c.close()\n"
                           "    print('connected after %.3f s'%(time.monotonic()-begun),flush=True)\n"
                           "except OSError as e:\n"
                           "    print('not connected:',e,flush=True)\n"
                         : "while not os.path.exists('" + stop + "'): time.sleep(0.01)\n") +
           "done.set()\n"
           "t.join()\n";
}

// The owner's connect to the stack's own address through the stack: the
// connected socket (0 when not connected within the bound) and its time.
int64_t OwnerConnects(qvIpStackRef_t stack, uint16_t port, double* seconds) {
    const int64_t s = qvsocket(stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
    if (s <= 0) return 0;
    const int32_t on = 1;
    qvsetsockopt(s, QV_SOL_SOCKET, QV_SO_NONBLOCK, &on, sizeof on);
    const qvsockaddr to = Ipv4(kStackIpv4, port);
    const auto begun = std::chrono::steady_clock::now();
    qvconnect(s, &to, sizeof to);
    qvfd_set writable{};
    writable.fd_count = 1;
    writable.fd_array[0] = s;
    const qvtimeval bound{kConnectBoundSeconds, 0};
    int32_t error = -1;
    int32_t length = sizeof error;
    const bool connected = qvselect(1, nullptr, &writable, nullptr, &bound) == 1 &&
                           qvgetsockopt(s, QV_SOL_SOCKET, QV_SO_ERROR, &error, &length) == 0 && error == 0;
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    if (!connected) {
        qvclose(s);
        return 0;
    }
    const int32_t off = 0;
    qvsetsockopt(s, QV_SOL_SOCKET, QV_SO_NONBLOCK, &off, sizeof off);
    return s;
}

TEST_F(KitStackE2e, SynFloodKeepsNoClientOut) {
    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    const pid_t process = StackProcessOf(stack);
    struct tRow {
        const char* client;
        int backlog;
        bool peer;  // a Linux peer over the link, else the stack's owner
    };
    const tRow kRows[] = {
        {"a peer over the link", 8, true},
        {"the owner through the stack", 8, false},
        {"a peer over the link", 127, true},
        {"the owner through the stack", 127, false},
    };
    uint16_t port = kFloodedPort;
    for (const tRow& row : kRows) {
        const std::string what = std::string(row.client) + ", backlog " + std::to_string(row.backlog);
        SCOPED_TRACE(what);
        const int64_t listener = qvsocket(stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
        ASSERT_GT(listener, 0);
        const qvsockaddr own = Ipv4("0.0.0.0", port);
        ASSERT_EQ(qvbind(listener, &own, sizeof own), 0) << qvgetlasterrornum();
        ASSERT_EQ(qvlisten(listener, row.backlog), 0) << qvgetlasterrornum();

        const std::string tag = std::to_string(port);
        const std::string out = Root() + "/syn-flood-" + tag + ".out";
        const std::string stop = Root() + "/syn-flood-" + tag + ".stop";
        const pid_t peer = StartPeer(FloodScript(port, row.peer, stop), out);
        ASSERT_TRUE(WaitForLine(out, "flooding")) << keltest::readFile(out);
        int64_t ownSide = 0;
        double seconds = -1;
        if (!row.peer) {
            ownSide = OwnerConnects(stack, port, &seconds);
            keltest::writeFile(stop, "");
        }
        EXPECT_EQ(keltest::WaitProgram(peer, keltest::kWaitTimeoutMs), 0) << keltest::readFile(out);
        const std::string said = keltest::readFile(out);
        const size_t after = said.find("connected after ");
        if (row.peer) {
            ASSERT_NE(after, std::string::npos) << said;
            seconds = std::stod(said.substr(after + 16));
        } else {
            ASSERT_GT(ownSide, 0) << "not connected after " << seconds << " s";
            EXPECT_EQ(qvsend(ownSide, "R", 1, 0), 1) << qvgetlasterrornum();
        }
        std::printf("SYN flood, %s: connected after %.3f s\n", what.c_str(), seconds);
        RecordProperty("connect seconds, " + what, std::to_string(seconds));

        const int64_t accepted = qvaccept(listener, nullptr, nullptr);
        ASSERT_GT(accepted, 0) << qvgetlasterrornum();
        char byte = 0;
        EXPECT_EQ(qvrecv(accepted, &byte, 1, 0), 1) << qvgetlasterrornum();
        EXPECT_EQ(byte, 'R');
        EXPECT_EQ(qvclose(accepted), 0);
        if (ownSide > 0) {
            EXPECT_EQ(qvclose(ownSide), 0);
        }
        EXPECT_EQ(qvclose(listener), 0);
        ++port;
    }
    EXPECT_EQ(StackProcessOf(stack), process);
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

}  // namespace
}  // namespace kite2e
