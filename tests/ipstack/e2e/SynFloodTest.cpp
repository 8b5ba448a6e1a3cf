// A SYN flood from the link at a listener: spoofed sources on the peer's
// subnet (their SYN-ACKs go unanswered) at the rate of the flood that once
// kept a real client out, about 700 a second, over IPv4 or IPv6. During the
// flood a client connects to the listener, a Linux peer over the link or
// the stack's owner through the stack itself, with the listener's backlog
// small or at its largest (127): the connect gets through and its
// connection is accepted; the stack keeps its process. Each row prints its
// connect time. A client whose handshake ended while the flood pushed its
// half-open connection out still gets in with its ACK; a spoofed one does
// not with a guessed one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "CraftedTcp.h"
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

// A client at 192.0.2.60 made by hand in the peer namespace: `before`
// runs, then its SYN to `port`, the stack's SYN-ACK, `between`, then its
// ACK with the byte 'R'. Prints "acked" when the stack acknowledges the
// byte, "reset" when it resets the client.
std::string LateAckScript(uint16_t port, const std::string& before, const std::string& between) {
    return CraftedTcpPrelude(port) +
           "arp(1,b'\\xff'*6,b'\\0'*6,me,stack)\n"
           "def spoofed(i): return socket.inet_aton('192.0.2.%d'%(100+i%150))\n" +
           before +
           "mine=1000\n"
           "send(me,40000,mine,0,0x02)\n"
           "fl,iss,ack,_=answer(me,lambda fl,seq,ack,dport: fl&0x12==0x12 and ack==mine+1)\n" +
           between +
           "send(me,40000,mine+1,iss+1,0x18,b'R')\n"
           "fl,seq,ack,_=answer(me,lambda fl,seq,ack,dport: fl&0x04 or (fl&0x10 and ack==mine+2))\n"
           "print('reset' if fl&0x04 else 'acked',flush=True)\n";
}

// SYNs from `count` spoofed sources (their SYN-ACKs go unanswered), `rounds`
// times over, paced as a flood from the link.
std::string SpoofedSyns(int count, int rounds) {
    return "for r in range(" + std::to_string(rounds) + "):\n"
           "    for i in range(" + std::to_string(count) + "):\n"
           "        send(spoofed(i),1024+i,i*7919,0,0x02)\n"
           "        if i%10==9: time.sleep(0.01)\n";
}

// The client at 192.0.2.60 connects from ports 40001 and 40003, and
// between them a spoofed SYN from 192.0.2.70 (whose SYN-ACK it never sees)
// reaches `port`. With the initial sequence numbers of its own two, it
// guesses the spoofed one's and acknowledges each guess with the byte 'X'
// from 192.0.2.70, then ends its handshake on port 40003 with the byte
// 'R'. Prints "acked" when the stack acknowledges that byte.
std::string BlindAckScript(uint16_t port) {
    return CraftedTcpPrelude(port) +
           "arp(1,b'\\xff'*6,b'\\0'*6,me,stack)\n"
           "victim=socket.inet_aton('192.0.2.70')\n"
           "mine=1000\n"
           "def synack(sport):\n"
           "    send(me,sport,mine,0,0x02)\n"
           "    return answer(me,lambda fl,seq,ack,dport: fl&0x12==0x12 and dport==sport and ack==mine+1)[1]\n"
           "first=synack(40001)\n"
           "send(victim,40002,mine,0,0x02)\n"
           "last=synack(40003)\n"
           "guess=first+((last-first)&0xffffffff)//2\n"
           "for g in range(guess-2,guess+3): send(victim,40002,mine+1,g+1,0x18,b'X')\n"
           "send(me,40003,mine+1,last+1,0x18,b'R')\n"
           "fl,seq,ack,_=answer(me,lambda fl,seq,ack,dport: dport==40003 and (fl&0x04 or (fl&0x10 and ack==mine+2)))\n"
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

// The first byte of the next connection `listener` accepts, which is closed
// then; 0 (a failure) when none comes.
char FirstByteAccepted(int64_t listener) {
    if (!ReadableInTime(listener)) {
        ADD_FAILURE() << "no connection to accept";
        return 0;
    }
    const int64_t accepted = qvaccept(listener, nullptr, nullptr);
    if (accepted <= 0) {
        ADD_FAILURE() << "accept failed: " << qvgetlasterrornum();
        return 0;
    }
    char byte = 0;
    EXPECT_TRUE(ReadableInTime(accepted)) << "nothing to receive";
    EXPECT_EQ(qvrecv(accepted, &byte, 1, 0), 1) << qvgetlasterrornum();
    EXPECT_EQ(qvclose(accepted), 0);
    return byte;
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

        EXPECT_EQ(FirstByteAccepted(listener), 'R');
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

// A half-open connection pushed out by a flood (parked) comes back with
// its client's ACK, and with a repeated SYN: the flood's own SYNs, all
// repeated, bring theirs back within the half-open room (one more of them
// gives way for each), so the listener's count of pending connections
// never overflows and the stack lives.
TEST_F(KitStackE2e, AClientWhoseHalfOpenConnectionGaveWayGetsIn) {
    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    const pid_t process = StackProcessOf(stack);
    struct tRow {
        const char* what;
        std::string before;
        std::string between;
    };
    const tRow kRows[] = {
        {"its ACK after 100 SYNs pushed it out", "", SpoofedSyns(100, 1)},
        {"after 400 SYNs, each sent twice", SpoofedSyns(400, 2), ""},
    };
    uint16_t port = kFloodedPort;
    for (const tRow& row : kRows) {
        SCOPED_TRACE(row.what);
        const int64_t listener = qvsocket(stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
        ASSERT_GT(listener, 0);
        const qvsockaddr own = Ipv4("0.0.0.0", port);
        ASSERT_EQ(qvbind(listener, &own, sizeof own), 0) << qvgetlasterrornum();
        ASSERT_EQ(qvlisten(listener, 8), 0) << qvgetlasterrornum();

        const std::string out = Root() + "/late-ack-" + std::to_string(port) + ".out";
        const pid_t peer = StartPeer(LateAckScript(port, row.before, row.between), out);
        EXPECT_EQ(keltest::WaitProgram(peer, keltest::kWaitTimeoutMs * 2), 0) << keltest::readFile(out);
        EXPECT_EQ(keltest::readFile(out), "acked\n");
        ASSERT_EQ(e2etest::StackProcessIfOpen(stack), process) << "the stack process ended";
        EXPECT_EQ(FirstByteAccepted(listener), 'R');
        EXPECT_EQ(qvclose(listener), 0);
        ++port;
    }
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

// A listener of `port`, taking the port again as another's half-open
// connections may still hold it; 0 after a failure.
int64_t ListenAgain(qvIpStackRef_t stack, uint16_t port) {
    const int64_t listener = qvsocket(stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
    const int32_t on = 1;
    const qvsockaddr own = Ipv4("0.0.0.0", port);
    if (listener <= 0 || qvsetsockopt(listener, QV_SOL_SOCKET, QV_SO_REUSEADDR, &on, sizeof on) != 0 ||
        qvbind(listener, &own, sizeof own) != 0 || qvlisten(listener, 8) != 0) {
        ADD_FAILURE() << "no listener of port " << port << ": " << qvgetlasterrornum();
        return 0;
    }
    return listener;
}

// A half-open connection that gave way ends with its listener, as one that
// did not: its client's ACK meets a reset, also when another listener has
// taken the port since, which gets no connection.
TEST_F(KitStackE2e, AHalfOpenConnectionThatGaveWayEndsWithItsListener) {
    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    struct tRow {
        const char* what;
        bool listenedAgain;
    };
    const tRow kRows[] = {{"the port listened on again", true}, {"the port closed", false}};
    uint16_t port = kFloodedPort;
    for (const tRow& row : kRows) {
        SCOPED_TRACE(row.what);
        const int64_t first = ListenAgain(stack, port);
        ASSERT_GT(first, 0);
        const std::string tag = std::to_string(port);
        const std::string out = Root() + "/listener-closed-" + tag + ".out";
        const std::string go = Root() + "/listener-closed-" + tag + ".go";
        // Once the stack answered a later SYN, the flood has pushed the
        // client's half-open connection out.
        const std::string between = SpoofedSyns(100, 1) +
                                    "send(me,40001,mine,0,0x02)\n"
                                    "answer(me,lambda fl,seq,ack,dport: fl&0x12==0x12 and dport==40001)\n"
                                    "print('pushed out',flush=True)\n"
                                    "import os\n"
                                    "while not os.path.exists('" + go + "'): time.sleep(0.01)\n";
        const pid_t peer = StartPeer(LateAckScript(port, "", between), out);
        ASSERT_TRUE(WaitForLine(out, "pushed out")) << keltest::readFile(out);
        EXPECT_EQ(qvclose(first), 0);
        const int64_t second = row.listenedAgain ? ListenAgain(stack, port) : 0;
        keltest::writeFile(go, "");
        EXPECT_EQ(keltest::WaitProgram(peer, keltest::kWaitTimeoutMs * 2), 0) << keltest::readFile(out);
        EXPECT_EQ(keltest::readFile(out), "pushed out\nreset\n");
        if (second > 0) {
            // The ACK is answered: a connection it brought back would wait.
            qvfd_set readable{};
            readable.fd_count = 1;
            readable.fd_array[0] = second;
            const qvtimeval none{0, 0};
            EXPECT_EQ(qvselect(1, &readable, nullptr, nullptr, &none), 0) << "the new listener got a connection";
            EXPECT_EQ(qvclose(second), 0);
        }
        ++port;
    }
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

// The initial sequence number of a connection cannot be told from those of
// the connections next to it: an off-path sender that acknowledges a
// spoofed SYN's SYN-ACK with a guess from them gets no connection.
TEST_F(KitStackE2e, ABlindAckGuessedFromNeighbouringConnectionsGetsNoConnection) {
    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    const uint16_t port = kFloodedPort;
    const int64_t listener = qvsocket(stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
    ASSERT_GT(listener, 0);
    const qvsockaddr own = Ipv4("0.0.0.0", port);
    ASSERT_EQ(qvbind(listener, &own, sizeof own), 0) << qvgetlasterrornum();
    ASSERT_EQ(qvlisten(listener, 8), 0) << qvgetlasterrornum();

    const std::string out = Root() + "/blind-ack.out";
    const pid_t peer = StartPeer(BlindAckScript(port), out);
    EXPECT_EQ(keltest::WaitProgram(peer, keltest::kWaitTimeoutMs * 2), 0) << keltest::readFile(out);
    EXPECT_EQ(keltest::readFile(out), "acked\n");
    // Connections are accepted in the order they were established: the
    // spoofed one would come first.
    EXPECT_EQ(FirstByteAccepted(listener), 'R');
    EXPECT_EQ(qvclose(listener), 0);
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

}  // namespace
}  // namespace kite2e
