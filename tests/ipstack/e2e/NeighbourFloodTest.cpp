// A flood of spoofed neighbours from the link while the stack talks to a
// real one: ARP requests, or neighbour solicitations, for the stack's
// address from 3,000 sources (more than a neighbour table holds), for
// longer than an entry's minimum age, while a Linux peer's datagrams are
// echoed by a program on the stack every 20 ms (the peer spoke first, so
// the stack's entry for it is the one its request made). Every echo
// arrives, and the stack never asks for the peer's address anew (a
// broadcast ARP request, a multicast solicitation): the peer's entry in
// use stays.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "KitStackFixture.h"
#include "kelvrnipstack.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

namespace kite2e {
namespace {

constexpr uint16_t kEchoPort = 7340;
constexpr char kEchoStackIpv6[] = "2001:db8::2";

// The peer: greets the echo until it answers (either side may have asked
// for the other's address by then), then floods from a second socket while
// it sends a numbered datagram every 20 ms; a third socket, opened after the
// greeting, counts the stack's requests for the peer's address. Prints
// "sent <n> echoed <n> asked <n>", after an "end" that stops the echo.
// A newcomer peer floods from 300 senders, each repeating itself, for 6 s
// before its greeting, and prints "greeted after <s>" once answered.
std::string NeighbourPeerScript(bool ipv6, bool newcomer = false) {
    const std::string stack = ipv6 ? kEchoStackIpv6 : kStackIpv4;
    const std::string peer = ipv6 ? kPeerIpv6 : kPeerIpv4;
    return "import select,socket,struct,threading,time\n"
           "def total(b):\n"
           "    s=sum(struct.unpack('!%dH'%(len(b)//2),b))\n"
           "    while s>>16: s=(s&0xffff)+(s>>16)\n"
           "    return (~s)&0xffff\n"
           "ipv6=" + std::string(ipv6 ? "True" : "False") + "\n"
           "newcomer=" + std::string(newcomer ? "True" : "False") + "\n"
           "family=socket.AF_INET6 if ipv6 else socket.AF_INET\n"
           "mac=bytes.fromhex('" + std::string(kConfiguredMac) + "'.replace(':',''))\n"
           "S=socket.inet_pton(family,'" + stack + "')\n"
           "P=socket.inet_pton(family,'" + peer + "')\n"
           "def spoofed(i):\n"
           "    own=bytes([2,0xf1,0,0,i>>8,i&255])\n"
           "    if not ipv6:\n"
           "        src=bytes([10,1,i>>8,i&255])\n"
           "        return b'\\xff'*6+own+b'\\x08\\x06'+struct.pack('!HHBBH',1,0x0800,6,4,1)+own+src+bytes(6)+S\n"
           "    src=socket.inet_pton(family,'2001:db8::1:%x'%i)\n"
           "    ns=struct.pack('!BBHI',135,0,0,0)+S+bytes([1,1])+own\n"
           "    ns=ns[:2]+struct.pack('!H',total(src+S+struct.pack('!IxxxB',len(ns),58)+ns))+ns[4:]\n"
           "    return mac+own+b'\\x86\\xdd'+struct.pack('!IHBB',0x60000000,len(ns),58,255)+src+S+ns\n"
           "def asks(f):\n"
           "    if f[6:12]!=mac: return False\n"
           "    if not ipv6: return f[12:14]==b'\\x08\\x06' and f[20:22]==b'\\x00\\x01' and f[38:42]==P\n"
           "    return f[12:14]==b'\\x86\\xdd' and f[20]==58 and f[54]==135 and f[62:78]==P and f[0:3]==b'\\x33\\x33\\xff'\n"
           "frames=[spoofed(i) for i in range(300 if newcomer else 3000)]\n"
           "tx=socket.socket(socket.AF_PACKET,socket.SOCK_RAW)\n"
           "tx.bind(('" + std::string(kTap) + "',0))\n"
           "asked=[0]\n"
           "done=threading.Event()\n"
           "def watch():\n"
           "    while not done.is_set():\n"
           "        try: f=rx.recv(2000)\n"
           "        except socket.timeout: continue\n"
           "        if asks(f): asked[0]+=1\n"
           "def flood():\n"
           "    i=0\n"
           "    while not done.is_set():\n"
           "        tx.send(frames[i%len(frames)])\n"
           "        i+=1\n"
           "        if i%150==0: time.sleep(0.1)\n"
           "if newcomer:\n"
           "    threading.Thread(target=flood).start()\n"
           "    time.sleep(6)\n"
           "greeting=time.monotonic()\n"
           "u=socket.socket(family,socket.SOCK_DGRAM)\n"
           "u.bind(('',5000))\n"
           "u.settimeout(0.5)\n"
           "for k in range(120):\n"
           "    u.sendto(b'hello',('" + stack + "'," + std::to_string(kEchoPort) + "))\n"
           "    try:\n"
           "        u.recvfrom(16)\n"
           "        break\n"
           "    except socket.timeout: pass\n"
           "else:\n"
           "    done.set()\n"
           "    raise SystemExit('the echo never answered')\n"
           "if newcomer:\n"
           "    print('greeted after %.1f s'%(time.monotonic()-greeting),flush=True)\n"
           "    done.set()\n"
           "    u.sendto(b'end',('" + stack + "'," + std::to_string(kEchoPort) + "))\n"
           "    raise SystemExit(0)\n"
           "rx=socket.socket(socket.AF_PACKET,socket.SOCK_RAW,socket.htons(3))\n"
           "rx.bind(('" + std::string(kTap) + "',0))\n"
           "rx.settimeout(0.2)\n"
           "threads=[threading.Thread(target=watch),threading.Thread(target=flood)]\n"
           "for t in threads: t.start()\n"
           "echoed=set()\n"
           "def collect(until):\n"
           "    while select.select([u],[],[],max(0,until-time.monotonic()))[0]:\n"
           "        d=u.recv(64)\n"
           "        if d.isdigit(): echoed.add(int(d))\n"
           "sent=0\n"
           "begun=time.monotonic()\n"
           "while time.monotonic()-begun<8:\n"
           "    u.sendto(b'%d'%sent,('" + stack + "'," + std::to_string(kEchoPort) + "))\n"
           "    sent+=1\n"
           "    collect(time.monotonic()+0.02)\n"
           "done.set()\n"
           "for t in threads: t.join()\n"
           "end=time.monotonic()+5\n"
           "while len(echoed)<sent and time.monotonic()<end: collect(time.monotonic()+0.1)\n"
           "u.sendto(b'end',('" + stack + "'," + std::to_string(kEchoPort) + "))\n"
           "print('sent %d echoed %d asked %d'%(sent,len(echoed),asked[0]),flush=True)\n";
}

// Echoes every datagram on `s` until an "end" (or a minute without one).
void EchoUntilEnd(int64_t s) {
    char buffer[64];
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < until) {
        qvfd_set readable{};
        readable.fd_count = 1;
        readable.fd_array[0] = s;
        const qvtimeval second{1, 0};
        if (qvselect(1, &readable, nullptr, nullptr, &second) != 1) continue;
        qvsockaddr from[2] = {};
        int32_t length = sizeof from;
        const int32_t n = qvrecvfrom(s, buffer, sizeof buffer, 0, from, &length);
        if (n < 0) return;
        if (std::string(buffer, size_t(n)) == "end") return;
        qvsendto(s, buffer, n, 0, from, length);
    }
}

TEST_F(KitStackE2e, NeighbourFloodKeepsTheNeighbourInUse) {
    for (const bool ipv6 : {false, true}) {
        const char* what = ipv6 ? "neighbour solicitations" : "ARP requests";
        SCOPED_TRACE(what);
        const qvIpStackRef_t stack = CreateReadyStack();
        ASSERT_GT(stack, 0);
        const pid_t process = StackProcessOf(stack);
        const int64_t udp = qvsocket(stack, ipv6 ? QV_AF_INET6 : QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
        ASSERT_GT(udp, 0);
        const qvsockaddr own4 = Ipv4("0.0.0.0", kEchoPort);
        int32_t length6 = 0;
        const Ipv6Address own6 = Ipv6("::", kEchoPort, &length6);
        ASSERT_EQ(ipv6 ? qvbind(udp, own6.records, length6) : qvbind(udp, &own4, sizeof own4), 0)
            << qvgetlasterrornum();
        // The peer asks for the stack's address first, as a peer that
        // starts the talk does: its request or solicitation makes the
        // stack's entry for it.
        RunTool(Peer().In({IpTool(), "neigh", "flush", "dev", kTap}));
        std::thread echo(EchoUntilEnd, udp);
        const std::string out = Root() + "/neighbour-flood-" + (ipv6 ? "nd" : "arp") + ".out";
        const pid_t peer = StartPeer(NeighbourPeerScript(ipv6), out);
        EXPECT_EQ(keltest::WaitProgram(peer, keltest::kWaitTimeoutMs), 0) << keltest::readFile(out);
        echo.join();
        const std::string said = keltest::readFile(out);
        unsigned sent = 0, echoed = 0, asked = 0;
        ASSERT_EQ(std::sscanf(said.c_str(), "sent %u echoed %u asked %u", &sent, &echoed, &asked), 3) << said;
        std::printf("%s: %s", what, said.c_str());
        EXPECT_GT(sent, 100u);
        EXPECT_EQ(echoed, sent) << "datagrams to the neighbour lost";
        EXPECT_EQ(asked, 0u) << "the neighbour's address asked for anew";
        EXPECT_EQ(StackProcessOf(stack), process);
        EXPECT_EQ(qvclose(udp), 0);
        EXPECT_EQ(qvIpStackClear(stack), 0);
    }
}

// A sender that repeats its unchanged request keeps its entry no longer
// than one that spoke once: with the table full of them, a new neighbour
// that greets the stack is answered.
TEST_F(KitStackE2e, ANewNeighbourIsAnsweredWhileSendersRepeatThemselves) {
    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    const int64_t udp = qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
    ASSERT_GT(udp, 0);
    const qvsockaddr own = Ipv4("0.0.0.0", kEchoPort);
    ASSERT_EQ(qvbind(udp, &own, sizeof own), 0) << qvgetlasterrornum();
    RunTool(Peer().In({IpTool(), "neigh", "flush", "dev", kTap}));
    std::thread echo(EchoUntilEnd, udp);
    const std::string out = Root() + "/neighbour-newcomer.out";
    const pid_t peer = StartPeer(NeighbourPeerScript(false, true), out);
    EXPECT_EQ(keltest::WaitProgram(peer, keltest::kWaitTimeoutMs), 0) << keltest::readFile(out);
    echo.join();
    std::printf("%s", keltest::readFile(out).c_str());
    EXPECT_NE(keltest::readFile(out).find("greeted after"), std::string::npos);
    EXPECT_EQ(qvclose(udp), 0);
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

}  // namespace
}  // namespace kite2e
