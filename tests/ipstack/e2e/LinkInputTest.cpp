// Frames crafted on the Linux side of the TAP (scapy) at a UDP socket of the
// real stack process: nested and overlapping fragments, options past their
// header, fragments of two protocols, UDP length fields that disagree with
// the data. What arrives is what Linux delivers of the same frames (found
// with the same frames sent to a Linux socket); the stack keeps its
// process, and a second program on it is served after them.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "KitStackFixture.h"
#include "ipstack/e2e/BlockedCallPorts.h"
#include "kelvrnipstack.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

namespace kite2e {
namespace {

constexpr uint16_t kPort4 = 7300;
constexpr uint16_t kPort6 = 7301;

const std::string kBlockedCallProgram = std::string(KEL_BINARY_DIR) + "/bin/blocked-call-program";

// What the peer scripts share: the stack's link and addresses, frame
// helpers, and a greeting that waits until the stack answers on both
// families (ARP and neighbour discovery done).
std::string Prelude() {
    return std::string(
               "import socket\n"
               "from scapy.all import *\n"
               "conf.verb=0\n"
               "I='") + kTap + "'\n" +
           "E=Ether(dst='" + kConfiguredMac + "')\n" +
           "P4,S4,P6,S6='" + kPeerIpv4 + "','" + kStackIpv4 + "','" + kPeerIpv6 + "','2001:db8::2'\n"
           "def v6(nh): return IPv6(src=P6,dst=S6,nh=nh)\n"
           "def v4(**k): return IP(src=P4,dst=S4,**k)\n"
           "def udp6(data,port=" + std::to_string(kPort6) + "):\n"
           "    return bytes(IPv6(src=P6,dst=S6)/UDP(sport=5000,dport=port)/data)[40:]\n"
           "def udp4(data,port=" + std::to_string(kPort4) + "):\n"
           "    return bytes(IP(src=P4,dst=S4)/UDP(sport=5000,dport=port)/data)[20:]\n"
           "def frag(nh,off,m,i,data): return v6(44)/IPv6ExtHdrFragment(nh=nh,offset=off,m=m,id=i)/Raw(data)\n"
           "def send(*frames):\n"
           "    for f in frames: sendp(E/f,iface=I)\n"
           "def greet(family,address,port):\n"
           "    s=socket.socket(family,socket.SOCK_DGRAM)\n"
           "    if family==socket.AF_INET6: s.setsockopt(socket.IPPROTO_IPV6,socket.IPV6_V6ONLY,1)\n"
           "    s.bind(('',5000))\n"
           "    s.settimeout(0.5)\n"
           "    for i in range(120):\n"
           "        s.sendto(b'hello',(address,port))\n"
           "        try:\n"
           "            s.recvfrom(16)\n"
           "            return s\n"
           "        except socket.timeout:\n"
           "            pass\n"
           "    raise SystemExit('the stack never answered')\n";
}

struct tCrafted {
    const char* name;
    bool ipv6;
    // Python: the frames to send (scapy packets below Ethernet).
    const char* frames;
    // What arrives: "<length>:<first bytes>" per datagram.
    std::vector<std::string> arriving;
};

// Each row's data starts with its own tag, so a datagram that arrives is
// known by it.
const tCrafted kCrafted[] = {
    {"two atomic fragment headers", true,
     "send(v6(44)/IPv6ExtHdrFragment(nh=44,id=5)/IPv6ExtHdrFragment(nh=17,id=6)/Raw(udp6(b'ATOMATOM')))\n", {}},
    {"one atomic fragment header", true, "send(v6(44)/IPv6ExtHdrFragment(nh=17,id=9)/Raw(udp6(b'ATOMIC')))\n",
     {"6:ATOMIC"}},
    {"overlapping fragments", true,
     "u=udp6(b'OVERLAP'+bytes(41))\n"
     "send(frag(17,0,1,10,u[:32]),frag(17,3,0,10,u[24:]))\n",
     {}},
    // The overlapping fragment drops the datagram: the third one, which
    // fits the first, finds nothing to complete.
    {"overlapping fragments, then the missing one", true,
     "u=udp6(b'OVERLAPTHEN'+bytes(37))\n"
     "send(frag(17,0,1,15,u[:32]),frag(17,3,0,15,u[24:]),frag(17,4,0,15,u[32:]))\n",
     {}},
    {"fragments in order", true, "u=udp6(b'FRAGMENTS'+bytes(31))\nsend(frag(17,0,1,11,u[:16]),frag(17,2,0,11,u[16:]))\n",
     {"40:FRAGMENTS"}},
    {"destination option past its header", true,
     "send(v6(60)/Raw(bytes([17,0,1,10,0,0,0,0])+udp6(b'DSTLONG')))\n", {}},
    {"hop-by-hop option past its header", true, "send(v6(0)/Raw(bytes([17,0,1,10,0,0,0,0])+udp6(b'HBHLONG')))\n",
     {}},
    {"option length byte outside its header", true,
     "send(v6(60)/Raw(bytes([17,0,1,3,0,0,0,1])+udp6(b'DSTLAST')))\n", {}},
    {"options that fill their header", true,
     "send(v6(60)/Raw(bytes([17,0,1,3,0,0,0,0])+udp6(b'DSTFULL')),"
     "v6(60)/Raw(bytes([17,0,0x1e,4,0,0,0,0])+udp6(b'DSTSKIP')))\n",
     {"7:DSTFULL", "7:DSTSKIP"}},
    {"fragments, then an option past its header", true,
     "d=bytes([17,0,1,9,0,0,0,0])+udp6(b'FRAGDSTLONG'+bytes(30))\nsend(frag(60,0,1,12,d[:16]),frag(60,2,0,12,d[16:]))\n",
     {}},
    {"fragments, then options", true,
     "d=bytes([17,0,1,4,0,0,0,0])+udp6(b'FRAGDST'+bytes(30))\nsend(frag(60,0,1,13,d[:16]),frag(60,2,0,13,d[16:]))\n",
     {"37:FRAGDST"}},
    // The length field says 50 of 100 bytes; the checksum covers the 50.
    {"UDP length shorter than the data", true,
     "d=b'SHORT6'+bytes(94)\nh=udp6(d[:42])\nh=h[:4]+bytes([0,50])+h[6:8]\nsend(v6(17)/Raw(h+d))\n", {"42:SHORT6"}},
    {"UDP length longer than the data", true,
     "d=b'LONG6'+bytes(95)\nh=udp6(d)\nsend(v6(17)/Raw(h[:4]+bytes([0,150])+h[6:]))\n", {}},
    {"UDP length below its header", true, "d=b'TINY6'+bytes(3)\nh=udp6(d)\nsend(v6(17)/Raw(h[:4]+bytes([0,4])+h[6:]))\n",
     {}},
    {"fragments of two protocols", false,
     "u=udp4(b'MIXED'+bytes(41))\n"
     "send(v4(proto=17,id=20,flags=1,frag=0)/Raw(u[:24]),v4(proto=6,id=20,frag=3)/Raw(u[24:]))\n",
     {}},
    {"fragments of one protocol", false,
     "u=udp4(b'SAMEPROTO'+bytes(37))\n"
     "send(v4(proto=17,id=21,flags=1,frag=0)/Raw(u[:24]),v4(proto=17,id=21,frag=3)/Raw(u[24:]))\n",
     {"46:SAMEPROTO"}},
    // An overlap drops the whole datagram over IPv4 too; a repeat within a
    // fragment is ignored.
    {"overlapping fragments, then the missing one, IPv4", false,
     "u=udp4(b'OVERLAP4'+bytes(38))\n"
     "send(v4(proto=17,id=22,flags=1,frag=0)/Raw(u[:24]),v4(proto=17,id=22,flags=1,frag=2)/Raw(u[16:32]),"
     "v4(proto=17,id=22,frag=3)/Raw(u[24:]))\n",
     {}},
    {"a fragment repeating part of another, IPv4", false,
     "u=udp4(b'REPEAT4'+bytes(39))\n"
     "send(v4(proto=17,id=23,flags=1,frag=0)/Raw(u[:24]),v4(proto=17,id=23,flags=1,frag=1)/Raw(u[8:16]),"
     "v4(proto=17,id=23,frag=3)/Raw(u[24:]))\n",
     {"46:REPEAT4"}},
    // Without a checksum (0) over IPv4.
    {"UDP length shorter than the data, IPv4", false,
     "d=b'SHORT4'+bytes(94)\nsend(v4(proto=17)/Raw(udp4(d[:42])[:4]+bytes([0,50,0,0])+d))\n", {"42:SHORT4"}},
    {"UDP length longer than the data, IPv4", false,
     "d=b'LONG4'+bytes(95)\nh=udp4(d)\nsend(v4(proto=17)/Raw(h[:4]+bytes([0,150])+h[6:]))\n", {}},
    // Checksums that do not match drop the datagram; over IPv6 a UDP
    // checksum of 0 (none) too, where over IPv4 it is allowed.
    {"UDP with a bad checksum", true, "h=udp6(b'BADSUM6')\nsend(v6(17)/Raw(h[:6]+bytes([h[6]^0xff,h[7]])+h[8:]))\n", {}},
    {"UDP without a checksum", true, "h=udp6(b'NOSUM6')\nsend(v6(17)/Raw(h[:6]+bytes(2)+h[8:]))\n", {}},
    {"UDP with a bad checksum, IPv4", false, "h=udp4(b'BADSUM4')\nsend(v4(proto=17)/Raw(h[:6]+bytes([h[6]^0xff,h[7]])+h[8:]))\n",
     {}},
    {"UDP without a checksum, IPv4", false, "h=udp4(b'NOSUM4')\nsend(v4(proto=17)/Raw(h[:6]+bytes(2)+h[8:]))\n",
     {"6:NOSUM4"}},
    {"IPv4 header with a bad checksum", false, "send(IP(src=P4,dst=S4,proto=17,chksum=0x1234)/Raw(udp4(b'BADHEADER')))\n",
     {}},
    // Headers out of place or of kinds Linux does not take, and fragments
    // that repeat part of another (a repeat inside one is ignored, one that
    // reaches past it is an overlap).
    {"hop-by-hop options after another header", true,
     "send(v6(60)/Raw(bytes([0,0,1,4,0,0,0,0,17,0,1,4,0,0,0,0])+udp6(b'HBHSECOND')))\n", {}},
    {"hop-by-hop options twice", true,
     "send(v6(0)/Raw(bytes([0,0,1,4,0,0,0,0,17,0,1,4,0,0,0,0])+udp6(b'HBHTWICE')))\n", {}},
    {"hop-by-hop options after an atomic fragment", true,
     "send(v6(44)/Raw(bytes(IPv6ExtHdrFragment(nh=0,id=35))+bytes([17,0,1,4,0,0,0,0])+udp6(b'ATOMHBH')))\n", {}},
    {"jumbo payload option in a packet with a length", true,
     "send(v6(0)/Raw(bytes([17,0,0xc2,4,0,1,0,0])+udp6(b'JUMBO')))\n", {}},
    {"router alert and a padding that fills the header", true,
     "send(v6(0)/Raw(bytes([17,0,5,2,0,0,1,0])+udp6(b'ROUTERALERT')),v6(0)/Raw(bytes([17,0,1,4,0,0,0,0])+udp6(b'PADNFULL')))\n",
     {"11:ROUTERALERT", "8:PADNFULL"}},
    {"routing headers with no segment left", true,
     "for t,tag in ((0,b'RTZERO'),(2,b'RTTWO'),(253,b'RTEXPERIMENT')):\n"
     "    send(v6(43)/Raw(bytes([17,2,t,0,0,0,0,0])+bytes(16)+udp6(tag)))\n",
     {"6:RTZERO", "5:RTTWO", "12:RTEXPERIMENT"}},
    {"routing headers Linux does not take", true,
     "for t,left in ((2,1),(3,1),(3,0),(4,1),(4,0)):\n"
     "    send(v6(43)/Raw(bytes([17,2,t,left,0,0,0,0])+bytes(16)+udp6(b'ROUTING')))\n",
     {}},
    {"destination options around an atomic fragment", true,
     "send(v6(60)/Raw(bytes([44,0,1,4,0,0,0,0])+bytes(IPv6ExtHdrFragment(nh=17,id=33))+udp6(b'DSTATOM')),"
     "v6(44)/Raw(bytes(IPv6ExtHdrFragment(nh=60,id=34))+bytes([17,0,1,4,0,0,0,0])+udp6(b'ATOMDST')),"
     "v6(60)/Raw(bytes([60,0,1,4,0,0,0,0,17,0,1,4,0,0,0,0])+udp6(b'DSTTWICE')))\n",
     {"7:DSTATOM", "7:ATOMDST", "8:DSTTWICE"}},
    {"a fragment twice", true,
     "u=udp6(b'DUPLICATE'+bytes(31))\nsend(frag(17,0,1,40,u[:16]),frag(17,0,1,40,u[:16]),frag(17,2,0,40,u[16:]))\n",
     {"40:DUPLICATE"}},
    {"a fragment repeating the end of another", true,
     "u=udp6(b'REPEATEND'+bytes(31))\n"
     "send(frag(17,0,1,41,u[:32]),frag(17,2,1,41,u[16:32]),frag(17,4,0,41,u[32:]))\n",
     {"40:REPEATEND"}},
    {"a fragment repeating the start of another", true,
     "u=udp6(b'REPEATSTART'+bytes(45))\n"
     "send(frag(17,0,1,42,u[:32]),frag(17,0,1,42,u[:16]),frag(17,4,0,42,u[32:]))\n",
     {"56:REPEATSTART"}},
    {"a fragment reaching past another of the same offset", true,
     "u=udp6(b'SAMESTART'+bytes(47))\nv=udp6(b'OTHERS'+bytes(50))\n"
     "send(frag(17,0,1,43,u[:16]),frag(17,0,1,43,v[:32]),frag(17,2,0,43,u[16:]))\n",
     {}},
    // Each of two outer datagrams carries one fragment of an inner one (the
    // last rows: lwIP aborted on them).
    {"nested fragments", true,
     "u=udp6(b'NESTED'+bytes(34))\n"
     "inner=[bytes(IPv6ExtHdrFragment(nh=17,offset=0,m=1,id=8))+u[:16],"
     "bytes(IPv6ExtHdrFragment(nh=17,offset=2,m=0,id=8))+u[16:]]\n"
     "for k,i in ((2,inner[0]),(3,inner[1])): send(frag(44,0,1,k,i[:16]),frag(44,2,0,k,i[16:]))\n",
     {}},
    {"atomic fragment inside a fragmented one", true,
     "i=bytes(IPv6ExtHdrFragment(nh=17,offset=0,m=0,id=7))+udp6(b'NESTATOM'+bytes(30))\n"
     "send(frag(44,0,1,4,i[:16]),frag(44,2,0,4,i[16:]))\n",
     {}},
};

// Answers the peer's greeting (greet() in the prelude) on each socket.
void AnswerGreetings(std::initializer_list<int64_t> sockets) {
    for (const int64_t s : sockets) {
        std::vector<char> buffer(16);
        qvsockaddr from[2] = {};
        int32_t fromLength = sizeof from;
        ASSERT_EQ(qvrecvfrom(s, buffer.data(), 16, 0, from, &fromLength), 5) << qvgetlasterrornum();
        ASSERT_EQ(qvsendto(s, "ok", 2, 0, from, fromLength), 2) << qvgetlasterrornum();
    }
}

// An address a datagram came from (IPv6 takes two records).
struct tSender {
    qvsockaddr records[2] = {};
    int32_t length = sizeof records;
};

// Answers the peer's greetings on `udp` until its "go": who sent it.
void AnswerUntilGo(int64_t udp, tSender& peer) {
    std::vector<char> buffer(2000);
    for (;;) {
        const int32_t n = qvrecvfrom(udp, buffer.data(), int32_t(buffer.size()), 0, peer.records, &peer.length);
        ASSERT_GE(n, 0) << qvgetlasterrornum();
        if (std::string(buffer.data(), size_t(n)) == "go") return;
        ASSERT_EQ(qvsendto(udp, "ok", 2, 0, peer.records, peer.length), 2) << qvgetlasterrornum();
    }
}

// The frames of every row, each row closed by an "end" datagram of its
// family sent the same way (so it arrives after them).
std::string CraftedScript() {
    std::string script = Prelude() +
                         "g4=greet(socket.AF_INET,S4," + std::to_string(kPort4) + ")\n"
                         "g6=greet(socket.AF_INET6,S6," + std::to_string(kPort6) + ")\n";
    for (const tCrafted& row : kCrafted) {
        script += row.frames;
        script += row.ipv6 ? "send(v6(17)/Raw(udp6(b'end')))\n" : "send(v4(proto=17)/Raw(udp4(b'end')))\n";
    }
    return script + "print('sent',flush=True)\n";
}

// The datagrams `s` receives up to the next "end", as "<length>:<tag>"; a
// failed receive as "error <status>".
std::vector<std::string> ReceiveRow(int64_t s) {
    std::vector<std::string> arrived;
    std::vector<char> buffer(2000);
    for (;;) {
        const int32_t n = qvrecv(s, buffer.data(), int32_t(buffer.size()), 0);
        if (n < 0) {
            arrived.push_back("error " + std::to_string(qvgetlasterrornum()));
            return arrived;
        }
        const std::string data(buffer.data(), size_t(n));
        if (data == "end") return arrived;
        if (data == "hello") continue;
        size_t tag = 0;
        while (tag < data.size() && std::isalnum(static_cast<unsigned char>(data[tag])) != 0) ++tag;
        arrived.push_back(std::to_string(n) + ":" + data.substr(0, tag));
    }
}

TEST_F(KitStackE2e, CraftedFramesArriveAsOnLinux) {
    std::string name;
    const qvIpStackRef_t stack = CreateReadyStack(kConfiguration, &name);
    ASSERT_GT(stack, 0);
    const pid_t process = StackProcessOf(stack);

    // A second program on the stack, waiting in a receive throughout.
    const std::string fifo = Root() + "/crafted-second.fifo";
    const std::string secondOut = Root() + "/crafted-second.out";
    ::unlink(fifo.c_str());  // left by an earlier run of this program
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t second = keltest::StartProgram({kBlockedCallProgram, name, "recv-udp", fifo}, secondOut);
    ASSERT_GT(second, 0);
    ASSERT_TRUE(keltest::waitFor([&] { return keltest::readFile(secondOut).find("blocking") != std::string::npos; }))
        << keltest::readFile(secondOut);

    const int64_t udp4 = qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
    const int64_t udp6 = qvsocket(stack, QV_AF_INET6, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
    ASSERT_GT(udp4, 0);
    ASSERT_GT(udp6, 0);
    const qvsockaddr own4 = Ipv4("0.0.0.0", kPort4);
    int32_t length6 = 0;
    const Ipv6Address own6 = Ipv6("::", kPort6, &length6);
    ASSERT_EQ(qvbind(udp4, &own4, sizeof own4), 0) << qvgetlasterrornum();
    ASSERT_EQ(qvbind(udp6, own6.records, length6), 0) << qvgetlasterrornum();

    const std::string out = Root() + "/crafted.out";
    const pid_t peer = StartPeer(CraftedScript(), out);
    ASSERT_NO_FATAL_FAILURE(AnswerGreetings({udp4, udp6}));
    for (const tCrafted& row : kCrafted) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ReceiveRow(row.ipv6 ? udp6 : udp4), row.arriving);
        ASSERT_EQ(StackProcessOf(stack), process);
    }
    EXPECT_EQ(keltest::WaitProgram(peer, keltest::kWaitTimeoutMs), 0) << keltest::readFile(out);

    // The second program's receive gets a datagram sent now.
    const pid_t poke = StartPeer("import socket\nsocket.socket(socket.AF_INET,socket.SOCK_DGRAM).sendto(b'poke',('" +
                                     std::string(kStackIpv4) + "'," + std::to_string(blockedcall::kUdpPort) + "))\n",
                                 Root() + "/crafted-poke.out");
    EXPECT_EQ(keltest::WaitProgram(poke, keltest::kWaitTimeoutMs), 0);
    EXPECT_TRUE(keltest::waitFor([&] { return keltest::readFile(secondOut).find("call 4 ") != std::string::npos; }))
        << keltest::readFile(secondOut);
    std::ofstream(fifo) << "close\n";
    EXPECT_EQ(keltest::WaitProgram(second, keltest::kWaitTimeoutMs), 0) << keltest::readFile(secondOut);
    EXPECT_EQ(qvclose(udp4), 0);
    EXPECT_EQ(qvclose(udp6), 0);
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

// Frames the stack answers (or must not): a checksum that does not match
// drops the packet silently, TCP options at their limits and a SYN that
// carries data are answered as Linux answers them (a SYN-ACK that
// acknowledges the SYN only). The peer sends each row's frames and then an
// echo request as a marker; the stack answers in order, so what it sent
// before the marker's reply is the row's answer.
struct tAnswered {
    const char* name;
    const char* frames;  // Python: the frames to send (below Ethernet)
    std::vector<std::string> answers;
};

constexpr uint16_t kListening = 7320;

const tAnswered kAnswered[] = {
    {"ICMP echo", "send(v4()/ICMP(id=1))\n", {"echo reply"}},
    {"ICMP echo, bad checksum", "send(v4()/ICMP(id=2,chksum=0x1234))\n", {}},
    {"IPv4 header, bad checksum", "send(IP(src=P4,dst=S4,chksum=0x1234)/ICMP(id=3))\n", {}},
    {"ICMPv6 echo", "send(IPv6(src=P6,dst=S6)/ICMPv6EchoRequest(id=4))\n", {"echo reply"}},
    {"ICMPv6 echo, bad checksum", "send(IPv6(src=P6,dst=S6)/ICMPv6EchoRequest(id=5,cksum=0x1234))\n", {}},
    {"UDP to a closed port", "send(v4()/UDP(sport=5001,dport=9)/b'x')\n", {"port unreachable"}},
    {"UDP to a closed port, bad checksum", "send(v4()/UDP(sport=5001,dport=9,chksum=0x1234)/b'x')\n", {}},
    {"UDP over IPv6 to a closed port, bad checksum",
     "send(IPv6(src=P6,dst=S6)/UDP(sport=5001,dport=9,chksum=0x1234)/b'x')\n", {}},
    {"TCP SYN to a closed port", "send(v4()/TCP(sport=5002,dport=9,flags='S',seq=100))\n", {"reset"}},
    {"TCP SYN to a closed port, bad checksum", "send(v4()/TCP(sport=5003,dport=9,flags='S',seq=100,chksum=0x1234))\n",
     {}},
    {"TCP SYN over IPv6 to a closed port", "send(IPv6(src=P6,dst=S6)/TCP(sport=5004,dport=9,flags='S',seq=100))\n",
     {"reset"}},
    {"TCP SYN over IPv6 to a closed port, bad checksum",
     "send(IPv6(src=P6,dst=S6)/TCP(sport=5005,dport=9,flags='S',seq=100,chksum=0x1234))\n", {}},
    // Options: 40 bytes in all; one whose length runs past the header;
    // lengths 0 and 1 (malformed: the rest is not read); the largest
    // values.
    {"SYN with options filling 40 bytes",
     "syn(5010,[('MSS',1460),('SAckOK',b''),('Timestamp',(1,0)),('WScale',14),('NOP',None),('NOP',None),"
     "('NOP',None),('NOP',None),('NOP',None),('NOP',None),('NOP',None),('NOP',None),('NOP',None),('NOP',None),"
     "('NOP',None),('EOL',None)])\n",
     {"SYN-ACK acking the SYN"}},
    {"SYN with an option running past the header", "syn(5011,raw=bytes([1,1,2,4]))\n",
     {"SYN-ACK acking the SYN"}},
    {"SYN with an option of length 0", "syn(5012,raw=bytes([1,1,8,0]))\n", {"SYN-ACK acking the SYN"}},
    {"SYN with an option of length 1", "syn(5013,raw=bytes([2,1,0,0]))\n", {"SYN-ACK acking the SYN"}},
    {"SYN with MSS 0, 65535 and window scale 255",
     "syn(5014,[('MSS',0)])\nsyn(5015,[('MSS',65535),('WScale',255)])\n",
     {"SYN-ACK acking the SYN", "SYN-ACK acking the SYN"}},
    {"SYN with SACK blocks", "syn(5016,[('SAck',(1,2,3,4,5,6,7,8)),('NOP',None),('NOP',None)])\n",
     {"SYN-ACK acking the SYN"}},
    {"SYN with data", "syn(5017,data=b'SYNDATA')\n", {"SYN-ACK acking the SYN"}},
    {"SYN with data over IPv6", "syn(5018,data=b'SYNDATA6',six=True)\n", {"SYN-ACK acking the SYN"}},
};

std::string AnsweredScript() {
    std::string script =
        Prelude() +
        "mac=bytes(int(x,16) for x in '" + kConfiguredMac + "'.split(':'))\n"
        "cap=socket.socket(socket.AF_PACKET,socket.SOCK_RAW,socket.htons(3))\n"
        "cap.bind((I,0))\n"
        "g4=greet(socket.AF_INET,S4,7300)\n"
        "g6=greet(socket.AF_INET6,S6,7301)\n"
        // Raw option bytes go after a header whose offset takes them in.
        "def syn(sport,options=[],raw=b'',data=b'',six=False):\n"
        "    t=TCP(sport=sport,dport=" + std::to_string(kListening) + ",flags='S',seq=1000,options=options)\n"
        "    if raw: t.dataofs=5+len(raw)//4\n"
        "    p=(IPv6(src=P6,dst=S6) if six else v4())/t\n"
        "    send(p/Raw(raw+data) if raw or data else p)\n"
        "def answer(f):\n"
        "    p=Ether(f)\n"
        "    if ICMP in p and p[ICMP].type==0: return 'marker' if p[ICMP].id==0xbeef else 'echo reply'\n"
        "    if ICMPv6EchoReply in p: return 'echo reply'\n"
        "    if ICMP in p and p[ICMP].type==3 and p[ICMP].code==3: return 'port unreachable'\n"
        "    if TCP in p and p[TCP].flags.R: return 'reset'\n"
        "    if TCP in p and p[TCP].flags=='SA':\n"
        "        return 'SYN-ACK acking the SYN' if p[TCP].ack==1001 else 'SYN-ACK acking %d' % (p[TCP].ack-1000)\n"
        "    return None\n"
        "def row():\n"
        "    got=[]\n"
        "    cap.settimeout(30)\n"
        "    send(v4()/ICMP(id=0xbeef))\n"
        "    while True:\n"
        "        f=cap.recv(70000)\n"
        "        if f[6:12]!=mac: continue\n"
        "        a=answer(f)\n"
        "        if a=='marker': return got\n"
        "        if a is not None: got.append(a)\n"
        "def drain():\n"
        "    cap.setblocking(False)\n"
        "    try:\n"
        "        while True: cap.recv(70000)\n"
        "    except BlockingIOError:\n"
        "        pass\n";
    for (const tAnswered& row : kAnswered) {
        script += "drain()\n";
        script += row.frames;
        script += "print('row',row(),flush=True)\n";
    }
    return script + "print('done',flush=True)\n";
}

std::string PythonList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (const std::string& item : items) out += (out.size() > 1 ? ", '" : "'") + item + "'";
    return out + "]";
}

TEST_F(KitStackE2e, CraftedFramesAreAnsweredAsOnLinux) {
    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    const pid_t process = StackProcessOf(stack);
    const int64_t udp4 = qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
    const int64_t udp6 = qvsocket(stack, QV_AF_INET6, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
    const int64_t listener = qvsocket(stack, QV_AF_INET6, QV_SOCK_STREAM, QV_IPPROTO_TCP);
    const qvsockaddr own4 = Ipv4("0.0.0.0", kPort4);
    int32_t length6 = 0;
    const Ipv6Address own6 = Ipv6("::", kPort6, &length6);
    const Ipv6Address listening = Ipv6("::", kListening, &length6);
    ASSERT_EQ(qvbind(udp4, &own4, sizeof own4), 0) << qvgetlasterrornum();
    ASSERT_EQ(qvbind(udp6, own6.records, length6), 0) << qvgetlasterrornum();
    ASSERT_EQ(qvbind(listener, listening.records, length6), 0) << qvgetlasterrornum();
    ASSERT_EQ(qvlisten(listener, 64), 0) << qvgetlasterrornum();

    const std::string out = Root() + "/answered.out";
    const pid_t peer = StartPeer(AnsweredScript(), out);
    ASSERT_NO_FATAL_FAILURE(AnswerGreetings({udp4, udp6}));
    EXPECT_EQ(keltest::WaitProgram(peer, keltest::kWaitTimeoutMs * 2), 0) << keltest::readFile(out);
    std::string expected;
    for (const tAnswered& row : kAnswered) expected += "row " + PythonList(row.answers) + "\n";
    EXPECT_EQ(keltest::readFile(out), expected + "done\n");
    EXPECT_EQ(StackProcessOf(stack), process);
    for (const int64_t s : {udp4, udp6, listener}) EXPECT_EQ(qvclose(s), 0);
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

// ICMPv6 redirects from a neighbour that is not the destination's router:
// ignored, as on Linux; the stack's answers still reach the peer.
const char* const kRedirects[] = {
    "ICMPv6ND_Redirect(tgt='fe80::dead',dst=P6)/ICMPv6NDOptDstLLAddr(lladdr='02:00:00:00:0d:ad')",
    "ICMPv6ND_Redirect(tgt=P6,dst=P6)/ICMPv6NDOptDstLLAddr(lladdr='02:00:00:00:0d:ad')",
    "ICMPv6ND_Redirect(tgt='fe80::dead',dst=P6)/Raw(bytes([2,0,0,0,0,0,0,0]))",
};

TEST_F(KitStackE2e, RedirectsFromANeighbourChangeNoPath) {
    constexpr uint16_t kPort = 7311;
    for (const char* redirect : kRedirects) {
        SCOPED_TRACE(redirect);
        // A fresh stack: a redirect taken stays with the destination.
        const qvIpStackRef_t stack = CreateReadyStack();
        ASSERT_GT(stack, 0);
        const int64_t udp = qvsocket(stack, QV_AF_INET6, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
        ASSERT_GT(udp, 0);
        int32_t length = 0;
        const Ipv6Address own = Ipv6("::", kPort, &length);
        ASSERT_EQ(qvbind(udp, own.records, length), 0) << qvgetlasterrornum();
        // The peer's own link-local address and its router's would be the
        // same kind; the source is a link-local address of the link.
        const std::string out = Root() + "/redirect.out";
        const pid_t peer = StartPeer(Prelude() +
                                         "s=greet(socket.AF_INET6,S6," + std::to_string(kPort) + ")\n"
                                         "send(IPv6(src='fe80::1',dst=S6,hlim=255)/" + redirect + ")\n"
                                         "send(v6(17)/Raw(udp6(b'go'," + std::to_string(kPort) + ")))\n"
                                         "s.settimeout(30)\n"
                                         "try:\n"
                                         "    while s.recv(2000)!=b'answer': pass\n"
                                         "    print('answered',flush=True)\n"
                                         "except socket.timeout:\n"
                                         "    print('no answer',flush=True)\n",
                                     out);
        tSender sender;
        ASSERT_NO_FATAL_FAILURE(AnswerUntilGo(udp, sender));
        ASSERT_EQ(qvsendto(udp, "answer", 6, 0, sender.records, sender.length), 6) << qvgetlasterrornum();
        EXPECT_EQ(keltest::WaitProgram(peer, keltest::kWaitTimeoutMs * 2), 0) << keltest::readFile(out);
        EXPECT_EQ(keltest::readFile(out), "answered\n");
        EXPECT_EQ(qvclose(udp), 0);
        EXPECT_EQ(qvIpStackClear(stack), 0);
    }
}

struct tTooBig {
    uint32_t reported;
    bool quotesOurs;  // the quoted packet is one the stack's socket sent
    // The largest IPv6 packet the stack then sends for a 1,452-byte
    // datagram (1,500 bytes unfragmented).
    int largest;
};

// A path MTU below IPv6's minimum reads as the minimum, as on Linux (RFC
// 8201); a message that quotes no packet of ours changes nothing.
const tTooBig kTooBig[] = {
    {1280, false, 1500}, {1400, true, 1400}, {1279, true, 1280}, {8, true, 1280}, {0, true, 1280},
};

TEST_F(KitStackE2e, PacketTooBigKeepsTheMinimumPathMtu) {
    constexpr uint16_t kPort = 7310;
    for (const tTooBig& row : kTooBig) {
        SCOPED_TRACE("MTU " + std::to_string(row.reported) + (row.quotesOurs ? "" : ", quoting no socket of ours"));
        // A fresh stack: the path MTU stays with the destination.
        const qvIpStackRef_t stack = CreateReadyStack();
        ASSERT_GT(stack, 0);
        const pid_t process = StackProcessOf(stack);
        const int64_t udp = qvsocket(stack, QV_AF_INET6, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
        ASSERT_GT(udp, 0);
        int32_t length = 0;
        const Ipv6Address own = Ipv6("::", kPort, &length);
        ASSERT_EQ(qvbind(udp, own.records, length), 0) << qvgetlasterrornum();

        // The peer captures what the stack sends, says "packet too big" and
        // then "go"; the stack answers with 1,452 and 100 bytes.
        const std::string out = Root() + "/too-big-" + std::to_string(row.reported) + ".out";
        const pid_t peer = StartPeer(
            Prelude() +
                "cap=socket.socket(socket.AF_PACKET,socket.SOCK_RAW,socket.htons(0x86DD))\n"
                "cap.bind((I,0))\n"
                "s=greet(socket.AF_INET6,S6," + std::to_string(kPort) + ")\n"
                "quote=IPv6(src=S6,dst=P6)/UDP(sport=" + (row.quotesOurs ? std::to_string(kPort) : "9") +
                ",dport=5000)/bytes(100)\n"
                "send(IPv6(src=P6,dst=S6)/ICMPv6PacketTooBig(mtu=" + std::to_string(row.reported) +
                ")/Raw(bytes(quote)))\n"
                "send(v6(17)/Raw(udp6(b'go'," + std::to_string(kPort) + ")))\n"
                "s.settimeout(30)\n"
                "got=[]\n"
                "try:\n"
                "    while len(got)<2:\n"
                "        d=s.recv(2000)\n"
                "        if d!=b'ok': got.append(len(d))\n"
                "except socket.timeout:\n"
                "    pass\n"
                "cap.setblocking(False)\n"
                "largest=0\n"
                "mac=bytes(int(x,16) for x in '" + kConfiguredMac + "'.split(':'))\n"
                "while True:\n"
                "    try:\n"
                "        f=cap.recv(70000)\n"
                "    except BlockingIOError:\n"
                "        break\n"
                "    if f[6:12]==mac: largest=max(largest,40+int.from_bytes(f[18:20],'big'))\n"
                "print('got',got,'largest',largest,flush=True)\n",
            out);
        tSender sender;
        ASSERT_NO_FATAL_FAILURE(AnswerUntilGo(udp, sender));
        ASSERT_EQ(qvsendto(udp, std::vector<char>(1452).data(), 1452, 0, sender.records, sender.length), 1452);
        ASSERT_EQ(qvsendto(udp, std::vector<char>(100).data(), 100, 0, sender.records, sender.length), 100);
        EXPECT_EQ(keltest::WaitProgram(peer, keltest::kWaitTimeoutMs), 0) << keltest::readFile(out);
        EXPECT_NE(keltest::readFile(out).find("got [1452, 100] largest " + std::to_string(row.largest) + "\n"),
                  std::string::npos)
            << keltest::readFile(out);
        EXPECT_EQ(StackProcessOf(stack), process);
        EXPECT_EQ(qvclose(udp), 0);
        EXPECT_EQ(qvIpStackClear(stack), 0);
    }
}

}  // namespace
}  // namespace kite2e
