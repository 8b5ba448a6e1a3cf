// A SYN flood from the link at a listener: spoofed sources on the peer's
// subnet (their SYN-ACKs go unanswered) at the rate of the flood that once
// kept a real client out, about 700 a second, over IPv4 or IPv6. During the
// flood a client connects to the listener, a Linux peer over the link or
// the stack's owner through the stack itself, with the listener's backlog
// small or at its largest (127): the connect gets through and its
// connection is accepted; the stack keeps its process. Each row prints its
// connect time. A client whose handshake ended while the flood pushed its
// half-open connection out still gets in with its ACK.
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
constexpr char kStackIpv6[] = "2001:db8::2";
// What a connect may take before the client counts as kept out.
constexpr int kConnectBoundSeconds = 20;

// The flood from the peer namespace at `port` of the stack's IPv4 or IPv6
// address: once 1,000 SYNs (the backlog's room many times over) are out it
// prints "flooding"; a peer client then connects itself and prints its
// time, else the flood goes on until the file `stop` exists.
std::string FloodScript(bool ipv6, uint16_t port, bool peerConnects, const std::string& stop) {
    const std::string to = std::to_string(port);
    const std::string stack = ipv6 ? kStackIpv6 : kStackIpv4;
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
           "ipv6=" + (ipv6 ? "True" : "False") + "\n"
           "family=socket.AF_INET6 if ipv6 else socket.AF_INET\n"
           "dst=socket.inet_pton(family,'" + stack + "')\n"
           "def syn(i):\n"
           "    src=socket.inet_pton(family,('2001:db8::%d' if ipv6 else '192.0.2.%d')%(100+i%150))\n"
           "    tcp=struct.pack('!HHIIBBHHH',1024+i," + to + ",(i*7919)&0xffffffff,0,5<<4,0x02,8192,0,0)\n"
           "    pseudo=src+dst+(struct.pack('!IxxxB',20,6) if ipv6 else struct.pack('!BBH',0,6,20))\n"
           "    tcp=tcp[:16]+struct.pack('!H',total(pseudo+tcp))+tcp[18:]\n"
           "    if ipv6:\n"
           "        return mac+own+b'\\x86\\xdd'+struct.pack('!IHBB16s16s',0x60000000,20,6,64,src,dst)+tcp\n"
           "    ip=struct.pack('!BBHHHBBH4s4s',0x45,0,40,i&0xffff,0,64,6,0,src,dst)\n"
           "    ip=ip[:10]+struct.pack('!H',total(ip))+ip[12:]\n"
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
                           "    c=socket.create_connection(('" + stack + "'," + to + "),timeout=" +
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

// A client at 192.0.2.60 made by hand in the peer namespace: its SYN to
// `port`, the stack's SYN-ACK, then SYNs from 100 spoofed sources (their
// half-open connections push the client's out), then its ACK with the byte
// 'R'. Prints "acked" when the stack acknowledges the byte, "reset" when
// it resets the client.
std::string LateAckScript(uint16_t port) {
    const std::string to = std::to_string(port);
    return "import socket,struct,time\n"
           "def total(b):\n"
           "    b+=b'\\0'*(len(b)%2)\n"
           "    s=sum(struct.unpack('!%dH'%(len(b)//2),b))\n"
           "    while s>>16: s=(s&0xffff)+(s>>16)\n"
           "    return (~s)&0xffff\n"
           "mac=bytes.fromhex('" + std::string(kConfiguredMac) + "'.replace(':',''))\n"
           "raw=socket.socket(socket.AF_PACKET,socket.SOCK_RAW,socket.htons(3))\n"
           "raw.bind(('" + kTap + "',0))\n"
           "own=raw.getsockname()[4]\n"
           "me=socket.inet_aton('192.0.2.60')\n"
           "stack=socket.inet_aton('" + kStackIpv4 + "')\n"
           "def send(src,sport,seq,ack,fl,data=b''):\n"
           "    tcp=struct.pack('!HHIIBBHHH',sport," + to + ",seq,ack,5<<4,fl,8192,0,0)+data\n"
           "    tcp=tcp[:16]+struct.pack('!H',total(src+stack+struct.pack('!BBH',0,6,len(tcp))+tcp))+tcp[18:]\n"
           "    ip=struct.pack('!BBHHHBBH4s4s',0x45,0,20+len(tcp),1,0,64,6,0,src,stack)\n"
           "    ip=ip[:10]+struct.pack('!H',total(ip))+ip[12:]\n"
           "    raw.send(mac+own+b'\\x08\\x00'+ip+tcp)\n"
           "def arp(op,dmac,tmac,tip):\n"
           "    raw.send(dmac+own+b'\\x08\\x06'+struct.pack('!HHBBH6s4s6s4s',1,0x800,6,4,op,own,me,tmac,tip))\n"
           "arp(1,b'\\xff'*6,b'\\0'*6,stack)\n"
           // The stack's next TCP segment to the client (its ARP requests
           // for the client answered on the way).
           "def answer(accept):\n"
           "    deadline=time.monotonic()+30\n"
           "    raw.settimeout(1)\n"
           "    while time.monotonic()<deadline:\n"
           "        try: f,a=raw.recvfrom(2048)\n"
           "        except socket.timeout: continue\n"
           "        if a[2]==socket.PACKET_OUTGOING: continue\n"
           "        if f[12:14]==b'\\x08\\x06' and f[20:22]==b'\\0\\x01' and f[38:42]==me:\n"
           "            arp(2,f[22:28],f[22:28],f[28:32])\n"
           "        if f[12:14]!=b'\\x08\\x00' or f[23]!=6 or f[26:30]!=stack or f[30:34]!=me: continue\n"
           "        t=14+(f[14]&15)*4\n"
           "        seq,ack=struct.unpack('!II',f[t+4:t+12])\n"
           "        if accept(f[t+13],seq,ack): return f[t+13],seq,ack\n"
           "    raise SystemExit('no answer')\n"
           "mine=1000\n"
           "send(me,40000,mine,0,0x02)\n"
           "fl,iss,ack=answer(lambda fl,seq,ack: fl&0x12==0x12 and ack==mine+1)\n"
           "for i in range(100): send(socket.inet_aton('192.0.2.%d'%(100+i)),1024+i,i*7919,0,0x02)\n"
           "send(me,40000,mine+1,iss+1,0x18,b'R')\n"
           "fl,seq,ack=answer(lambda fl,seq,ack: fl&0x04 or (fl&0x10 and ack==mine+2))\n"
           "print('reset' if fl&0x04 else 'acked',flush=True)\n";
}

// The owner's connect to the stack's own address through the stack: the
// connected socket (0 when not connected within the bound) and its time.
int64_t OwnerConnects(qvIpStackRef_t stack, bool ipv6, uint16_t port, double* seconds) {
    const int64_t s = qvsocket(stack, ipv6 ? QV_AF_INET6 : QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
    if (s <= 0) return 0;
    const int32_t on = 1;
    qvsetsockopt(s, QV_SOL_SOCKET, QV_SO_NONBLOCK, &on, sizeof on);
    const qvsockaddr to4 = Ipv4(kStackIpv4, port);
    int32_t length6 = 0;
    const Ipv6Address to6 = Ipv6(kStackIpv6, port, &length6);
    const auto begun = std::chrono::steady_clock::now();
    if (ipv6) qvconnect(s, to6.records, length6);
    else qvconnect(s, &to4, sizeof to4);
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

// Whether `s` reads readable within the project's generous wait.
bool ReadableInTime(int64_t s) {
    qvfd_set readable{};
    readable.fd_count = 1;
    readable.fd_array[0] = s;
    const qvtimeval bound{keltest::kWaitTimeout.count(), 0};
    return qvselect(1, &readable, nullptr, nullptr, &bound) == 1;
}

// Accepts the client's connection on `listener`, receives its byte 'R' and
// closes the accepted socket.
void AcceptTheClientsByte(int64_t listener) {
    ASSERT_TRUE(ReadableInTime(listener)) << "no connection to accept";
    const int64_t accepted = qvaccept(listener, nullptr, nullptr);
    ASSERT_GT(accepted, 0) << qvgetlasterrornum();
    ASSERT_TRUE(ReadableInTime(accepted)) << "nothing to receive";
    char byte = 0;
    EXPECT_EQ(qvrecv(accepted, &byte, 1, 0), 1) << qvgetlasterrornum();
    EXPECT_EQ(byte, 'R');
    EXPECT_EQ(qvclose(accepted), 0);
}

TEST_F(KitStackE2e, SynFloodKeepsNoClientOut) {
    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    const pid_t process = StackProcessOf(stack);
    struct tRow {
        const char* client;
        bool ipv6;
        int backlog;
        bool peer;  // a Linux peer over the link, else the stack's owner
    };
    const tRow kRows[] = {
        {"a peer over the link", false, 8, true},  {"the owner through the stack", false, 8, false},
        {"a peer over the link", false, 127, true}, {"the owner through the stack", false, 127, false},
        {"a peer over the link", true, 8, true},   {"the owner through the stack", true, 8, false},
        {"a peer over the link", true, 127, true},  {"the owner through the stack", true, 127, false},
    };
    uint16_t port = kFloodedPort;
    for (const tRow& row : kRows) {
        const std::string what =
            std::string(row.client) + (row.ipv6 ? ", IPv6" : ", IPv4") + ", backlog " + std::to_string(row.backlog);
        SCOPED_TRACE(what);
        const int64_t listener = qvsocket(stack, row.ipv6 ? QV_AF_INET6 : QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
        ASSERT_GT(listener, 0);
        const qvsockaddr own4 = Ipv4("0.0.0.0", port);
        int32_t length6 = 0;
        const Ipv6Address own6 = Ipv6("::", port, &length6);
        ASSERT_EQ(row.ipv6 ? qvbind(listener, own6.records, length6) : qvbind(listener, &own4, sizeof own4), 0)
            << qvgetlasterrornum();
        ASSERT_EQ(qvlisten(listener, row.backlog), 0) << qvgetlasterrornum();

        const std::string tag = std::to_string(port);
        const std::string out = Root() + "/syn-flood-" + tag + ".out";
        const std::string stop = Root() + "/syn-flood-" + tag + ".stop";
        const pid_t peer = StartPeer(FloodScript(row.ipv6, port, row.peer, stop), out);
        ASSERT_TRUE(WaitForLine(out, "flooding")) << keltest::readFile(out);
        int64_t ownSide = 0;
        double seconds = -1;
        if (!row.peer) {
            ownSide = OwnerConnects(stack, row.ipv6, port, &seconds);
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
        std::fflush(stdout);
        RecordProperty("connect seconds, " + what, std::to_string(seconds));

        ASSERT_NO_FATAL_FAILURE(AcceptTheClientsByte(listener));
        std::printf("SYN flood, %s: accepted\n", what.c_str());
        std::fflush(stdout);
        if (ownSide > 0) {
            EXPECT_EQ(qvclose(ownSide), 0);
        }
        EXPECT_EQ(qvclose(listener), 0);
        ++port;
    }
    EXPECT_EQ(StackProcessOf(stack), process);
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

TEST_F(KitStackE2e, AClientWhoseHalfOpenConnectionGaveWayGetsInWithItsAck) {
    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    const uint16_t port = kFloodedPort;
    const int64_t listener = qvsocket(stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
    ASSERT_GT(listener, 0);
    const qvsockaddr own = Ipv4("0.0.0.0", port);
    ASSERT_EQ(qvbind(listener, &own, sizeof own), 0) << qvgetlasterrornum();
    ASSERT_EQ(qvlisten(listener, 8), 0) << qvgetlasterrornum();

    const std::string out = Root() + "/late-ack.out";
    const pid_t peer = StartPeer(LateAckScript(port), out);
    EXPECT_EQ(keltest::WaitProgram(peer, keltest::kWaitTimeoutMs * 2), 0) << keltest::readFile(out);
    EXPECT_EQ(keltest::readFile(out), "acked\n");
    ASSERT_NO_FATAL_FAILURE(AcceptTheClientsByte(listener));
    EXPECT_EQ(qvclose(listener), 0);
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

}  // namespace
}  // namespace kite2e
