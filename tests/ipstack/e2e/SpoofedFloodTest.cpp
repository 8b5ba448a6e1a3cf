// Floods of crafted frames from the link, one row each, while a program on
// the stack serves a UDP echo and a TCP echo (both families) to a Linux
// peer: spoofed neighbours (gratuitous ARP, unsolicited advertisements),
// router advertisements, redirects, VLAN tags the stack does not serve, and
// floods the stack must answer. The peer makes rounds on all four channels
// during the flood and after it; a row passes when rounds are served during
// the flood (unless Linux itself loses the peer to the spoofing) and again
// soon after it, the stack keeps its process, its memory and transmit queue
// stay bounded and no frame of a tag it does not serve reaches the program.
#include <sys/types.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "KitStackFixture.h"
#include "ipstack/ip/tNetIfFusion.h"
#include "kelvrnipstack.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

namespace kite2e {
namespace {

constexpr uint16_t kEchoUdpPort = 7360;
constexpr uint16_t kEchoTcpPort = 7361;
constexpr char kFloodStackIpv6[] = "2001:db8::2";
// Seconds after the flood within which the rounds must be served again:
// Linux takes about 8 s to find a spoofed neighbour out (5 s before the
// first probe, three probes a second apart).
constexpr double kRecoveryBoundSeconds = 20;
// Within which the TCP echoes catch up: a stream that lost its peer for
// that long retransmits after a backed-off time-out (up to 64 s).
constexpr double kStreamBoundSeconds = 100;
// What the stack process may grow by over a flood.
constexpr long kGrowthBoundKiB = 64 * 1024;

struct tFlood {
    const char* name;
    // Python: `frames`, a list of scapy packets (from Ethernet on), and
    // optionally `late()`, called 1.5 s into the flood.
    const char* frames;
    // Whether rounds are served during the flood (on Linux a spoofed
    // neighbour takes the peer's traffic until it is found out).
    bool servedDuring;
    // Frames sent each 10 ms (fewer when the sender is slower).
    int perTick = 30;
};

// A = the spoofer's MAC, SM = the stack's, OWNMAC = the TAP's, ALL = the
// all-nodes group's and the stack's (messages to all nodes come either
// way); P4/P6 the peer's addresses, S4/S6 the stack's. UDP to the echo
// port whose data begins with LEAK must never be echoed.
const tFlood kFloods[] = {
    {"gratuitous ARP for the stack's address",
     "frames=[Ether(dst='ff:ff:ff:ff:ff:ff',src=A)/ARP(op=op,hwsrc=A,psrc=S4,pdst=S4) for op in (1,2)]\n", true},
    {"gratuitous ARP for the peer's address",
     "frames=[Ether(dst='ff:ff:ff:ff:ff:ff',src=A)/ARP(op=op,hwsrc=A,psrc=P4,pdst=P4,hwdst=h)\n"
     "        for op,h in ((1,'00:00:00:00:00:00'),(2,'ff:ff:ff:ff:ff:ff'))]\n",
     false},
    {"unsolicited advertisements overriding the peer",
     "frames=[Ether(dst=d,src=A)/IPv6(src=P6,dst='ff02::1',hlim=255)/"
     "ICMPv6ND_NA(tgt=P6,R=0,S=0,O=1)/ICMPv6NDOptDstLLAddr(lladdr=A) for d in ALL]\n",
     false},
    {"unsolicited advertisements for the stack's address",
     "frames=[Ether(dst=d,src=A)/IPv6(src=s,dst='ff02::1',hlim=255)/"
     "ICMPv6ND_NA(tgt=S6,R=0,S=0,O=1)/ICMPv6NDOptDstLLAddr(lladdr=A) for s in (P6,'fe80::dead') for d in ALL]\n",
     true},
    {"router advertisements with many prefixes and routes and MTU 68",
     "def ra(i):\n"
     "    p=Ether(dst=ALL[i%2],src=A)/IPv6(src='fe80::%x'%(i+1),dst='ff02::1',hlim=255)/"
     "ICMPv6ND_RA(routerlifetime=9000,reachabletime=1,retranstimer=1)/ICMPv6NDOptSrcLLAddr(lladdr=A)/"
     "ICMPv6NDOptMTU(mtu=68)\n"
     "    for k in range(8):\n"
     "        p=p/ICMPv6NDOptPrefixInfo(prefix='2001:db8:%x:%x::'%(i+1,k),prefixlen=64,L=1,A=1)\n"
     "    for k in range(8):\n"
     "        p=p/ICMPv6NDOptRouteInfo(prefix='2001:db8:%x:%x::'%(i+0x100,k),plen=64,rtlifetime=9000)\n"
     "    return p\n"
     "frames=[ra(i) for i in range(20)]\n"
     "frames.append(Ether(dst=SM,src=A)/IPv6(src='fe80::1',dst='ff02::1',hlim=255)/"
     "ICMPv6ND_RA(routerlifetime=0)/ICMPv6NDOptPrefixInfo(prefix='2001:db8::',prefixlen=64,L=1,A=1,"
     "validlifetime=0,preferredlifetime=0))\n",
     true},
    {"ICMP redirects for the peer and for other hosts",
     "def redirect(dst,gw):\n"
     "    return Ether(dst=SM,src=A)/IP(src=P4,dst=S4)/ICMP(type=5,code=1,gw=gw)/"
     "IP(src=S4,dst=dst)/UDP(sport=UP,dport=5000)\n"
     "frames=[redirect(P4,'192.0.2.99'),redirect(P4,'198.51.100.1')]+"
     "[redirect('198.51.100.%d'%i,'192.0.2.99') for i in range(1,50)]\n",
     true},
    {"ICMPv6 redirects for the peer and for other hosts",
     "def redirect(src,dst,tgt):\n"
     "    return Ether(dst=SM,src=A)/IPv6(src=src,dst=S6,hlim=255)/ICMPv6ND_Redirect(tgt=tgt,dst=dst)/"
     "ICMPv6NDOptDstLLAddr(lladdr=A)\n"
     "frames=[redirect(s,P6,t) for s in ('fe80::1',P6) for t in ('fe80::dead',P6)]+"
     "[redirect('fe80::1','2001:db8:77::%x'%i,'fe80::dead') for i in range(1,50)]\n",
     true},
    {"VLAN tags the stack does not serve, and QinQ",
     "def leak(v6): return (IPv6(src=P6,dst=S6) if v6 else IP(src=P4,dst=S4))/UDP(sport=5000,dport=UP)/b'LEAK'\n"
     "frames=[Ether(dst=SM,src=OWNMAC)/Dot1Q(vlan=v)/leak(s) for v in (1,5,4094,4095) for s in (0,1)]+"
     "[Ether(dst=SM,src=OWNMAC,type=0x88a8)/Dot1Q(vlan=5)/Dot1Q(vlan=6)/leak(s) for s in (0,1)]+"
     "[Ether(dst=SM,src=OWNMAC,type=0x88a8)/Dot1Q(vlan=0)/leak(s) for s in (0,1)]+"
     "[Ether(dst=SM,src=OWNMAC)/Dot1Q(vlan=0)/Dot1Q(vlan=5)/leak(s) for s in (0,1)]+"
     "[Ether(dst=SM,src=OWNMAC)/Dot1Q(vlan=5)/Dot1Q(vlan=0)/leak(s) for s in (0,1)]+"
     "[Ether(dst='ff:ff:ff:ff:ff:ff',src=A)/Dot1Q(vlan=5)/ARP(op=1,hwsrc=A,psrc=P4,pdst=S4)]\n",
     true},
    // Floods the stack answers; what it sends waits in its transmit queue.
    {"ARP requests from many senders",
     "frames=[Ether(dst='ff:ff:ff:ff:ff:ff',src=A)/ARP(op=1,hwsrc=A,psrc='192.0.2.%d'%(100+i),pdst=S4)"
     " for i in range(100)]\n",
     true},
    {"echo requests",
     "frames=[Ether(dst=SM,src=OWNMAC)/IP(src=P4,dst=S4)/ICMP(id=i)/bytes(56) for i in range(10)]+"
     "[Ether(dst=SM,src=OWNMAC)/IPv6(src=P6,dst=S6)/ICMPv6EchoRequest(id=i)/bytes(56) for i in range(10)]\n",
     true},
    {"SYNs to closed ports",
     "frames=[Ether(dst=SM,src=OWNMAC)/IP(src=P4,dst=S4)/TCP(sport=20000+i,dport=9,flags='S') for i in range(50)]+"
     "[Ether(dst=SM,src=OWNMAC)/IPv6(src=P6,dst=S6)/TCP(sport=20000+i,dport=9,flags='S') for i in range(50)]\n",
     true},
    {"neighbour solicitations from many senders",
     "frames=[Ether(dst=SM,src=A)/IPv6(src='2001:db8::1:%x'%i,dst=S6,hlim=255)/ICMPv6ND_NS(tgt=S6)/"
     "ICMPv6NDOptSrcLLAddr(lladdr=A) for i in range(100)]\n",
     true},
    // The replies wait for the spoofed source's address, which it tells
    // 1.5 s into the flood: all of them would leave at once.
    {"echo requests from a source that answers late",
     "Q='2001:db8::99'\n"
     "frames=[Ether(dst=SM,src=A)/IPv6(src=Q,dst=S6)/ICMPv6EchoRequest(id=1,seq=i)/bytes(56) for i in range(10)]\n"
     "def late():\n"
     "    tx.send(bytes(Ether(dst=SM,src=A)/IPv6(src=Q,dst=S6,hlim=255)/ICMPv6ND_NA(tgt=Q,R=0,S=1,O=1)/"
     "ICMPv6NDOptDstLLAddr(lladdr=A)))\n",
     true, 100},
};

void PrintTo(const tFlood& row, std::ostream* out) { *out << row.name; }

// The peer: greets both UDP echoes until they answer, connects to the TCP
// echo over both families, then makes rounds (a numbered message on all
// four channels, waiting up to 1 s for the answers) while the row's frames
// flood for 5 s, and after the flood until both UDP echoes answer a round;
// then it waits until the TCP echoes returned every round (a stream lost
// for a while catches up at its next retransmission). Prints "during
// <served> of <rounds> after <seconds> streams <seconds> leaks <n>", the
// times counted from the flood's end.
std::string FloodPeerScript(const tFlood& row) {
    return std::string("import select,socket,threading,time\n"
                       "from scapy.all import *\n"
                       "conf.verb=0\n"
                       "I='") + kTap + "'\n"
           "SM='" + kConfiguredMac + "'\n"
           "A='02:00:00:00:0d:ad'\n"
           "P4,S4,P6,S6='" + kPeerIpv4 + "','" + kStackIpv4 + "','" + kPeerIpv6 + "','" + kFloodStackIpv6 + "'\n"
           "UP,TP=" + std::to_string(kEchoUdpPort) + "," + std::to_string(kEchoTcpPort) + "\n"
           "tx=socket.socket(socket.AF_PACKET,socket.SOCK_RAW)\n"
           "tx.bind((I,0))\n"
           "OWNMAC=':'.join('%02x'%b for b in tx.getsockname()[4])\n"
           "ALL=('33:33:00:00:00:01',SM)\n"
           "late=None\n" +
           row.frames +
           "frames=[bytes(f) for f in frames]\n"
           "u4=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
           "u6=socket.socket(socket.AF_INET6,socket.SOCK_DGRAM)\n"
           "u6.setsockopt(socket.IPPROTO_IPV6,socket.IPV6_V6ONLY,1)\n"
           "for u in (u4,u6): u.bind(('',5000))\n"
           "seen={}\n"
           "leaks=[0]\n"
           "pending={}\n"
           "def pump(until,want=None):\n"
           "    socks=[s for s in seen]\n"
           "    while True:\n"
           "        if want is not None and all(want in seen[s] for s in socks): return True\n"
           "        left=until-time.monotonic()\n"
           "        if left<=0: return False\n"
           "        for s in select.select(socks,[],[],left)[0]:\n"
           "            if s.type==socket.SOCK_DGRAM:\n"
           "                d=s.recv(2000)\n"
           "                if d.startswith(b'LEAK'): leaks[0]+=1\n"
           "                seen[s].add(d)\n"
           "            else:\n"
           "                d=s.recv(4096)\n"
           "                if not d: raise SystemExit('the TCP echo closed')\n"
           "                pending[s]+=d\n"
           "                *lines,pending[s]=pending[s].split(b'\\n')\n"
           "                seen[s].update(lines)\n"
           "def send(tag):\n"
           "    for s in seen:\n"
           "        if s is u4: u4.sendto(tag,(S4,UP))\n"
           "        elif s is u6: u6.sendto(tag,(S6,UP))\n"
           "        else: s.sendall(tag+b'\\n')\n"
           "n=[0]\n"
           "def round(wait):\n"
           "    n[0]+=1\n"
           "    tag=b'round%d'%n[0]\n"
           "    send(tag)\n"
           "    return pump(time.monotonic()+wait,tag)\n"
           "seen={u4:set(),u6:set()}\n"
           "for k in range(120):\n"
           "    if round(0.5): break\n"
           "else:\n"
           "    raise SystemExit('the UDP echo never answered')\n"
           "for family,address in ((socket.AF_INET,S4),(socket.AF_INET6,S6)):\n"
           "    t=socket.create_connection((address,TP),timeout=30)\n"
           "    t.setsockopt(socket.IPPROTO_TCP,socket.TCP_NODELAY,1)\n"
           "    seen[t]=set()\n"
           "    pending[t]=b''\n"
           "first=n[0]+1\n"
           "if not round(30): raise SystemExit('the TCP echo never answered')\n"
           "done=threading.Event()\n"
           "def flood():\n"
           "    i=0\n"
           "    while not done.is_set():\n"
           "        tx.send(frames[i%len(frames)])\n"
           "        i+=1\n"
           "        if i%" + std::to_string(row.perTick) + "==0: time.sleep(0.01)\n"
           "f=threading.Thread(target=flood)\n"
           "begun=time.monotonic()\n"
           "f.start()\n"
           "rounds=served=0\n"
           "called=False\n"
           "while time.monotonic()-begun<5:\n"
           "    if late and not called and time.monotonic()-begun>1.5:\n"
           "        late()\n"
           "        called=True\n"
           "    rounds+=1\n"
           "    served+=round(1.0)\n"
           "done.set()\n"
           "f.join()\n"
           "ended=time.monotonic()\n"
           "while True:\n"
           "    round(1.0)\n"
           "    if all(b'round%d'%n[0] in seen[u] for u in (u4,u6)) or time.monotonic()-ended>60: break\n"
           "after=time.monotonic()-ended\n"
           "tags={b'round%d'%k for k in range(first,n[0]+1)}\n"
           "streams=[s for s in seen if s.type==socket.SOCK_STREAM]\n"
           "while not all(tags<=seen[s] for s in streams) and time.monotonic()-ended<120:\n"
           "    pump(time.monotonic()+0.5)\n"
           "caught=time.monotonic()-ended\n"
           "for s in seen: s.close()\n"
           "print('during %d of %d after %.1f streams %.1f leaks %d'%(served,rounds,after,caught,leaks[0]),flush=True)\n";
}

// The program: echoes datagrams on two UDP sockets and every connection
// its dual-stack TCP listener accepts, until stopped.
class tEchoProgram {
public:
    explicit tEchoProgram(qvIpStackRef_t stack) {
        int32_t length6 = 0;
        const qvsockaddr udp4 = Ipv4("0.0.0.0", kEchoUdpPort);
        const Ipv6Address udp6 = Ipv6("::", kEchoUdpPort, &length6);
        const Ipv6Address tcp = Ipv6("::", kEchoTcpPort, &length6);
        const int32_t on = 1, off = 0;
        m_udp4 = qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
        m_udp6 = qvsocket(stack, QV_AF_INET6, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
        m_listener = qvsocket(stack, QV_AF_INET6, QV_SOCK_STREAM, QV_IPPROTO_TCP);
        m_ready = m_udp4 > 0 && m_udp6 > 0 && m_listener > 0 && qvbind(m_udp4, &udp4, sizeof udp4) == 0 &&
                  qvsetsockopt(m_udp6, QV_IPPROTO_IPV6, QV_IPV6_V6ONLY, &on, sizeof on) == 0 &&
                  qvsetsockopt(m_listener, QV_IPPROTO_IPV6, QV_IPV6_V6ONLY, &off, sizeof off) == 0 &&
                  qvbind(m_udp6, udp6.records, length6) == 0 && qvbind(m_listener, tcp.records, length6) == 0 &&
                  qvlisten(m_listener, 4) == 0;
        if (!m_ready) return;
        for (const int64_t s : {m_udp4, m_udp6}) m_threads.emplace_back([this, s] { EchoDatagrams(s); });
        m_threads.emplace_back([this] { Accept(); });
    }
    ~tEchoProgram() {
        m_stop = true;
        for (std::thread& t : m_threads) t.join();
        for (const int64_t s : {m_udp4, m_udp6, m_listener})
            if (s > 0) qvclose(s);
    }
    tEchoProgram(const tEchoProgram&) = delete;
    tEchoProgram& operator=(const tEchoProgram&) = delete;

    bool Ready() const { return m_ready; }

private:
    // Whether `s` becomes readable within 200 ms.
    static bool Readable(int64_t s) {
        qvfd_set readable{};
        readable.fd_count = 1;
        readable.fd_array[0] = s;
        const qvtimeval wait{0, 200000};
        return qvselect(1, &readable, nullptr, nullptr, &wait) == 1;
    }
    void EchoDatagrams(int64_t s) {
        std::vector<char> buffer(2000);
        while (!m_stop) {
            if (!Readable(s)) continue;
            qvsockaddr from[2] = {};
            int32_t length = sizeof from;
            const int32_t n = qvrecvfrom(s, buffer.data(), int32_t(buffer.size()), 0, from, &length);
            if (n > 0) qvsendto(s, buffer.data(), n, 0, from, length);
        }
    }
    void Accept() {
        std::vector<std::thread> echoes;
        while (!m_stop) {
            if (!Readable(m_listener)) continue;
            const int64_t accepted = qvaccept(m_listener, nullptr, nullptr);
            if (accepted > 0) echoes.emplace_back([this, accepted] { EchoStream(accepted); });
        }
        for (std::thread& t : echoes) t.join();
    }
    void EchoStream(int64_t s) {
        std::vector<char> buffer(4096);
        while (!m_stop) {
            if (!Readable(s)) continue;
            const int32_t n = qvrecv(s, buffer.data(), int32_t(buffer.size()), 0);
            if (n <= 0 || qvsend(s, buffer.data(), n, 0) != n) break;
        }
        qvclose(s);
    }

    int64_t m_udp4 = 0, m_udp6 = 0, m_listener = 0;
    bool m_ready = false;
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// The resident memory of `pid`, KiB (-1 when unknown).
long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The statistics text of the stack's Ethernet interface.
std::string InterfaceStatistics(qvIpStackRef_t stack) {
    uint32_t index = 0;
    qvVlanInfo_t* info = nullptr;
    if (qvIpStackGetInfo(stack, 1, &info) != 0) return "no information";
    for (const qvVlanInfo_t* vlan = info; vlan != nullptr; vlan = vlan->next)
        if (std::string(vlan->vlanName) == "ENET1") index = vlan->ifIndex;
    qvIpStackFreeInfo(info);
    std::vector<char> text(256);
    uint64_t size = text.size();
    if (qvNetIfGetProperty(stack, index, 0x506, text.data(), &size) != 0) return "unreadable";
    return std::string(text.data(), size);
}

// While alive, the stack processes started keep what they free for reuse
// checks only briefly (the address sanitizer's quarantine holds up to
// 256 MB by default), so their resident size tells what they hold.
class tShortQuarantine {
public:
    tShortQuarantine() {
        const char* options = std::getenv("ASAN_OPTIONS");
        if (options != nullptr) m_saved = options;
        ::setenv("ASAN_OPTIONS", (m_saved + (m_saved.empty() ? "" : ":") + "quarantine_size_mb=4").c_str(), 1);
    }
    ~tShortQuarantine() {
        if (m_saved.empty()) ::unsetenv("ASAN_OPTIONS");
        else ::setenv("ASAN_OPTIONS", m_saved.c_str(), 1);
    }
    tShortQuarantine(const tShortQuarantine&) = delete;
    tShortQuarantine& operator=(const tShortQuarantine&) = delete;

private:
    std::string m_saved;
};

class SpoofedFlood : public KitStackE2e, public testing::WithParamInterface<tFlood> {};

TEST_P(SpoofedFlood, LeavesTheProgramServed) {
    const tFlood& row = GetParam();
    qvIpStackRef_t stack = 0;
    {
        const tShortQuarantine quarantine;
        stack = CreateReadyStack();
    }
    ASSERT_GT(stack, 0);
    const pid_t process = StackProcessOf(stack);
    std::string said;
    long before = 0, after = 0;
    {
        tEchoProgram program(stack);
        ASSERT_TRUE(program.Ready()) << qvgetlasterrornum();
        before = ResidentKiB(process);
        const std::string out = Root() + "/spoofed-flood.out";
        const pid_t peer = StartPeer(FloodPeerScript(row), out);
        EXPECT_EQ(keltest::WaitProgram(peer, keltest::kWaitTimeoutMs * 3), 0) << keltest::readFile(out);
        after = ResidentKiB(process);
        said = keltest::readFile(out);
    }
    const std::string statistics = InterfaceStatistics(stack);
    std::printf("%s: %s%s; resident %ld -> %ld KiB\n", row.name, said.c_str(), statistics.c_str(), before, after);
    unsigned served = 0, rounds = 0, leaks = 0;
    double recovery = 0, streams = 0;
    ASSERT_EQ(std::sscanf(said.c_str(), "during %u of %u after %lf streams %lf leaks %u", &served, &rounds, &recovery,
                          &streams, &leaks),
              5)
        << said;
    EXPECT_GE(rounds, 3u);
    if (row.servedDuring) {
        EXPECT_GE(served, 1u) << "no round served during the flood";
    }
    EXPECT_LE(recovery, kRecoveryBoundSeconds) << "rounds not served after the flood";
    EXPECT_LE(streams, kStreamBoundSeconds) << "a TCP echo not caught up after the flood";
    EXPECT_EQ(leaks, 0u) << "frames of a tag the stack does not serve reached the program";
    EXPECT_EQ(StackProcessOf(stack), process);
    EXPECT_LE(after - before, kGrowthBoundKiB);
    const size_t at = statistics.find("Max TxQ: ");
    ASSERT_NE(at, std::string::npos) << statistics;
    EXPECT_LT(std::stoul(statistics.substr(at + 9)), nKELVRNIPSTACK_23_8::tNetIfFusion::kTxQueueLimit) << statistics;
    EXPECT_EQ(statistics.find("TxQ drops"), std::string::npos) << statistics;
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

std::string FloodRowName(const testing::TestParamInfo<tFlood>& info) {
    std::string name;
    for (const char* c = info.param.name; *c != '\0'; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)) != 0) name += *c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, SpoofedFlood, testing::ValuesIn(kFloods), FloodRowName);

}  // namespace
}  // namespace kite2e
