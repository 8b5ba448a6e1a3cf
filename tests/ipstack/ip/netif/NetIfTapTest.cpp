// The port interfaces on ENET1 wired to a TAP: Linux pings the kit and talks
// TCP to it, learns the interface's generated MAC, and sees the link, the
// MTU rule, the statistics and the VLAN sub-interfaces. The kit and its
// clock run in this process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/status/kelerrStatus.h"
#include "hwmanager/ae/proxy/iInterfaceProxy_ae.h"
#include "hwmanager/ae/proxy/tAeRequestRecords.h"
#include "ipstack/ip/DeviceEnumeration.h"
#include "ipstack/ip/IpStackPropertyIds.h"
#include "ipstack/ip/tNetIfFusion.h"
#include "ipstack/ip/tNetIfFusionVlan.h"
#include "ipstack/shared/ProcessFailure.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "kelvrnipstackStatus.h"
#include "simulation/kerneldriver/SimSystem.h"
#include "simulation/kerneldriver/ae/AeSystem.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"
#include "tests/ipstack/ip/KitStack.h"
#include "tests/ipstack/ip/netif/NetIfTapFixture.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

// The kit binding's debug component, as the stack process names it.
extern "C" const char kelsdbg_componentName[] = "kelvrnipstackp";

namespace nKELVRNIPSTACK_23_8 {
namespace {

// Before any thread starts: the whole program lives in a fresh namespace.
const keltest::NetNamespace& gNamespace = keltest::EnterNetworkNamespace();

using namespace netiftest;

// Works from the link upwards: operational state and address, ping, Linux's neighbour table, a TCP
// stream each way, and last the statistics of that traffic. The ping has to come before the
// neighbour check, because it is what makes Linux resolve the kit's address.
TEST_F(NetIfTapTest, LinuxPingsAndTalksTcpToTheKitAtTheGeneratedMac) {
    tNetIfSettings settings = Settings();
    settings.addressMode = kMacModeGenerated;
    // The two bytes of 0x1234 become bytes 1 and 2 of the MAC, high byte first, after a leading
    // 0x02: 02:12:34. The last three bytes are read back from the interface instead of being
    // assumed.
    settings.generatedAddress = 0x1234;
    tNetIfFusion& netIf = Running(std::make_unique<tNetIfFusion>(settings, Vlan("kn0", true)));
    const std::string mac = netIf.GetProperty(kNetIfPropMacAddress);
    ASSERT_EQ(mac.size(), 6u);
    EXPECT_EQ(uint8_t(mac[0]), 0x02);
    EXPECT_EQ(uint8_t(mac[1]), 0x12);
    EXPECT_EQ(uint8_t(mac[2]), 0x34);
    EXPECT_TRUE(WaitFor([&] { return netIf.GetPropertyAs<uint8_t>(kNetIfPropOperStatus) == 1; }));
    // Give the kit's event handler time to add the address.
    EXPECT_TRUE(WaitFor([&] { return netIf.GetProperty(kNetIfPropIpv4Addresses).size() == 12; }));

    int pingStatus = -1;
    const std::string ping = RunTool(keltest::PingCommand(kKitIp, 3), &pingStatus);
    EXPECT_EQ(pingStatus, 0) << ping;
    // Linux learned the interface's generated MAC from the kit's ARP answer.
    char expected[18];
    // The casts matter where char is signed: a byte such as 0xA9 would otherwise be widened to
    // ffffffa9 and no longer fit the 17 characters and terminator of the buffer.
    std::snprintf(expected, sizeof expected, "02:12:34:%02x:%02x:%02x", uint8_t(mac[3]), uint8_t(mac[4]),
                  uint8_t(mac[5]));
    const std::string neighbours = RunTool({IpTool(), "neigh", "show", kKitIp, "dev", kTap});
    EXPECT_NE(neighbours.find(expected), std::string::npos) << neighbours;

    // TCP: a kit listener, a Linux client.
    int error = 0;
    const int listener = fnsSocket(FNS_AF_INET, SOCK_STREAM, 0, &error);
    ASSERT_GE(listener, 0) << error;
    // Port 5201 on the wildcard address, so the listener is not tied to the interface's own
    // address.
    sockaddr_in kitAddress = kittest::KitIpv4(5201, "0.0.0.0");
    ASSERT_EQ(fnsBind(listener, reinterpret_cast<sockaddr*>(&kitAddress), sizeof kitAddress, &error), 0) << error;
    ASSERT_EQ(fnsListen(listener, 1, &error), 0) << error;
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(5201);
    inet_pton(AF_INET, kKitIp, &to.sin_addr);
    timeval timeout{5, 0};
    // Bounds the recv further down: if the kit's answer is lost, the test fails after five seconds
    // instead of hanging.
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // This blocking connect returns before fnsAccept is called on the same thread, so the
    // handshake has to be completed by the kit's own threads while the connection waits in the
    // listener's backlog.
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << std::strerror(errno);
    const int accepted = fnsAccept(listener, nullptr, nullptr, &error);
    ASSERT_GE(accepted, 0) << error;
    // Far more than one 1500-byte packet holds, so the stream has to be put together from several
    // segments. With chunks of 4096 bytes the loop below needs at least five reads.
    const std::string payload(20000, 'k');
    ASSERT_EQ(::send(client, payload.data(), payload.size(), 0), ssize_t(payload.size()));
    std::string received;
    std::vector<char> chunk(4096);
    while (received.size() < payload.size()) {
        const int n = fnsRecvFromTo(accepted, chunk.data(), int(chunk.size()), 0, nullptr, nullptr, nullptr, nullptr,
                                    &error);
        // An error or an early close ends the loop, and the comparison after it then shows how
        // much had arrived.
        if (n <= 0) break;
        received.append(chunk.data(), size_t(n));
    }
    EXPECT_EQ(received, payload);
    ASSERT_EQ(fnsSendTo(accepted, "echo", 4, 0, nullptr, 0, &error), 4) << error;
    // Eight zeroed bytes keep the four-byte answer terminated for the string comparison.
    char answer[8] = {};
    EXPECT_EQ(::recv(client, answer, sizeof answer, 0), 4);
    EXPECT_STREQ(answer, "echo");
    ::close(client);
    fnsClose(accepted, &error);
    fnsClose(listener, &error);

    const std::string statistics = netIf.GetProperty(0x506);
    EXPECT_EQ(statistics.find("Avg Rx: nan"), std::string::npos) << statistics;
    EXPECT_NE(statistics.find("Max TxQ: "), std::string::npos) << statistics;
}

// Datagrams a kit UDP socket on `port` receives within `milliseconds`.
std::vector<std::string> KitDatagrams(int socket, int milliseconds) {
    // The socket must be non-blocking: the inner loop empties it until a receive returns nothing,
    // and a blocking socket would stay in that call. The full time is spent even when data has
    // already come, so that a late or unwanted datagram is seen too.
    std::vector<std::string> received;
    char buffer[256];
    int error = 0;
    for (int waited = 0; waited < milliseconds; waited += 20) {
        for (;;) {
            const int n = fnsRecvFromTo(socket, buffer, sizeof buffer, 0, nullptr, nullptr, nullptr, nullptr, &error);
            if (n <= 0) break;
            received.emplace_back(buffer, size_t(n));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return received;
}

// Tries the filter in two phases with one socket: first four frames of which two may pass, then
// the group frame again once the socket has joined. The texts name the frames, so the received
// list tells which ones got through.
TEST_F(NetIfTapTest, ReceiveFilterPassesOwnBroadcastAndJoinedGroupsOnly) {
    tNetIfFusion& netIf = Running(std::make_unique<tNetIfFusion>(Settings(), Vlan("kn7", true)));
    ASSERT_TRUE(WaitFor([&] { return netIf.GetProperty(kNetIfPropIpv4Addresses).size() == 12; }));
    const std::string mac = netIf.GetProperty(kNetIfPropMacAddress);
    char own[18];
    std::snprintf(own, sizeof own, "%02x:%02x:%02x:%02x:%02x:%02x", uint8_t(mac[0]), uint8_t(mac[1]),
                  uint8_t(mac[2]), uint8_t(mac[3]), uint8_t(mac[4]), uint8_t(mac[5]));
    int error = 0;
    const int socket = fnsSocket(FNS_AF_INET, FNS_SOCK_DGRAM, 0, &error);
    ASSERT_GE(socket, 0) << error;
    // Bound to the wildcard address, so the socket itself does not turn away the group's datagrams
    // for their destination address.
    sockaddr_in any = kittest::KitIpv4(7000, "0.0.0.0");
    ASSERT_EQ(fnsBind(socket, reinterpret_cast<sockaddr*>(&any), sizeof any, &error), 0) << error;
    int on = 1;
    ASSERT_EQ(fnsSetSockOpt(socket, FNS_SOL_SOCKET, FNS_SO_NONBLOCK, &on, sizeof on, &error), 0) << error;

    // Another MAC with the kit's IP would pass lwIP: only the filter stops it.
    SendFromLinux({{"02:99:99:99:99:99", kKitIp, "other-mac"},
                   {"01:00:5e:01:02:03", "239.1.2.3", "not-joined"},
                   {"ff:ff:ff:ff:ff:ff", kKitIp, "broadcast"},
                   {own, kKitIp, "own"}},
                  7000);
    std::vector<std::string> received = KitDatagrams(socket, 1500);
    // Sorted, so the comparison does not depend on the order of arrival.
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, (std::vector<std::string>{"broadcast", "own"}));

    // Joining: the kit reports the group (IGMP on the wire) and the
    // device's filter lets it in.
    const LiveCapture capture(kTap, "igmp", {"eth.src", "igmp.maddr"}, m_dir + "/igmp.txt");
    ASSERT_TRUE(capture.Started()) << capture.Output();
    ip_mreq join{};
    inet_pton(AF_INET, "239.1.2.3", &join.imr_multiaddr);
    // The membership picks its interface by address, here the one the fixture gave kn7.
    inet_pton(AF_INET, kKitIp, &join.imr_interface);
    ASSERT_EQ(fnsSetSockOpt(socket, FNS_IPPROTO_IP, FNS_IP_ADD_MEMBERSHIP, &join, sizeof join, &error), 0) << error;
    // One line of the capture holds the two fields with a tab between them: the interface's own
    // MAC as source, then the group. Waiting for it also puts the join ahead of the datagram sent
    // next.
    EXPECT_TRUE(capture.WaitForText(std::string(own) + "\t239.1.2.3", 20000)) << capture.Output();
    SendFromLinux({{"01:00:5e:01:02:03", "239.1.2.3", "joined"}}, 7000);
    EXPECT_EQ(KitDatagrams(socket, 1000), (std::vector<std::string>{"joined"}));
    fnsClose(socket, &error);
}

// Puts a tagged sub-interface on an untagged base that has no address itself. Traffic is checked
// in both directions: a tagged datagram from Linux must reach the kit's socket, and what the kit
// sends must leave with tag, priority and the base's MAC.
TEST_F(NetIfTapTest, TaggedVlanTalksToLinuxWithItsTagPriorityAndTheParentsMac) {
    tNetIfFusion& base = Running(std::make_unique<tNetIfFusion>(Settings(), Vlan("kn8", false)));
    tIpStackConfig::Vlan record = Vlan("kn8.5", false);
    record.isTagged = true;
    record.id = 5;
    record.priority = 3;
    record.ipv4Mode = tIpStackConfig::Ipv4Mode::static_;
    record.ipv4StaticAddresses.push_back({"10.82.5.2", "255.255.255.0"});
    // The sub-interface finds its base by the name "kn8", so the base is created and running
    // before this line.
    tNetIfFusionVlan vlan("ENET1", "kn8", record);
    vlan.BringUp();
    ASSERT_TRUE(WaitFor([&] { return vlan.GetProperty(kNetIfPropIpv4Addresses).size() == 12; }));
    const std::string mac = base.GetProperty(kNetIfPropMacAddress);
    char parent[18];
    std::snprintf(parent, sizeof parent, "%02x:%02x:%02x:%02x:%02x:%02x", uint8_t(mac[0]), uint8_t(mac[1]),
                  uint8_t(mac[2]), uint8_t(mac[3]), uint8_t(mac[4]), uint8_t(mac[5]));
    int error = 0;
    const int socket = fnsSocket(FNS_AF_INET, FNS_SOCK_DGRAM, 0, &error);
    ASSERT_GE(socket, 0) << error;
    sockaddr_in local = kittest::KitIpv4(7005, "10.82.5.2");
    ASSERT_EQ(fnsBind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local, &error), 0) << error;
    int on = 1;
    ASSERT_EQ(fnsSetSockOpt(socket, FNS_SOL_SOCKET, FNS_SO_NONBLOCK, &on, sizeof on, &error), 0) << error;

    // Started before anything is sent. The "vlan" filter leaves out untagged frames, so the kit's
    // traffic shows up here just when it carries a tag.
    const LiveCapture capture(kTap, "vlan", {"eth.src", "vlan.id", "vlan.priority"}, m_dir + "/vlan.txt");
    ASSERT_TRUE(capture.Started()) << capture.Output();
    // Tagged 5 from Linux: a datagram for the VLAN's socket, and an echo
    // request the kit answers on the VLAN (first asking for Linux's MAC).
    const std::string script =
        "import sys\n"
        "from scapy.all import Ether, Dot1Q, IP, UDP, ICMP, Raw, sendp\n"
        "e = Ether(dst=sys.argv[2])/Dot1Q(vlan=5)\n"
        "sendp(e/IP(src='10.82.5.1', dst='10.82.5.2')/UDP(sport=4000, dport=7005)/Raw(b'tagged'),"
        " iface=sys.argv[1], verbose=False)\n"
        "sendp(e/IP(src='10.82.5.1', dst='10.82.5.2')/ICMP(), iface=sys.argv[1], verbose=False)\n";
    // The frames are addressed to the base's MAC, as the sub-interface has none of its own.
    RunTool({"/usr/bin/python3", "-c", script, kTap, parent});
    EXPECT_EQ(KitDatagrams(socket, 1000), (std::vector<std::string>{"tagged"}));
    // Source MAC, VLAN id 5 and priority 3 on one line. The frames injected above have this MAC as
    // destination, not as source, so they cannot satisfy the check.
    EXPECT_TRUE(capture.WaitForText(std::string(parent) + "\t5\t3", 20000)) << capture.Output();
    fnsClose(socket, &error);
    // The sub-interface goes down while its base is still up; the base is stopped later, in
    // TearDown.
    vlan.BringDown();
}

// A base marked hidden carries two tagged sub-interfaces at the same time. They share its MAC, but
// neither its hidden mark nor its interface index.
TEST_F(NetIfTapTest, TwoTaggedVlansOnAMadeUpHiddenBase) {
    tIpStackConfig::Vlan baseRecord = Vlan("kn9untag", false);
    baseRecord.hidden = true;
    tNetIfFusion& base = Running(std::make_unique<tNetIfFusion>(Settings(), baseRecord));
    // The flag is read as one raw byte, so the expected value is a string holding the byte 1, not
    // the character "1".
    EXPECT_EQ(base.GetProperty(kNetIfPropHidden), std::string(1, '\1'));
    std::vector<std::unique_ptr<tNetIfFusionVlan>> vlans;
    for (uint16_t id : {10, 20}) {
        tIpStackConfig::Vlan record = Vlan("kn9." + std::to_string(id), false);
        record.isTagged = true;
        record.id = id;
        vlans.push_back(std::make_unique<tNetIfFusionVlan>("ENET1", "kn9untag", record));
        vlans.back()->BringUp();
    }
    for (auto& vlan : vlans) {
        // The MAC must be equal and the index different: the three interfaces look alike on the
        // wire, yet the kit has to tell them apart.
        EXPECT_EQ(vlan->GetProperty(kNetIfPropMacAddress), base.GetProperty(kNetIfPropMacAddress));
        EXPECT_EQ(vlan->GetProperty(kNetIfPropHidden), std::string(1, '\0'));
        EXPECT_NE(vlan->GetPropertyAs<uint32_t>(kNetIfPropIndex), base.GetPropertyAs<uint32_t>(kNetIfPropIndex));
        vlan->BringDown();
    }
}

// The board's side of the port: read mode 1, the loop-back write modes and
// the link property, through the device proxy on ENET1.
TEST_F(NetIfTapTest, BoardReadModeOneAndLoopBackWriteModes) {
    const tPortId id = FindInterfaceByName("ENET1");
    const auto proxy = OpenDeviceBySerialNumber(id.serialNum);
    using kelvrnhm_ae_1_0::tDriverStatus;
    tDriverStatus s;
    int32_t rx = -1, tx = -1;
    // The stream buffers are handed to the board by address and stay owned by the test. They have
    // to outlive both objects, which are therefore destroyed at the end of the body, before the
    // vectors go.
    std::vector<uint8_t> rxBuffer(1 << 20), txBuffer(1 << 20);
    // The third argument picks the direction: 0 for the receive object here, 1 for the transmit
    // object below.
    proxy->CreateObject(id.portIndex, 0, 0, 2, rx, s);
    proxy->CreateObject(id.portIndex, 0, 1, 2, tx, s);
    proxy->CommitObject(id.portIndex, rx, reinterpret_cast<uintptr_t>(rxBuffer.data()), rxBuffer.size(), s);
    proxy->CommitObject(id.portIndex, tx, reinterpret_cast<uintptr_t>(txBuffer.data()), txBuffer.size(), s);
    proxy->StartObject(id.portIndex, rx, s);
    proxy->StartObject(id.portIndex, tx, s);
    ASSERT_EQ(s.code, 0);
    // Frames of the kit's broadcast-free kind: a unicast to nobody.
    std::vector<uint8_t> frame(80, 0x5A);
    // A 14-byte Ethernet header: destination 02:77:77:77:77:77, source 02:66:66:66:66:66, type
    // 0x88b5. The other 66 of the 80 bytes stay 0x5A, which gives the comparison of the looped
    // copy a known content.
    std::memcpy(frame.data(), "\x02\x77\x77\x77\x77\x77\x02\x66\x66\x66\x66\x66\x88\xb5", 14);
    std::vector<uint8_t> in(1600);
    // Reads at most one frame, waiting up to 20 ms. The count goes in as the room for one
    // descriptor and comes back as the number of frames read. The result is that number when the
    // call succeeds and the status code when it does not, so one value serves both kinds of check.
    auto read = [&](int32_t& flags) {
        tRxDescriptor d;
        d.buffer = reinterpret_cast<uintptr_t>(in.data());
        d.length = int32_t(in.size());
        uint64_t n = 1;
        tDriverStatus r;
        proxy->ReadDescriptors(id.portIndex, rx, reinterpret_cast<uintptr_t>(&d), n, 20, 1, r);
        flags = d.flags;
        return r.code == 0 ? int32_t(n) : r.code;
    };
    int32_t flags = 0;
    // Without emptying the object first, a frame that Linux sent on its own could be taken for the
    // looped copy.
    while (read(flags) > 0) {  // whatever Linux sent meanwhile
    }
    struct Case {
        uint32_t mode;
        bool looped, onWire;
    };
    // The modes build on each other in bits. Mode 1 sends to the wire alone; 3 (1 + 2) also loops
    // a copy back to the receive object; 7 (1 + 2 + 4) keeps the copy but leaves the wire out.
    for (const Case c : {Case{1, false, true}, Case{3, true, true}, Case{7, true, false}}) {
        SCOPED_TRACE(c.mode);
        // Taken before the write, so that a quick arrival is not missed. What the board transmits
        // is counted by Linux as received on the TAP.
        const int64_t before = keltest::InterfaceCounter(kTap, "rx_packets");
        tTxDescriptor d;
        d.data = reinterpret_cast<uintptr_t>(frame.data());
        d.length = int32_t(frame.size());
        uint64_t n = 1;
        tDriverStatus w;
        proxy->WriteDescriptors(id.portIndex, tx, reinterpret_cast<uintptr_t>(&d), n, 0, c.mode, w);
        ASSERT_EQ(w.code, 0);
        if (c.looped) {
            ASSERT_EQ(read(flags), 1);
            // Bit 0x10 of the descriptor's flags marks the frame as one looped back.
            EXPECT_EQ(flags & 0x10, 0x10);
            EXPECT_EQ(std::memcmp(in.data(), frame.data(), frame.size()), 0);
        }
        // In modes 3 and 7 this shows that there was one copy and not two; in mode 1, that nothing
        // came back at all.
        EXPECT_EQ(read(flags), kelvornErrTimeout);
        // WaitFor returns as soon as the counter moves, so two seconds cost nothing when a frame
        // is expected. Where none is expected the whole time has to pass, which is why that case
        // waits just 300 ms.
        EXPECT_EQ(WaitFor([&] { return keltest::InterfaceCounter(kTap, "rx_packets") > before; }, c.onWire ? 2000 : 300),
                  c.onWire);
    }
    uint64_t interrupts = 0;
    int32_t written = 0;
    proxy->GetProperty(id.portIndex, rx, 0x0910FEF3, &interrupts, sizeof interrupts, written, s);
    EXPECT_EQ(written, 8);
    // Modes 3 and 7 each delivered one frame, and each was read before the next was written, which
    // makes at least two interrupts.
    EXPECT_GE(interrupts, 2u);
    proxy->StopObject(id.portIndex, rx, s);
    // A stopped object answers with its own code, which differs from the timeout a running but
    // idle object gives.
    EXPECT_EQ(read(flags), kelvornErrNotRunning);
    proxy->DestroyObject(id.portIndex, tx, s);
    proxy->DestroyObject(id.portIndex, rx, s);
}

// Linux UDP socket on 10.81.0.1:`port`, non-blocking.
int HostUdpSocket(uint16_t port) {
    // Non-blocking, because HostDatagrams empties the socket until recv has nothing more. The
    // caller closes the descriptor.
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    inet_pton(AF_INET, kHostIp, &local.sin_addr);
    // EXPECT and not ASSERT: the fatal form returns without a value, which a function returning
    // int does not allow.
    EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local), 0) << std::strerror(errno);
    return s;
}

// The Linux counterpart of KitDatagrams, with the same rule: the whole time is spent, so an empty
// result means that nothing came during that time, not just that nothing was there yet.
std::vector<std::string> HostDatagrams(int socket, int milliseconds) {
    std::vector<std::string> received;
    char buffer[256];
    for (int waited = 0; waited < milliseconds; waited += 20) {
        for (ssize_t n; (n = ::recv(socket, buffer, sizeof buffer, 0)) > 0;) received.emplace_back(buffer, size_t(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return received;
}

// The value's four bytes as they lie in memory, which is the form the numeric properties are
// written in: on a little-endian machine 3 becomes 03 00 00 00.
std::string U32Bytes(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

// Uses two interfaces one after the other: kn10 for holding transmits, then kn11 for the drop
// rules, which need a frame count starting at zero. The kit socket and the Linux socket are kept
// across the change. Both senders number their datagrams from 1, so a received list shows exactly
// which ones are missing.
TEST_F(NetIfTapTest, DisabledHoldsTransmitsAndDropRulesTakeEveryThirdWithItsFollower) {
    tNetIfFusion& netIf = Running(std::make_unique<tNetIfFusion>(Settings(), Vlan("kn10", true)));
    ASSERT_TRUE(WaitFor([&] { return netIf.GetProperty(kNetIfPropIpv4Addresses).size() == 12; }));
    int error = 0;
    const int kit = fnsSocket(FNS_AF_INET, FNS_SOCK_DGRAM, 0, &error);
    sockaddr_in kitLocal = kittest::KitIpv4(7010, "0.0.0.0");
    ASSERT_EQ(fnsBind(kit, reinterpret_cast<sockaddr*>(&kitLocal), sizeof kitLocal, &error), 0) << error;
    int on = 1;
    ASSERT_EQ(fnsSetSockOpt(kit, FNS_SOL_SOCKET, FNS_SO_NONBLOCK, &on, sizeof on, &error), 0) << error;
    const int host = HostUdpSocket(7011);
    sockaddr_in toHost = kittest::KitIpv4(7011, kHostIp);
    sockaddr_in toKit{};
    toKit.sin_family = AF_INET;
    toKit.sin_port = htons(7010);
    inet_pton(AF_INET, kKitIp, &toKit.sin_addr);
    auto kitSends = [&](int count) {
        for (int i = 1; i <= count; ++i) {
            const std::string text = std::to_string(i);
            ASSERT_EQ(fnsSendTo(kit, text.data(), int(text.size()), 0, reinterpret_cast<sockaddr*>(&toHost),
                                sizeof toHost, &error),
                      int(text.size()))
                << error;
        }
    };
    auto hostSends = [&](int count) {
        for (int i = 1; i <= count; ++i) {
            const std::string text = std::to_string(i);
            ::sendto(host, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&toKit), sizeof toKit);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    // Both sides learn each other's MAC first.
    hostSends(1);
    ASSERT_EQ(KitDatagrams(kit, 1000), (std::vector<std::string>{"1"}));
    kitSends(1);
    ASSERT_EQ(HostDatagrams(host, 1000), (std::vector<std::string>{"1"}));

    // Disabled: what the kit sends waits in the queue until the flag clears.
    netIf.SetProperty(0x515, std::string(1, '\1'));
    EXPECT_EQ(netIf.GetProperty(0x515), std::string(1, '\1'));
    // Each send must still report its full length: while the flag is set, datagrams are held, not
    // refused.
    kitSends(3);
    EXPECT_TRUE(HostDatagrams(host, 300).empty());
    netIf.SetProperty(0x515, std::string(1, '\0'));
    // After the release all three arrive, in the order they were sent.
    EXPECT_EQ(HostDatagrams(host, 1000), (std::vector<std::string>{"1", "2", "3"}));
    // The three held datagrams were queued at once (a frame the kit sends
    // on its own, such as an ARP refresh, may have joined them).
    const std::string statistics = netIf.GetProperty(0x506);
    const size_t maxQueue = statistics.find("Max TxQ: ");
    ASSERT_NE(maxQueue, std::string::npos) << statistics;
    // The label "Max TxQ: " is nine characters long, so the number starts nine past its position.
    EXPECT_GE(std::stoi(statistics.substr(maxQueue + 9)), 3) << statistics;

    // The rules count every frame of the interface's life: a fresh one, its
    // rules set before it reads anything, and Linux told its MAC.
    m_netIf->Stop();
    // Done by hand because Running merely replaces the pointer and would not stop the old
    // interface. After the reset below, the reference netIf no longer refers to an object; the
    // rest of the test uses netIf2.
    m_netIf->BringDown();
    m_netIf.reset();
    auto fresh = std::make_unique<tNetIfFusion>(Settings(), Vlan("kn11", true));
    // 0x516 and 0x518 take the period, 3; 0x517 and 0x519 take the number of frames dropped in a
    // row, 2. Both directions thus get the same rule.
    for (uint32_t id : {0x516u, 0x518u}) fresh->SetProperty(id, U32Bytes(3));
    for (uint32_t id : {0x517u, 0x519u}) fresh->SetProperty(id, U32Bytes(2));
    char mac[18];
    const tMacBytes& m = fresh->Mac();
    std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    // A static neighbour entry spares Linux an ARP request. That request would be a received frame
    // too, and would shift which datagrams are dropped.
    RunTool({IpTool(), "neigh", "replace", kKitIp, "lladdr", mac, "dev", kTap});
    tNetIfFusion& netIf2 = Running(std::move(fresh));
    ASSERT_TRUE(WaitFor([&] { return netIf2.GetProperty(kNetIfPropIpv4Addresses).size() == 12; }));
    hostSends(10);
    // The third frame is dropped together with the one after it, and so on: 3 and 4, 6 and 7, 9
    // and 10 are lost, which leaves 1, 2, 5 and 8.
    EXPECT_EQ(KitDatagrams(kit, 1000), (std::vector<std::string>{"1", "2", "5", "8"}));
    // The kit knows Linux's MAC without asking (a dropped ARP request would
    // hold the datagrams back).
    const std::string link = RunTool({IpTool(), "-o", "link", "show", kTap});
    const size_t at = link.find("link/ether ");
    ASSERT_NE(at, std::string::npos) << link;
    uint8_t hostMac[6];
    // The label "link/ether " is 11 characters long, and each byte takes two digits and a colon.
    // Byte i therefore starts at 11 + 3i: byte 0 at 11, byte 5 at 26.
    for (size_t i = 0; i < 6; ++i) hostMac[i] = uint8_t(std::stoul(link.substr(at + 11 + i * 3, 2), nullptr, 16));
    in_addr hostIp{};
    inet_pton(AF_INET, kHostIp, &hostIp);
    ASSERT_EQ(fnsArpCacheAddPermanent("kn11", hostMac, FNS_AF_INET, &hostIp, 4), 0);
    // The kit's own frames (reports) also count: whatever the phase,
    // one datagram in three passes, three apart.
    kitSends(10);
    const std::vector<std::string> out = HostDatagrams(host, 1500);
    // Of ten datagrams with one in three passing, the phase decides the number: 1, 4, 7, 10 makes
    // four, while 2, 5, 8 or 3, 6, 9 makes three.
    EXPECT_TRUE(out.size() == 3 || out.size() == 4) << out.size();
    for (size_t i = 1; i < out.size(); ++i) EXPECT_EQ(std::stoi(out[i]) - std::stoi(out[i - 1]), 3) << out[i];
    ::close(host);
    fnsClose(kit, &error);
}

// Calls the control entry point directly with the interface's kit device. Refused calls come
// first, then code 0x650D is used to hold and release, with real datagrams showing that traffic
// gets through in both states.
TEST_F(NetIfTapTest, ControlCodesHoldTransmitsForThePortThreadAndRefuseTheRest) {
    tNetIfFusion& netIf = Running(std::make_unique<tNetIfFusion>(Settings(), Vlan("kn12", true)));
    ASSERT_TRUE(WaitFor([&] { return netIf.GetProperty(kNetIfPropIpv4Addresses).size() == 12; }));
    uint8_t hold = 1, release = 0, other = 2;
    struct Case {
        int code;
        void* argument;
        int result;
    };
    // Three ways to be refused with 5: a value that is neither 0 nor 1, no argument at all, and an
    // unknown code with an otherwise valid argument.
    for (const Case c : {Case{0x650D, &other, 5}, Case{0x650D, nullptr, 5}, Case{0x1234, &hold, 5}})
        EXPECT_EQ(tNetIfFusion::OnControl(netIf.KitDevice(), c.code, c.argument), c.result) << std::hex << c.code;

    int error = 0;
    const int kit = fnsSocket(FNS_AF_INET, FNS_SOCK_DGRAM, 0, &error);
    const int host = HostUdpSocket(7013);
    sockaddr_in toHost = kittest::KitIpv4(7013, kHostIp);
    auto send = [&](const char* text) {
        EXPECT_EQ(fnsSendTo(kit, text, int(std::strlen(text)), 0, reinterpret_cast<sockaddr*>(&toHost), sizeof toHost,
                            &error),
                  int(std::strlen(text)));
    };
    send("first");  // resolves Linux's MAC
    ASSERT_EQ(HostDatagrams(host, 1000), (std::vector<std::string>{"first"}));
    // Reads the deepest queue so far out of the statistics text, skipping the nine characters of
    // the label.
    const auto maxQueue = [&] {
        const std::string text = netIf.GetProperty(0x506);
        return std::stoul(text.substr(text.find("Max TxQ: ") + 9));
    };
    const unsigned long before = maxQueue();
    // Held: a socket's datagrams go through the queue, which the port
    // thread empties on its next turn.
    ASSERT_EQ(tNetIfFusion::OnControl(netIf.KitDevice(), 0x650D, &hold), 0);
    // Unlike the disabled flag 0x515, this hold does not stop the traffic: both datagrams arrive
    // without a release.
    send("a");
    send("b");
    EXPECT_EQ(HostDatagrams(host, 1000), (std::vector<std::string>{"a", "b"}));
    // The figure is a maximum, so it cannot fall below the earlier one, and at least 1 shows that
    // the queue was used. Two is not demanded, because the port thread may have sent "a" before
    // "b" is queued.
    EXPECT_GE(maxQueue(), std::max(before, 1ul));
    ASSERT_EQ(tNetIfFusion::OnControl(netIf.KitDevice(), 0x650D, &release), 0);
    send("c");
    EXPECT_EQ(HostDatagrams(host, 1000), (std::vector<std::string>{"c"}));
    ::close(host);
    fnsClose(kit, &error);
}

// The interface is constructed but neither brought up nor started, so its properties have to be
// answered from the constructor's work alone.
TEST_F(NetIfTapTest, MtuRuleAndPropertiesBeforeTheFirstRead) {
    tNetIfSettings settings = Settings();
    tNetIfFusion netIf(settings, Vlan("kn1", false));
    const uint32_t mtu = netIf.GetPropertyAs<uint32_t>(kNetIfPropMtu);
    // MTU 0: the port's largest payload less the Ethernet header and tag.
    {
        const tPortId id = FindInterfaceByName("ENET1");
        const auto proxy = OpenDeviceBySerialNumber(id.serialNum);
        uint32_t maxPayload = 0;
        int32_t written = 0;
        kelvrnhm_ae_1_0::tDriverStatus s;
        proxy->GetProperty(id.portIndex, kPortHandle, qvPropSession_PayldLenMax, &maxPayload, 4, written, s);
        ASSERT_EQ(s.code, 0);
        EXPECT_EQ(maxPayload, 1518u) << "a standard port: 1500 bytes with the Ethernet header and a VLAN tag";
        // 18 is the 14-byte Ethernet header plus the 4-byte VLAN tag: 1518 - 18 = 1500.
        EXPECT_EQ(mtu, maxPayload - 18);
    }
    EXPECT_EQ(netIf.GetProperty(kNetIfPropBusInterfaceName), "ENET1");
    // No frame has been sent or read yet, so both averages have nothing to divide by and print as
    // -nan, while the two counts are plain zeros.
    EXPECT_EQ(netIf.GetProperty(0x506), "Avg Tx: -nan; Avg Rx: -nan; Ints/s: 0; Max TxQ: 0");
    EXPECT_EQ(netIf.GetPropertyAs<uint8_t>(kNetIfPropHidden), 0);
    EXPECT_EQ(CodeOf([&] { netIf.GetProperty(0x1234); }), kelvrnipstackErrUnknownProperty);
    EXPECT_EQ(CodeOf([&] { netIf.SetProperty(0x1234, "x"); }), kelvrnipstackErrUnknownProperty);
    // The data must have the exact size: 0x515 takes one byte and 0x516 four. Two bytes for the
    // first and one for the second get the same code, although the first is too long rather than
    // too short.
    EXPECT_EQ(CodeOf([&] { netIf.SetProperty(0x515, "ab"); }), kelvrnipstackErrBufferTooSmall);
    EXPECT_EQ(CodeOf([&] { netIf.SetProperty(0x516, "a"); }), kelvrnipstackErrBufferTooSmall);

    // The largest MTU the port takes; one more fails.
    settings.mtu = mtu;
    // With the port's 1500 the constructor succeeds, with 1501 it throws. The interface kn1 is
    // still open meanwhile, so the port accepts a second one beside it.
    EXPECT_EQ(CodeOf([&] { tNetIfFusion accepted(settings, Vlan("kn2", false)); }), 0);
    settings.mtu = mtu + 1;
    EXPECT_EQ(CodeOf([&] { tNetIfFusion refused(settings, Vlan("kn3", false)); }), kelvrnipstackErrMtuTooLarge);
}

// Counts the link changes the port thread reports.
class tLinkCountingNetIf : public tNetIfFusion {
public:
    using tNetIfFusion::tNetIfFusion;
    // Must pass the call on: the base class brings the change to the kit, and the test waits for
    // the operational state that follows from it.
    void LinkChanged(bool up) override {
        ++(up ? ups : downs);
        tNetIfFusion::LinkChanged(up);
    }
    // Atomic because the port thread counts while the test's thread reads.
    std::atomic<int> ups{0}, downs{0};
};

TEST_F(NetIfTapTest, LinkDownAndUpThroughKelsimReachTheKitOnceEach) {
    auto counting = std::make_unique<tLinkCountingNetIf>(Settings(), Vlan("kn4", false));
    // Taken before the pointer is moved. It stays valid, since Running moves just the ownership
    // into the fixture and the object itself remains where it is.
    const tLinkCountingNetIf& links = *counting;
    tNetIfFusion& netIf = Running(std::move(counting));
    auto operational = [&] { return netIf.GetPropertyAs<uint8_t>(kNetIfPropOperStatus); };
    ASSERT_TRUE(WaitFor([&] { return operational() == 1; }));
    RunTool({kKelsim, "set", e2etest::kEthernetBoard, "link", "0", "--port", "0"});
    // Waiting for the down state before setting the link up again keeps the two changes apart;
    // otherwise a short drop could pass between two checks unseen.
    EXPECT_TRUE(WaitFor([&] { return operational() == 0; }));
    RunTool({kKelsim, "set", e2etest::kEthernetBoard, "link", "1", "--port", "0"});
    EXPECT_TRUE(WaitFor([&] { return operational() == 1; }));
    // Several half-second checks later: the first state and each change
    // reported once.
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    // The first up when the port starts, and the second after the link returns. The 1600 ms cover
    // about three further checks, each of which would raise a count if an unchanged link were
    // reported again.
    EXPECT_EQ(links.ups, 2);
    EXPECT_EQ(links.downs, 1);
}

TEST_F(NetIfTapTest, LookupThroughThePublicApi) {
    const tPortId enet1 = FindInterfaceByName("ENET1");
    const tPortId enet2 = FindInterfaceByName("ENET2");
    EXPECT_EQ(enet1.portIndex, 0u);
    EXPECT_EQ(enet2.portIndex, 1u);
    // Both ports belong to one board, so they share its serial number and differ in the port
    // index, which counts from 0 while the names count from 1.
    EXPECT_EQ(enet1.serialNum, enet2.serialNum);
    EXPECT_NE(OpenDeviceBySerialNumber(enet1.serialNum), nullptr);
    // Names are exact, and a CAN port of the name is no Ethernet port.
    for (const char* name : {"enet1", "CAN1", ""})
        EXPECT_EQ(CodeOf([&] { FindInterfaceByName(name); }), kelvornErrInterfaceNotFound) << name;
    EXPECT_EQ(CodeOf([&] { OpenDeviceBySerialNumber(enet1.serialNum + 1000); }), kelvornErrAliasCharacter);
    // The serial of a board that is there, but no automotive-Ethernet board.
    kelsim::cSimSystem system(Root());
    kelsim::tBoardInfo can;
    std::string error;
    // Takes the CAN board's serial from the simulated system itself, so the refusal below is about
    // the kind of board and not about an unknown number.
    ASSERT_TRUE(system.FindBoard(e2etest::kCanBoard, can, error)) << error;
    EXPECT_EQ(CodeOf([&] { OpenDeviceBySerialNumber(can.serialNumber); }), kelvornErrAliasCharacter);
    tNetIfSettings settings = Settings();
    settings.busInterfaceName = "enet1";
    // The constructor passes on the lookup's own code for a name that does not match exactly.
    EXPECT_EQ(CodeOf([&] { tNetIfFusion netIf(settings, Vlan("kn5", false)); }), kelvornErrInterfaceNotFound);
}

// Checks which properties a tagged sub-interface takes from its base, which it answers itself and
// which it does not know. No traffic is needed, so neither interface has an address.
TEST_F(NetIfTapTest, VlanOnTheUntaggedBaseUsesItsMacAndAnswersItsProperties) {
    tNetIfFusion& base = Running(std::make_unique<tNetIfFusion>(Settings(), Vlan("kn6", false)));
    tIpStackConfig::Vlan record = Vlan("kn6.5", false);
    record.isTagged = true;
    record.id = 5;
    record.priority = 3;
    tNetIfFusionVlan vlan("ENET1", "kn6", record);
    vlan.BringUp();
    vlan.Start();
    EXPECT_EQ(vlan.GetProperty(kNetIfPropMacAddress), base.GetProperty(kNetIfPropMacAddress));
    EXPECT_EQ(vlan.GetProperty(kNetIfPropVlanName), "kn6.5");
    EXPECT_EQ(vlan.GetProperty(kNetIfPropBusInterfaceName), "ENET1");
    EXPECT_EQ(vlan.GetProperty(kNetIfPropHidden), std::string(1, '\0'));
    // These ids belong to the port, such as the statistics (0x506) and the transmit hold (0x515),
    // and a sub-interface does not answer them.
    for (uint32_t id : {0x506u, 0x507u, 0x512u, 0x513u, 0x515u})
        EXPECT_EQ(CodeOf([&] { vlan.GetProperty(id); }), kelvrnipstackErrUnknownProperty) << std::hex << id;
    EXPECT_EQ(CodeOf([&] { vlan.SetProperty(0x514, std::string(4, '\0')); }), kelvrnipstackErrUnknownProperty);
    // Off without an object and with empty data: nothing to destroy.
    vlan.SetProperty(0x507, std::string(1, '\0'));
    vlan.SetProperty(0x507, "");
    EXPECT_EQ(vlan.GetIPsec(), nullptr);
    vlan.Stop();
    vlan.BringDown();
}

// The port thread's fault modes end the process, on ENET2 (no TAP: the
// child runs the fixture again).
class NetIfFaultDeathTest : public e2etest::SimulatedBusFixture {
protected:
    void SetUp() override {
        e2etest::SimulatedBusFixture::SetUp();
        UseEthernetBoard();
        kitstack::StartKitAndClock();
    }
};

TEST_F(NetIfFaultDeathTest, FaultModesEndTheProcessWithAStatusFile) {
    // In this style the child runs the program anew up to the EXPECT_EXIT instead of going on from
    // a plain fork. The kit's threads already run here, and a fork would copy just the calling
    // thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this body too: a folder both find, in the program's root.
    const std::string folder = Root() + "/netif-fault";
    std::filesystem::create_directories(folder);
    // The child inherits TMPDIR, so its status file lands where the parent looks for it.
    keltest::ScopedEnv tmp("TMPDIR", folder);
    struct Case {
        int32_t mode;
        const char* member;
    };
    // Mode 1 reports its text under "std_exception_what", mode 2 under "debug"; the exit code and
    // the message are the same for both.
    for (const Case c : {Case{1, "std_exception_what"}, Case{2, "debug"}}) {
        const std::string name = "netif-fault-" + std::to_string(c.mode);
        // The port thread has to end the child with code 1 and the message on stderr. If it does
        // not, the child exits with 0 after 20 seconds and the check fails instead of hanging.
        EXPECT_EXIT(
            {
                nKELVRNIPSTACK_LIB_23_8::SetProcessIpcName(name);
                tNetIfSettings settings;
                settings.busInterfaceName = "ENET2";
                settings.rxStreamBufferSize = settings.txStreamBufferSize = 1 << 16;
                tIpStackConfig::Vlan vlan;
                vlan.name = "kf" + std::to_string(c.mode);
                tNetIfFusion netIf(settings, vlan);
                netIf.SetProperty(0x514, std::string(reinterpret_cast<const char*>(&c.mode), 4));
                netIf.Start();
                std::this_thread::sleep_for(std::chrono::seconds(20));
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), "This is a debug exception. Ignore");
        const std::string file = keltest::readFile(folder + "/" + name + ".json");
        // rfind with position 0 asks whether the file starts with the text: the status code has
        // the first line to itself, and the JSON members are looked for after it.
        EXPECT_EQ(file.rfind("-13000\n", 0), 0u) << file;
        EXPECT_NE(file.find(std::string("\"") + c.member + "\":\"This is a debug exception. Ignore\""),
                  std::string::npos)
            << file;
    }
}

// A read answered "no frame" or "frames lost" is no failure: the port goes
// on; any other read failure ends the process with its status file.
TEST_F(NetIfFaultDeathTest, ReadsWithoutFramesGoOnOtherReadFailuresEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A folder apart from the other test's, again at a path the child finds when it runs this body
    // anew.
    const std::string folder = Root() + "/netif-read";
    std::filesystem::create_directories(folder);
    keltest::ScopedEnv tmp("TMPDIR", folder);
    struct Case {
        int32_t code;
        int exitCode;
    };
    // The first three codes must leave the port running until the child exits with 0 by itself;
    // the last must end it with 1.
    for (const Case c : {Case{kelvornErrTimeout, 0}, Case{kelvornErrEnetReadEmpty, 0},
                         Case{kelvornErrQueueOverflow, 0}, Case{kelvornErrBadArgument, 1}}) {
        SCOPED_TRACE(c.code);
        // The cast keeps a minus sign out of the file name: a code of -1 would appear as
        // 4294967295.
        const std::string name = "netif-read-" + std::to_string(c.exitCode) + "-" + std::to_string(uint32_t(c.code));
        // The faults are set once the port thread is already reading, and they apply to read
        // requests alone. Three reads of at most 20 ms take about 60 ms, so a second is ample for
        // the port to meet them all and read normally again. Exit code 3 tells a failed setup
        // apart from both expected results.
        EXPECT_EXIT(
            {
                nKELVRNIPSTACK_LIB_23_8::SetProcessIpcName(name);
                tNetIfSettings settings;
                settings.busInterfaceName = "ENET2";
                settings.rxStreamBufferSize = settings.txStreamBufferSize = 1 << 16;
                tIpStackConfig::Vlan vlan;
                vlan.name = "kr";
                tNetIfFusion netIf(settings, vlan);
                netIf.Start();
                kelsim::ae::tAeFaultSetup faults;
                faults.errorCode = c.code;
                faults.errorCount = 3;
                faults.errorRequest = kelvrnhm_ae_1_0::requests::kReadDescriptors;
                kelsim::cSimSystem system(Root());
                std::string error;
                if (!kelsim::ae::SetAeFaults(system, e2etest::kEthernetBoard, faults, error)) _exit(3);
                // Three reads of 20 ms at most answer the code.
                std::this_thread::sleep_for(std::chrono::seconds(1));
                netIf.Stop();
                _exit(0);  // no static destructors: the program's root stays
            },
            ::testing::ExitedWithCode(c.exitCode), "");
        // The parent removes what is left of the faults, as they belong to the simulated board and
        // outlive the child. A child that ends at the first failed read leaves two of the three
        // unused, and these would reach whoever reads next.
        kelsim::cSimSystem system(Root());
        kelsim::ae::tAeFaultSetup clear;
        clear.clear = true;
        std::string error;
        EXPECT_TRUE(kelsim::ae::SetAeFaults(system, e2etest::kEthernetBoard, clear, error)) << error;
        // A port that went on has no failure to report, so there is no status file to check.
        if (c.exitCode == 0) continue;
        const std::string file = keltest::readFile(folder + "/" + name + ".json");
        // The file's first line is the very code the read was made to answer.
        EXPECT_EQ(file.rfind(std::to_string(c.code) + "\n", 0), 0u) << file;
    }
}

}  // namespace
}  // namespace nKELVRNIPSTACK_23_8
