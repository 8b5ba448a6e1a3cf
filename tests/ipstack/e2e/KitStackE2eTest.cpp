// The real stack process end to end over the TAP (see KitStackFixture.h):
// information, ping, UDP, TCP both ways, refused configurations, stop and
// close, and a tagged VLAN's static ARP entry.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "KitStackFixture.h"
#include "kelvrnipstack.h"
#include "kelvrnipstackStatus.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

namespace kite2e {
namespace {

// One stack serves the steps in order. The wait for both addresses comes first because ping, UDP
// and TCP need the interface up, and clearing the only reference at the end must end the process.
TEST_F(KitStackE2e, LinuxReachesTheStackOverTheTapAndTheStackReachesLinux) {
    qvIpStackRef_t stack = 0;
    const std::string name = NextName();
    ASSERT_EQ(qvIpStackCreate(name.c_str(), kConfiguration, &stack), 0);

    // The stack's information: ENET1 with the configured MAC and, once the
    // kit reported the interface up, its address.
    const std::string tapLink = RunTool(Peer().In({IpTool(), "-o", "link", "show", kTap}));
    // Linux's own MTU is the upper bound for the stack's. The offset 5 skips " mtu " itself and
    // stoul stops at the first non-digit, so "mtu 1500 qdisc" gives 1500.
    const size_t mtuAt = tapLink.find(" mtu ");
    ASSERT_NE(mtuAt, std::string::npos) << tapLink;
    const uint32_t linuxMtu = static_cast<uint32_t>(std::stoul(tapLink.substr(mtuAt + 5)));
    bool hasAddress = false;
    bool hasIpv6Address = false;
    // Returning true ends the polling, also when the query fails; the failure is then recorded and
    // the flags keep what earlier polls found.
    keltest::waitFor([&] {
        qvVlanInfo_t* info = nullptr;
        if (qvIpStackGetInfo(stack, 1, &info) != 0 || info == nullptr) {
            ADD_FAILURE() << "no information on the stack";
            return true;
        }
        // These checks run on each poll, so name, MAC and MTU have to be right even before an
        // address is listed.
        EXPECT_STREQ(info->vornInterfaceName, "ENET1");
        EXPECT_STREQ(info->macAddress, kConfiguredMac);
        // As large as the port carries (configured 0), within what Linux takes.
        EXPECT_GT(info->mtu, 1280u);
        EXPECT_LE(info->mtu, linuxMtu);
        EXPECT_EQ(info->next, nullptr);
        // The flags collect over the polls, so the two addresses may appear at different times.
        // Prefix 24 is the configured mask 255.255.255.0.
        for (const qvIpAddressInfo_t* address = info->ipAddresses; address != nullptr; address = address->next) {
            hasAddress |= address->family == QV_AF_INET && std::string(address->address) == kStackIpv4 &&
                          address->prefixLength == 24;
            hasIpv6Address |= address->family == QV_AF_INET6 && std::string(address->address) == "2001:db8::2" &&
                              address->prefixLength == 64;
        }
        // The list is given back on each poll that got one, and only after its strings were
        // compared.
        qvIpStackFreeInfo(info);
        return hasAddress && hasIpv6Address;
    });
    EXPECT_TRUE(hasAddress);
    EXPECT_TRUE(hasIpv6Address);

    // Linux pings the stack and learns the configured MAC.
    int status = -1;
    const std::string ping =
        RunTool(Peer().In(keltest::PingCommand(kStackIpv4, 3)), &status);
    EXPECT_EQ(status, 0) << ping;
    // This needs the ping before it: the ping made the kernel resolve the address, so the entry
    // holds the MAC the stack answered with.
    const std::string neighbours = RunTool(Peer().In({IpTool(), "neigh", "show", kStackIpv4, "dev", kTap}));
    EXPECT_NE(neighbours.find(kConfiguredMac), std::string::npos) << neighbours;

    // UDP echo: a Linux peer answers what the stack sends.
    const std::string udpOut = Root() + "/udp-peer.out";
    // The peer prints "ready" only after its bind and answers one datagram with the bytes
    // reversed, so "abcdef" comes back as "fedcba" and cannot be mistaken for the data sent.
    const pid_t udpPeer = StartPeer(
        "import socket,sys\n"
        "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
        "s.bind(('192.0.2.1',7001))\n"
        "print('ready',flush=True)\n"
        "d,a=s.recvfrom(2048)\n"
        "s.sendto(d[::-1],a)\n",
        udpOut);
    // A datagram sent before the peer's bind would be lost, and nothing below sends it again.
    ASSERT_TRUE(WaitForLine(udpOut));
    const int64_t udp = qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
    ASSERT_GT(udp, 0) << qvgetlasterrornum();
    const qvsockaddr udpPeerAddress = Ipv4(kPeerIpv4, 7001);
    EXPECT_EQ(qvsendto(udp, "abcdef", 6, 0, &udpPeerAddress, sizeof udpPeerAddress), 6);
    // The zeroed buffer is larger than the answer, so the six bytes stay terminated for the string
    // comparison.
    char echo[16] = {};
    EXPECT_EQ(qvrecv(udp, echo, sizeof echo, 0), 6) << qvgetlasterrornum();
    EXPECT_STREQ(echo, "fedcba");
    EXPECT_EQ(qvclose(udp), 0);
    EXPECT_EQ(keltest::WaitProgram(udpPeer, 10000), 0);

    // TCP to a Linux listener: 1 MiB arrives whole and in order.
    const std::string tcpOut = Root() + "/tcp-peer.out";
    const std::string received = Root() + "/tcp-peer.bytes";
    // The peer writes until recv returns nothing, which happens when the stack closes its side.
    // Its file is complete once the program has exited.
    const pid_t tcpPeer = StartPeer(
        "import socket\n"
        "l=socket.socket()\n"
        "l.bind(('192.0.2.1',7002))\n"
        "l.listen(1)\n"
        "print('ready',flush=True)\n"
        "c,a=l.accept()\n"
        "f=open('" + received + "','wb')\n"
        "while True:\n"
        "    d=c.recv(65536)\n"
        "    if not d: break\n"
        "    f.write(d)\n"
        "f.close()\n",
        tcpOut);
    ASSERT_TRUE(WaitForLine(tcpOut));
    std::vector<uint8_t> data(1 << 20);
    // i * 7 repeats every 256 bytes, so i >> 12 adds one per 4096-byte block: byte 0 is 0 and byte
    // 4096 is 1. The 256 blocks of the 1 MiB thus all differ, and a lost or swapped block shows.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    const int64_t tcp = qvsocket(stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
    ASSERT_GT(tcp, 0);
    const qvsockaddr tcpPeerAddress = Ipv4(kPeerIpv4, 7002);
    ASSERT_EQ(qvconnect(tcp, &tcpPeerAddress, sizeof tcpPeerAddress), 0) << qvgetlasterrornum();
    size_t sent = 0;
    // A send may take less than it was offered, so the loop advances by what was taken. A result
    // of 0 fails the test, as it would otherwise loop forever.
    while (sent < data.size()) {
        const int32_t chunk = static_cast<int32_t>(std::min<size_t>(data.size() - sent, 256 * 1024));
        const int32_t n = qvsend(tcp, data.data() + sent, chunk, 0);
        ASSERT_GT(n, 0) << qvgetlasterrornum();
        sent += static_cast<size_t>(n);
    }
    // The close is what ends the peer's read loop, so it has to come before the wait for the
    // program.
    EXPECT_EQ(qvclose(tcp), 0);
    EXPECT_EQ(keltest::WaitProgram(tcpPeer, 30000), 0);
    const std::string bytes = keltest::readFile(received);
    EXPECT_EQ(bytes.size(), data.size());
    // The size is compared first so that memcmp never reads past a shorter file.
    EXPECT_TRUE(bytes.size() == data.size() && std::memcmp(bytes.data(), data.data(), data.size()) == 0);

    // The pid is taken while the stack is open, since the wait needs it after the clear.
    const pid_t process = StackProcessOf(stack);
    EXPECT_EQ(qvIpStackClear(stack), 0);
    EXPECT_TRUE(WaitGone(process)) << "the last client's clear ends the stack process";
}

// Linux starts both exchanges here and the stack answers: first one UDP datagram over IPv6, then a
// TCP connection to a listener of the stack.
TEST_F(KitStackE2e, UdpEchoOverIpv6AndALinuxClientAccepted) {
    qvIpStackRef_t stack = 0;
    const std::string name = NextName();
    ASSERT_EQ(qvIpStackCreate(name.c_str(), kConfiguration, &stack), 0);

    // UDP over IPv6: the peer sends until the stack's answer arrives (the
    // first datagrams may wait for neighbour discovery).
    const int64_t udp = qvsocket(stack, QV_AF_INET6, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
    ASSERT_GT(udp, 0) << qvgetlasterrornum();
    int32_t length = 0;
    // Ipv6 also fills in `length`, so it has to run before the bind that passes it on.
    const Ipv6Address own = Ipv6("::", 7003, &length);
    ASSERT_EQ(qvbind(udp, own.records, length), 0) << qvgetlasterrornum();
    const std::string udpOut = Root() + "/udp6-peer.out";
    // The socket is already bound, so the peer needs no "ready" line. It tries 40 times with half
    // a second each, about 20 seconds. Without an answer it still exits with 0, so the check of
    // its output below is what proves the echo.
    const pid_t udpPeer = StartPeer(
        "import socket\n"
        "s=socket.socket(socket.AF_INET6,socket.SOCK_DGRAM)\n"
        "s.settimeout(0.5)\n"
        "for i in range(40):\n"
        "    s.sendto(b'hello',('2001:db8::2',7003))\n"
        "    try:\n"
        "        d,a=s.recvfrom(2048)\n"
        "        print(d.decode(),a[0],flush=True)\n"
        "        break\n"
        "    except socket.timeout:\n"
        "        pass\n",
        udpOut);
    char datagram[16] = {};
    qvsockaddr from[2] = {};
    int32_t fromLength = sizeof from;
    // The sender's address and its length are kept, because the answer goes back to exactly that
    // address.
    ASSERT_EQ(qvrecvfrom(udp, datagram, sizeof datagram, 0, from, &fromLength), 5) << qvgetlasterrornum();
    EXPECT_STREQ(datagram, "hello");
    EXPECT_EQ(from[0].sa_family, QV_AF_INET6);
    EXPECT_EQ(qvsendto(udp, "HELLO", 5, 0, from, fromLength), 5) << qvgetlasterrornum();
    EXPECT_EQ(keltest::WaitProgram(udpPeer, 30000), 0);
    // The peer prints the text and the source address of the answer, so this also checks that the
    // stack answered from its configured address.
    EXPECT_NE(keltest::readFile(udpOut).find("HELLO 2001:db8::2"), std::string::npos) << keltest::readFile(udpOut);
    EXPECT_EQ(qvclose(udp), 0);

    // A Linux client connects to the stack's listener and gets its bytes back.
    const int64_t listener = qvsocket(stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
    ASSERT_GT(listener, 0);
    const qvsockaddr any = Ipv4("0.0.0.0", 7004);
    ASSERT_EQ(qvbind(listener, &any, sizeof any), 0) << qvgetlasterrornum();
    // The client connects once without retrying, so the stack has to listen before the client
    // starts.
    ASSERT_EQ(qvlisten(listener, 2), 0) << qvgetlasterrornum();
    const std::string tcpOut = Root() + "/tcp-client.out";
    // The client sends all 300000 bytes, shuts down only its sending side and then reads to the
    // end. The stack mirrors this by reading everything before it sends, and the connection stays
    // open in the stack's direction meanwhile.
    const pid_t client = StartPeer(
        "import socket\n"
        "c=socket.create_connection(('192.0.2.2',7004),timeout=20)\n"
        "data=bytes((i*11)&255 for i in range(300000))\n"
        "c.sendall(data)\n"
        "c.shutdown(socket.SHUT_WR)\n"
        "back=b''\n"
        "while True:\n"
        "    d=c.recv(65536)\n"
        "    if not d: break\n"
        "    back+=d\n"
        "print('same' if back==data else 'differ %d' % len(back),flush=True)\n",
        tcpOut);
    qvsockaddr peerAddress{};
    int32_t peerLength = sizeof peerAddress;
    const int64_t accepted = qvaccept(listener, &peerAddress, &peerLength);
    ASSERT_GT(accepted, 0) << qvgetlasterrornum();
    EXPECT_EQ(peerAddress.sa_family, QV_AF_INET);
    std::vector<char> got;
    char buffer[65536];
    for (;;) {
        const int32_t n = qvrecv(accepted, buffer, sizeof buffer, 0);
        ASSERT_GE(n, 0) << qvgetlasterrornum();
        // A result of 0 is the end of the client's data, caused by its shutdown; the socket can
        // still send.
        if (n == 0) break;
        got.insert(got.end(), buffer, buffer + n);
    }
    EXPECT_EQ(got.size(), 300000u);
    size_t sent = 0;
    while (sent < got.size()) {
        const int32_t n = qvsend(accepted, got.data() + sent,
                                 static_cast<int32_t>(std::min<size_t>(got.size() - sent, 65536)), 0);
        ASSERT_GT(n, 0) << qvgetlasterrornum();
        sent += static_cast<size_t>(n);
    }
    // The client compares only after it has read to the end, and this close gives it that end.
    EXPECT_EQ(qvclose(accepted), 0);
    EXPECT_EQ(keltest::WaitProgram(client, 30000), 0);
    EXPECT_NE(keltest::readFile(tcpOut).find("same"), std::string::npos) << keltest::readFile(tcpOut);
    EXPECT_EQ(qvclose(listener), 0);
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

TEST_F(KitStackE2e, AConfigurationTheReaderRefusesGivesItsCodeToCreate) {
    qvIpStackRef_t stack = 0;
    const std::string name = NextName();
    // The JSON is well formed; the VLAN name of 25 characters is what gets it refused.
    const char refused[] = R"({"vornInterfaces": [{"name": "ENET1", "MACs": [{"VLANs": [{"name": "this-name-is-far-too-long"}]}]}]})";
    const int32_t code = qvIpStackCreate(name.c_str(), refused, &stack);
    EXPECT_EQ(code, kelvrnipstackErrConfigNameTooLong);
}

// The order matters: the receive has to be waiting before SIGTERM is sent, and its results are
// read only after the join. That is why the two results are plain integers, while the thread id,
// polled as the thread runs, is atomic.
TEST_F(KitStackE2e, SigtermEndsTheStackProcessAndTheNextCallFails13028) {
    qvIpStackRef_t stack = 0;
    const std::string name = NextName();
    ASSERT_EQ(qvIpStackCreate(name.c_str(), kConfiguration, &stack), 0);
    const pid_t pid = StackProcessOf(stack);
    ASSERT_GT(pid, 0);
    const int64_t udp = qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
    ASSERT_GT(udp, 0);
    // No peer sends to this port, so the receive below cannot finish with data.
    const qvsockaddr own = Ipv4("0.0.0.0", 7010);
    ASSERT_EQ(qvbind(udp, &own, sizeof own), 0);
    int32_t blockedResult = 0;
    int32_t blockedError = 0;
    std::atomic<pid_t> blockedTid{0};
    std::thread blocked([&] {
        blockedTid = keltest::currentThreadId();
        char buffer[16];
        blockedResult = qvrecv(udp, buffer, sizeof buffer, 0);
        // The error number is fetched right after the receive, on the thread that made the call.
        blockedError = qvgetlasterrornum();
    });
    // The receive waits for its reply once the request went out.
    ASSERT_TRUE(keltest::waitFor([&] { return blockedTid.load() != 0; }));
    // Without this wait the signal could arrive before the request was sent, and the test would
    // not cover a call that is interrupted while waiting.
    EXPECT_TRUE(keltest::waitUntilBlockedIn(blockedTid.load(), keltest::kIpcReplyWait));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    blocked.join();
    // The stop closes the client's sockets in the stack before the process
    // ends: the blocked call sees its socket closed (socket error 58); a
    // receive the stack read only after the stop had let the stack go is
    // answered that there is no stack (-13009); the broken connection when
    // the process ended first.
    EXPECT_EQ(blockedResult, -1);
    EXPECT_TRUE(blockedError == 13858 || blockedError == kelvrnipstackErrUnknownStack ||
                blockedError == kelvrnipstackErrIpcBroken)
        << blockedError;
    EXPECT_TRUE(WaitGone(pid)) << "the stack process ended";
    // The client still holds its reference although the process is gone; a call on it has to fail
    // and not start a new process.
    EXPECT_EQ(qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP), -1);
    EXPECT_EQ(qvgetlasterrornum(), kelvrnipstackErrIpcBroken);
    qvIpStackClear(stack);
}


// A static ARP entry of tagged VLAN 5 sits on the kit interface "ENET1.5":
// the stack sends there, tagged, to the entry's MAC without asking who has
// the address.
TEST_F(KitStackE2e, AStaticArpEntryOfATaggedVlanNeedsNoArpRequest) {
    const char configuration[] =
        R"({"vornInterfaces": [{"name": "ENET1", "MACs": [{"VLANs": [)"
        R"({"name": "ENET1", "IPv4": {"mode": "static", "DAD": false,)"
        R"( "staticAddresses": [{"address": "192.0.2.2", "subnetMask": "255.255.255.0"}]}},)"
        R"({"name": "ENET1.5", "isTagged": true, "id": 5, "IPv4": {"mode": "static", "DAD": false,)"
        R"( "staticAddresses": [{"address": "192.0.3.2", "subnetMask": "255.255.255.0"}]},)"
        R"( "staticArpTable": [{"ipv4Address": "192.0.3.1", "macAddress": "02:aa:bb:cc:dd:05"}]}]}]}]})";

    const std::string capture = Root() + "/arp-capture.txt";
    // The link headers (-e) show the MACs and the tag, -nn keeps port 7005 a number, and -l writes
    // each line at once so that the file can be polled.
    const pid_t tcpdump = keltest::StartProgram(
        Peer().In({"/usr/bin/tcpdump", "-i", kTap, "-nn", "-e", "-l", "arp or vlan"}), capture);
    // The capture has to run before the stack starts, or an ARP request sent at bring-up would go
    // unseen.
    ASSERT_TRUE(WaitForLine(capture)) << "tcpdump listens";

    qvIpStackRef_t stack = 0;
    const std::string name = NextName();
    ASSERT_EQ(qvIpStackCreate(name.c_str(), configuration, &stack), 0);
    const int64_t udp = qvsocket(stack, QV_AF_INET, QV_SOCK_DGRAM, QV_IPPROTO_UDP);
    ASSERT_GT(udp, 0);
    const qvsockaddr to = Ipv4("192.0.3.1", 7005);
    // Until the kit reports VLAN 5 up it has no route there.
    int32_t sent = -1;
    // Several datagrams do no harm, as the checks look for a matching frame and do not count.
    // `sent` keeps the last result for the check after the wait.
    keltest::waitFor([&] {
        sent = qvsendto(udp, "vlan", 4, 0, &to, sizeof to);
        return sent == 4;
    });
    EXPECT_EQ(sent, 4) << qvgetlasterrornum();
    std::string frames;
    // tcpdump writes the frame some time after the send returned, so the file is polled before the
    // stack is cleared.
    keltest::waitFor([&] {
        frames = keltest::readFile(capture);
        return frames.find(" > 192.0.3.1.7005:") != std::string::npos;
    });
    EXPECT_EQ(qvclose(udp), 0);
    EXPECT_EQ(qvIpStackClear(stack), 0);
    ::kill(tcpdump, SIGTERM);
    // The file is read again only after tcpdump has ended, when its output is complete.
    keltest::WaitProgram(tcpdump, 5000);
    frames = keltest::readFile(capture);
    // tcpdump prints the destination MAC directly before the ethertype, so this one match shows
    // that a frame to the entry's MAC was tagged.
    EXPECT_NE(frames.find("02:aa:bb:cc:dd:05, ethertype 802.1Q"), std::string::npos) << frames;
    // Tagged frames carry the base interface's address, taken at bring-up.
    EXPECT_EQ(frames.find("00:00:00:00:00:00 >"), std::string::npos) << frames;
    EXPECT_NE(frames.find("vlan 5"), std::string::npos) << frames;
    // The dot at the end is where tcpdump appends the port, so this matches VLAN 5's own address
    // as a UDP endpoint.
    EXPECT_NE(frames.find("192.0.3.2."), std::string::npos) << frames;
    EXPECT_NE(frames.find(" > 192.0.3.1.7005:"), std::string::npos) << frames;
    EXPECT_EQ(frames.find("who-has 192.0.3.1"), std::string::npos) << frames;
}

// A close sends a FIN to the Linux peer; a close with linger 0 an RST.
// (The kit, like lwIP, aborts on linger 0 only while sent data is not yet
// acknowledged; without such data it closes gracefully.)
TEST_F(KitStackE2e, ACloseShowsAFinAndAnAbortiveCloseAnRst) {
    const std::string capture = Root() + "/close-capture.txt";
    // The filter takes only segments from the stack, so a FIN or RST of the Linux peer cannot
    // satisfy the checks.
    const pid_t tcpdump = keltest::StartProgram(
        Peer().In({"/usr/bin/tcpdump", "-i", kTap, "-nn", "-l", "tcp and src host 192.0.2.2"}), capture);
    ASSERT_TRUE(WaitForLine(capture)) << "tcpdump listens";
    const std::string peerOut = Root() + "/close-peer.out";
    // The peer serves two connections in turn and numbers them as it accepts them: the graceful
    // one has to come first to give "end 0 eof", the abortive one second to give "end 1 reset".
    const pid_t peer = StartPeer(
        "import socket\n"
        "l=socket.socket()\n"
        "l.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
        "l.bind(('192.0.2.1',7006))\n"
        "l.listen(2)\n"
        "print('ready',flush=True)\n"
        "for i in range(2):\n"
        "    c,a=l.accept()\n"
        "    try:\n"
        "        while c.recv(65536): pass\n"
        "        print('end',i,'eof',flush=True)\n"
        "    except ConnectionResetError:\n"
        "        print('end',i,'reset',flush=True)\n"
        "    c.close()\n",
        peerOut);
    ASSERT_TRUE(WaitForLine(peerOut));

    qvIpStackRef_t stack = 0;
    const std::string name = NextName();
    ASSERT_EQ(qvIpStackCreate(name.c_str(), kConfiguration, &stack), 0);
    const qvsockaddr to = Ipv4(kPeerIpv4, 7006);
    // Each attempt uses a new socket and closes it when the connect fails, so retries leave none
    // behind.
    auto connected = [&]() -> int64_t {
        const int64_t s = qvsocket(stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
        if (s > 0 && qvconnect(s, &to, sizeof to) == 0) return s;
        if (s > 0) qvclose(s);
        return -1;
    };
    // The address is usable once the kit reported the interface up.
    int64_t graceful = -1;
    keltest::waitFor([&] {
        graceful = connected();
        return graceful > 0;
    });
    ASSERT_GT(graceful, 0) << qvgetlasterrornum();
    EXPECT_EQ(qvclose(graceful), 0);
    const int64_t abortive = connected();
    ASSERT_GT(abortive, 0) << qvgetlasterrornum();
    // Linger is switched on with a time of 0.
    const int32_t linger[2] = {1, 0};
    EXPECT_EQ(qvsetsockopt(abortive, QV_SOL_SOCKET, QV_SO_LINGER, linger, sizeof linger), 0) << qvgetlasterrornum();
    // 64 KiB sent right before the close is meant to leave data unacknowledged, which the abort
    // depends on. The send may take only part of it.
    const std::vector<char> unacknowledged(64 * 1024, 'x');
    EXPECT_GT(qvsend(abortive, unacknowledged.data(), static_cast<int32_t>(unacknowledged.size()), 0), 0);
    EXPECT_EQ(qvclose(abortive), 0);
    // The peer exits after its second connection ended, so both of its lines are in the file by
    // now.
    EXPECT_EQ(keltest::WaitProgram(peer, 20000), 0);
    const std::string ends = keltest::readFile(peerOut);
    EXPECT_NE(ends.find("end 0 eof"), std::string::npos) << ends;
    EXPECT_NE(ends.find("end 1 reset"), std::string::npos) << ends;
    EXPECT_EQ(qvIpStackClear(stack), 0);
    // The result of this wait is not used; the checks after tcpdump's end decide. "Flags [F"
    // without the closing bracket matches "[F]" as well as "[F.]", where the dot is the ACK.
    keltest::waitFor([&] {
        const std::string frames = keltest::readFile(capture);
        return frames.find("Flags [F") != std::string::npos && frames.find("Flags [R") != std::string::npos;
    });
    ::kill(tcpdump, SIGTERM);
    keltest::WaitProgram(tcpdump, 5000);
    const std::string frames = keltest::readFile(capture);
    EXPECT_NE(frames.find("Flags [F"), std::string::npos) << frames;
    EXPECT_NE(frames.find("Flags [R"), std::string::npos) << frames;
}

}  // namespace
}  // namespace kite2e
