// The kit on a TAP, Linux on the other side as the peer: ping and TCP both
// ways, link events, an 802.1Q VLAN (tshark and scapy as the oracles),
// permanent ARP entries, auto-IPv4 and a default route. Runs in a network
// namespace of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KitTapFixture.h"

// The debug-print library of the kit's port names its component.
extern "C" const char kelsdbg_componentName[] = "kelvrntcpip";

namespace {

using namespace kittap;

using Frame = std::vector<uint8_t>;

// The link address of a Linux interface (sysfs shows the first namespace's).
Frame MacOf(const std::string& tap) {
    ifreq request{};
    // The name is cut to IFNAMSIZ including its terminator, so a longer name would ask about a
    // different interface instead of overrunning the request.
    std::snprintf(request.ifr_name, IFNAMSIZ, "%s", tap.c_str());
    // The socket only serves as a handle for the ioctl. It belongs to the network namespace of the
    // calling thread, so the answer is about the interface of that name in this namespace.
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const bool ok = s >= 0 && ::ioctl(s, SIOCGIFHWADDR, &request) == 0;
    if (s >= 0) ::close(s);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(request.ifr_hwaddr.sa_data);
    // A failed query gives six zero bytes instead of an empty frame, so callers can pass data() on
    // as a link address without checking its length.
    return ok ? Frame(bytes, bytes + 6) : Frame(6, 0);
}

// Six pairs of digits and five colons make 17 characters, and the terminator fills the 18th.
// Lower-case hex with colons is also how tshark prints eth.src, which the VLAN test compares as
// text.
std::string MacText(const uint8_t* mac) {
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

// The type follows two six-byte addresses, high byte first: bytes 0x08 0x06 give 0x0806. A frame
// shorter than an Ethernet header gives 0, which equals none of the types the tests look for.
uint16_t TypeOf(const Frame& f) { return f.size() >= 14 ? uint16_t(f[12] << 8 | f[13]) : 0; }

// The IPv4 address at `offset` of a frame, as text.
std::string Ipv4At(const Frame& f, size_t offset) {
    // A short frame gives an empty text, so a comparison with an address fails and nothing is read
    // past the end. Callers pass 14 for the Ethernet header plus the field's place in the packet,
    // such as 14 + 16 for an IPv4 destination.
    if (f.size() < offset + 4) return "";
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &f[offset], text, sizeof(text));
    return text;
}

// Frames the kit sends on a TAP, as Linux receives them.
class Capture {
 public:
    // Frames queue in the socket from here on, so a test opens its Capture before the call whose
    // frames it wants. WaitFor may then start later and still find them.
    explicit Capture(const std::string& tap) {
        // With ETH_P_ALL a packet socket also gets copies of what Linux itself sends out of the
        // interface, so a predicate has to check addresses and not just the frame type.
        fd_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_ALL);
        at.sll_ifindex = static_cast<int>(if_nametoindex(tap.c_str()));
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof(at)), 0) << std::strerror(errno);
    }
    ~Capture() { ::close(fd_); }
    // Frames until one matches or `ms` passed; all seen are kept.
    bool WaitFor(const std::function<bool(const Frame&)>& match, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            pollfd ready{fd_, POLLIN, 0};
            // Waiting in slices of 50 ms brings the loop back to its deadline on a silent link, so
            // a call overruns `ms` by about one slice at most. A timeout and a failed poll are
            // both simply tried again.
            if (::poll(&ready, 1, 50) <= 0) continue;
            Frame frame(2048);
            const ssize_t n = ::recv(fd_, frame.data(), frame.size(), 0);
            if (n <= 0) continue;
            frame.resize(static_cast<size_t>(n));
            // The frame is stored before it is tested, so after a true result seen.back() is the
            // frame that matched. Several tests read its destination address that way.
            seen.push_back(frame);
            if (match(frame)) return true;
        }
        return false;
    }
    // Grows over successive WaitFor calls until the test clears it. Clearing it does not drain the
    // socket: frames queued but not yet read still turn up in the next WaitFor.
    std::vector<Frame> seen;

 private:
    int fd_ = -1;
};

// The target address lies 24 bytes into the ARP packet, after the 8-byte head, the sender's 6 + 4
// bytes and the target's link address of 6. The operation is not checked, so a reply directed at
// `target` counts as well.
bool IsArpFor(const Frame& f, const std::string& target) { return TypeOf(f) == 0x0806 && Ipv4At(f, 14 + 24) == target; }

// Waits up to `ms` for data on a kit socket; the bytes read, or -1.
int KitReceive(int s, char* buffer, int size, int ms) {
    fns_fd_set read{};
    // The set is an array of 32-bit words with one bit for each socket: socket 37 is bit 5 of word
    // 1.
    read.fds_bits[s / 32] |= 1u << (s % 32);
    // Whole seconds and the remaining microseconds: 5000 ms become {5, 0}, and 300 ms become {0,
    // 300000}.
    fclTimeval timeout{ms / 1000, (ms % 1000) * 1000};
    int err = 0;
    // A timeout and a failed select both return -1, and `err` stays local, so a caller cannot tell
    // them apart.
    if (fnsSelect(s + 1, &read, nullptr, nullptr, &timeout, &err) <= 0) return -1;
    return fnsRecvFromTo(s, buffer, size, 0, nullptr, nullptr, nullptr, nullptr, &err);
}

TEST_F(KitTap, PingAndTcpBothWaysAndLinkEvents) {
    Make(71);
    std::string output;
    EXPECT_EQ(keltest::RunProgram(keltest::PingCommand(Kit()), &output), 0) << output;

    // The kit pings Linux over a raw socket.
    int err = 0;
    const int raw = fnsSocket(FNS_AF_INET, FNS_SOCK_RAW, 1, &err);
    ASSERT_GT(raw, 0) << err;
    // An ICMP echo request: type 8, code 0, two checksum bytes still zero, identifier 0x1234 and
    // sequence number 1.
    uint8_t echo[8] = {8, 0, 0, 0, 0x12, 0x34, 0, 1};
    // The Internet checksum is the complement of the sum of the 16-bit words. Here 0x0800 + 0x1234
    // + 0x0001 = 0x1A35, which needs no carry folded back in, and its complement 0xE5CA is stored
    // as the bytes E5 CA.
    const uint16_t sum = static_cast<uint16_t>(~(0x0800 + 0x1234 + 0x0001));
    echo[2] = uint8_t(sum >> 8);
    echo[3] = uint8_t(sum);
    sockaddr_in linux = KitIpv4(Linux().c_str());
    ASSERT_EQ(fnsSendTo(raw, echo, sizeof(echo), 0, AsAddress(linux), sizeof(linux), &err), 8) << err;
    char reply[128];
    const int n = KitReceive(raw, reply, sizeof(reply), 5000);
    // The raw socket hands over the IPv4 header too: 20 bytes of header and the 8 of the echo make
    // 28. The ICMP type is therefore at index 20, and 0 there means echo reply.
    ASSERT_GE(n, 28) << "no echo reply";
    EXPECT_EQ(reply[20], 0) << "echo reply";
    fnsClose(raw, &err);

    // Linux connects to the kit.
    const int listener = fnsSocket(FNS_AF_INET, FNS_SOCK_STREAM, 0, &err);
    sockaddr_in any = KitIpv4("0.0.0.0", 7000);
    ASSERT_EQ(fnsBind(listener, AsAddress(any), sizeof(any), &err), 0) << err;
    ASSERT_EQ(fnsListen(listener, 2, &err), 0) << err;
    int linuxSide = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // fnsAccept holds up this thread until a connection comes in, so Linux connects from a second
    // one. It starts after fnsListen has succeeded, so its SYN finds a listener.
    std::thread connector([&] {
        sockaddr_in to = LinuxIpv4(Kit().c_str(), 7000);
        EXPECT_EQ(::connect(linuxSide, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0) << std::strerror(errno);
        EXPECT_EQ(::send(linuxSide, "hello kit", 9, 0), 9);
    });
    const int accepted = fnsAccept(listener, nullptr, nullptr, &err);
    // Joined before the next ASSERT, because a failing ASSERT returns from the test and destroying
    // a thread that is still joinable ends the whole process.
    connector.join();
    ASSERT_GT(accepted, 0) << err;
    char text[16] = {};
    // TCP keeps no message boundaries, so FNS_MSG_WAITALL asks for all nine bytes in one call.
    // They are sent without a terminator; the zeroed 16-byte buffer supplies the one EXPECT_STREQ
    // needs.
    ASSERT_EQ(fnsRecvFromTo(accepted, text, 9, FNS_MSG_WAITALL, nullptr, nullptr, nullptr, nullptr, &err), 9);
    EXPECT_STREQ(text, "hello kit");
    ASSERT_EQ(fnsSendTo(accepted, "hello linux", 11, 0, nullptr, 0, &err), 11);
    char back[16] = {};
    ASSERT_EQ(::recv(linuxSide, back, 11, MSG_WAITALL), 11);
    EXPECT_STREQ(back, "hello linux");
    fnsClose(accepted, &err);
    fnsClose(listener, &err);
    ::close(linuxSide);

    // The kit connects to Linux.
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in at = LinuxIpv4(Linux().c_str(), 7001);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&at), sizeof(at)), 0) << std::strerror(errno);
    ASSERT_EQ(::listen(server, 1), 0);
    const int client = fnsSocket(FNS_AF_INET, FNS_SOCK_STREAM, 0, &err);
    sockaddr_in to = KitIpv4(Linux().c_str(), 7001);
    // One thread is enough in this direction: Linux completes the handshake for a listening socket
    // by itself, and the connection waits in the backlog until accept4 takes it.
    ASSERT_EQ(fnsConnect(client, AsAddress(to), sizeof(to), &err), 0) << err;
    const int peer = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(fnsSendTo(client, "from kit", 8, 0, nullptr, 0, &err), 8);
    char got[16] = {};
    ASSERT_EQ(::recv(peer, got, 8, MSG_WAITALL), 8);
    EXPECT_STREQ(got, "from kit");
    fnsClose(client, &err);
    ::close(peer);
    ::close(server);

    // Link down: one down event; link up: one up event.
    driver_->SetLink(false);
    // Repeating the same state must not produce a second event. The list already holds the first
    // up event, so one down event makes two entries.
    driver_->SetLink(false);
    ASSERT_TRUE(keltest::waitFor([] { return Events().size() == 2; }));
    driver_->SetLink(true);
    ASSERT_TRUE(keltest::waitFor([] { return Events().size() == 3; }));
    // The waits above stop as soon as the count is right, so a surplus event arriving late would
    // slip past them. The pause gives it time to show up in the exact comparison below.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // five ticks more
    EXPECT_EQ(Events(), std::vector<int>({FNS_IF_EVENT_UP, FNS_IF_EVENT_DOWN, FNS_IF_EVENT_UP}));
    EXPECT_EQ(driver_->ClockFailure(), "");
}

TEST_F(KitTap, VlanFramesAreTaggedAndOnlyTaggedFramesReachTheVlan) {
    Make(72);
    const std::string vlan = kit_ + ".5";
    // The 5 and the 3 given here are what tshark must later report as vlan.id and vlan.priority.
    ASSERT_EQ(fnsIfJoin802_1Q_VLAN(vlan.c_str(), 5, 3, 0, kit_.c_str()), 0);
    ASSERT_EQ(fnsIfBringUp(vlan.c_str(), FNS_IF_NO_AUTOCONF, nullptr, nullptr), 0);
    sockaddr_in address = KitIpv4("10.172.5.2");
    ASSERT_EQ(fnsIfAddAddress(vlan.c_str(), AsAddress(address), sizeof(address), 24, FNS_IF_ADDR_NO_DAD, 0), 0);
    const Frame linuxMac = MacOf(tap_);
    uint32_t peer = fnsInetAddr("10.172.5.1");
    ASSERT_EQ(fnsArpCacheAddPermanent(vlan.c_str(), linuxMac.data(), FNS_AF_INET, &peer, 4), 0);

    keltest::TempDir dir;
    const std::string pcap = dir.file("vlan.pcap");
    // tshark runs beside the test and ends by itself, either after the first tagged UDP frame (-c
    // 1) or after 20 seconds.
    const pid_t tshark = keltest::StartProgram({"/usr/bin/tshark", "-i", tap_, "-f", "vlan and udp", "-c", "1",
                                                "-a", "duration:20", "-w", pcap},
                                               dir.file("tshark.log"));
    ASSERT_GT(tshark, 0);
    // Frames sent before tshark has opened the interface would be missed, so sending waits for the
    // line it logs when capturing begins.
    ASSERT_TRUE(keltest::waitFor(
        [&] { return keltest::readFile(dir.file("tshark.log")).find("Capturing on") != std::string::npos; },
        std::chrono::seconds(60)))
        << keltest::readFile(dir.file("tshark.log"));
    // Sent until tshark has one.
    int status = 0;
    pid_t done = 0;
    // Up to 100 rounds of 200 ms cover the 20 seconds tshark allows itself. With WNOHANG, waitpid
    // returns 0 while tshark runs and its pid once it has ended, and either the pid or an error of
    // -1 stops the loop.
    for (int i = 0; i < 100 && done == 0; ++i) {
        EXPECT_GT(SendUdp("10.172.5.1", 9), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        done = ::waitpid(tshark, &status, WNOHANG);
    }
    if (done == 0) keltest::WaitProgram(tshark, 0);  // ends it
    // `status` is only filled in when waitpid returned tshark's pid, so that is checked before the
    // exit code is taken from it.
    ASSERT_TRUE(done == tshark && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << keltest::readFile(dir.file("tshark.log"));
    std::string fields;
    ASSERT_EQ(keltest::RunProgram({"/usr/bin/tshark", "-r", pcap, "-T", "fields", "-e", "vlan.id", "-e",
                                   "vlan.priority", "-e", "eth.src"},
                                  &fields),
              0)
        << fields;
    // tshark prints the fields in the order of the -e options with tabs between them, so the line
    // has to start with 5, then 3, then the kit's own link address.
    EXPECT_NE(fields.find("5\t3\t" + MacText(kitMac_)), std::string::npos) << fields;

    // scapy sends the same datagram untagged, then tagged: only the tagged
    // one reaches the VLAN's socket.
    int err = 0;
    const int s = fnsSocket(FNS_AF_INET, FNS_SOCK_DGRAM, 0, &err);
    ASSERT_EQ(fnsSetSockOpt(s, FNS_SOL_SOCKET, FNS_SO_BINDTODEVICE, vlan.c_str(), 16, &err), 0) << err;
    sockaddr_in bound = KitIpv4("10.172.5.2", 5005);
    ASSERT_EQ(fnsBind(s, AsAddress(bound), sizeof(bound), &err), 0) << err;
    // The tagged frame is sent last on purpose of the check below: if either frame before it
    // reached the socket, the first receive would return that one's text instead.
    const std::string script =
        "from scapy.all import Ether, Dot1Q, IP, UDP, Raw, sendp\n"
        "head = dict(dst='" + MacText(kitMac_) + "', src='" + MacText(linuxMac.data()) + "')\n"
        "datagram = IP(src='10.172.5.1', dst='10.172.5.2') / UDP(sport=1234, dport=5005)\n"
        "sendp([Ether(**head) / datagram / Raw(b'untagged'),\n"
        "       Ether(**head) / Dot1Q(vlan=6) / datagram / Raw(b'other vlan'),\n"
        "       Ether(**head) / Dot1Q(vlan=5) / datagram / Raw(b'tagged')], iface='" + tap_ + "', verbose=False)\n";
    std::string output;
    ASSERT_EQ(keltest::RunProgram({"/usr/bin/python3", "-c", script}, &output, 60000), 0) << output;
    char text[32] = {};
    // The lengths tell the three payloads apart: "tagged" has 6 bytes, "untagged" 8 and "other
    // vlan" 10. One byte of the zeroed buffer is held back as the terminator for the text
    // comparison.
    ASSERT_EQ(KitReceive(s, text, sizeof(text) - 1, 5000), 6);
    EXPECT_STREQ(text, "tagged");
    EXPECT_EQ(KitReceive(s, text, sizeof(text) - 1, 300), -1) << "nothing else";
    fnsClose(s, &err);
}

TEST_F(KitTap, PermanentArpEntrySendsWithoutAsking) {
    Make(73);
    const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x77};
    uint32_t address = fnsInetAddr("10.73.0.77");
    ASSERT_EQ(fnsArpCacheAddPermanent(kit_.c_str(), mac, FNS_AF_INET, &address, 4), 0);
    // Neither an unknown interface nor an address family other than IPv4 is accepted. The sends
    // below still find the entry made just before these two failing calls.
    EXPECT_EQ(fnsArpCacheAddPermanent("nosuchif", mac, FNS_AF_INET, &address, 4), 6);
    EXPECT_EQ(fnsArpCacheAddPermanent(kit_.c_str(), mac, FNS_AF_INET6, &address, 4), FNS_EINVAL);
    Capture capture(tap_);
    ASSERT_GT(SendUdp("10.73.0.77", 9), 0);
    ASSERT_TRUE(capture.WaitFor(
        [&](const Frame& f) { return TypeOf(f) == 0x0800 && Ipv4At(f, 14 + 16) == "10.73.0.77"; }, 3000));
    // A frame begins with its destination address, and back() is the datagram that matched, so
    // this shows that the entered address was really used.
    EXPECT_EQ(std::memcmp(capture.seen.back().data(), mac, 6), 0);
    // Everything captured up to the datagram is searched, because a request sent ahead of it would
    // mean the permanent entry had not been consulted.
    for (const Frame& f : capture.seen) EXPECT_FALSE(IsArpFor(f, "10.73.0.77")) << "an ARP request was sent";

    // The entry outlives the link going down and up.
    driver_->SetLink(false);
    driver_->SetLink(true);
    capture.seen.clear();
    ASSERT_GT(SendUdp("10.73.0.77", 9), 0);
    ASSERT_TRUE(capture.WaitFor(
        [&](const Frame& f) { return TypeOf(f) == 0x0800 && Ipv4At(f, 14 + 16) == "10.73.0.77"; }, 3000));
    for (const Frame& f : capture.seen) EXPECT_FALSE(IsArpFor(f, "10.73.0.77")) << "an ARP request was sent";
}

// The IPv6 address at `offset` of a frame, as text.
std::string Ipv6At(const Frame& f, size_t offset) {
    // As with Ipv4At, a short frame gives an empty text. inet_ntop writes the shortened form, so
    // an address to compare with must be written that way too: fe80::1, not fe80:0:0:0:0:0:0:1.
    if (f.size() < offset + 16) return "";
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, &f[offset], text, sizeof(text));
    return text;
}

// A neighbour solicitation for `target` (ICMPv6 type 135 right after the
// IPv6 header).
bool IsSolicitationFor(const Frame& f, const std::string& target) {
    // Byte 6 of the IPv6 header names the next header, 58 for ICMPv6. The message starts at 14 +
    // 40 = 54 and its target address 8 bytes later at 62. The size check protects the read at 54,
    // and Ipv6At checks the rest.
    return TypeOf(f) == 0x86DD && f.size() > 14 + 40 && f[14 + 6] == 58 && f[14 + 40] == 135 &&
           Ipv6At(f, 14 + 40 + 8) == target;
}

// A kit UDP datagram to [to]:port over IPv6.
int SendUdp6(const std::string& to, uint16_t port) {
    int err = 0;
    const int s = fnsSocket(FNS_AF_INET6, FNS_SOCK_DGRAM, 0, &err);
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
    // that returns int.
    EXPECT_GT(s, 0) << err;
    sockaddr_in6 target{};
    target.sin6_family = FNS_AF_INET6;
    target.sin6_port = htons(port);
    inet_pton(AF_INET6, to.c_str(), &target.sin6_addr);
    const char data[] = "kit datagram";
    const int sent =
        fnsSendTo(s, data, sizeof(data), 0, reinterpret_cast<const sockaddr*>(&target), sizeof(target), &err);
    // Kept before the socket is closed, because fnsClose writes to `err` as well. The caller gets
    // the bytes sent, 13 with the text's terminator, or the negated error.
    const int failure = err;
    fnsClose(s, &err);
    return sent < 0 ? -failure : sent;
}

// Datagrams to addresses of the link that nobody answers (a SYN flood's
// spoofed sources, whose SYN-ACKs go unanswered) leave ARP and neighbour
// entries still asking: they give way to one another, never to a neighbour
// that answered, which the kit then reaches without asking again (Linux's
// tables hold such a flood beside its neighbours).
TEST_F(KitTap, UnansweredNeighboursDoNotPushOutOneThatAnswered) {
    Make(77);
    // An ASSERT that fails inside AddIpv6 only leaves AddIpv6. This wrapper ends the test as well,
    // so the IPv6 round does not run without its addresses.
    ASSERT_NO_FATAL_FAILURE(AddIpv6());
    // What differs between the families, so that one loop can run the same steps for both: how to
    // send, how to recognise a datagram to an address, and how to recognise the question for its
    // link address (ARP or neighbour solicitation).
    struct tFamily {
        const char* name;
        std::string linux, absentPrefix;
        std::function<int(const std::string&)> send;
        std::function<bool(const Frame&, const std::string&)> datagramTo, askFor;
    };
    const tFamily families[] = {
        {"IPv4", Linux(), prefix_, [this](const std::string& to) { return SendUdp(to.c_str(), 9); },
         [](const Frame& f, const std::string& to) { return TypeOf(f) == 0x0800 && Ipv4At(f, 14 + 16) == to; },
         IsArpFor},
        {"IPv6", Linux6(), prefix6_, [](const std::string& to) { return SendUdp6(to, 9); },
         [](const Frame& f, const std::string& to) { return TypeOf(f) == 0x86DD && Ipv6At(f, 14 + 24) == to; },
         IsSolicitationFor},
    };
    for (const tFamily& family : families) {
        SCOPED_TRACE(family.name);
        Capture capture(tap_);
        const auto datagramToLinux = [&](const Frame& f) { return family.datagramTo(f, family.linux); };
        ASSERT_GT(family.send(family.linux), 0);
        // The datagram can only leave once the link address is known, so seeing it proves that the
        // entry for Linux has been answered before the flood starts.
        ASSERT_TRUE(capture.WaitFor(datagramToLinux, 3000)) << "Linux answered no request";
        const std::string last = family.absentPrefix + "139";
        // Forty addresses, 100 to 139, each leave a question open. The results are not checked,
        // since the test is about the entries and not about whether these sends succeed.
        for (int host = 100; host <= 139; ++host) family.send(family.absentPrefix + std::to_string(host));
        // The question for the last address shows that the kit has worked through to the end of
        // the row. Only then is the list cleared for the check on Linux's own entry.
        ASSERT_TRUE(capture.WaitFor([&](const Frame& f) { return family.askFor(f, last); }, 3000));
        capture.seen.clear();
        ASSERT_GT(family.send(family.linux), 0);
        ASSERT_TRUE(capture.WaitFor(datagramToLinux, 3000));
        // Had the entry been pushed out, the second datagram would have needed a new question
        // first, and that would have been captured ahead of it.
        for (const Frame& f : capture.seen)
            EXPECT_FALSE(family.askFor(f, family.linux)) << "asked again for a neighbour that answered";
    }
}

// Frames written on a TAP from the Linux side: the kit takes them as from
// the link.
class Injector {
 public:
    explicit Injector(const std::string& tap) : index_(static_cast<int>(if_nametoindex(tap.c_str()))) {
        // Protocol 0 makes this a socket that only sends: no received frames are queued on it.
        fd_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
        EXPECT_GE(fd_, 0) << std::strerror(errno);
    }
    ~Injector() { ::close(fd_); }
    // `f` is a whole frame with its Ethernet header and must hold at least the six bytes of the
    // destination, which are copied into the socket address as well.
    void Send(const Frame& f) {
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_ifindex = index_;
        to.sll_halen = 6;
        std::memcpy(to.sll_addr, f.data(), 6);
        EXPECT_EQ(::sendto(fd_, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
                  static_cast<ssize_t>(f.size()))
            << std::strerror(errno);
    }

 private:
    int fd_ = -1;
    int index_ = 0;
};

// Bytes are copied in memory order, without any swapping. Addresses from inet_pton are already in
// network order and so can be appended as they are.
void Append(Frame& f, const void* bytes, size_t size) {
    const uint8_t* at = static_cast<const uint8_t*>(bytes);
    f.insert(f.end(), at, at + size);
}

Frame EthernetHead(const uint8_t* to, const uint8_t* from, uint16_t type) {
    Frame f(to, to + 6);
    Append(f, from, 6);
    f.push_back(uint8_t(type >> 8));
    f.push_back(uint8_t(type));
    return f;
}

// An ARP request (op 1, broadcast) or reply (op 2, to `toMac`) from `from`
// at `fromMac` for `to`.
Frame Arp(uint16_t op, const uint8_t* fromMac, const std::string& from, const uint8_t* toMac, const std::string& to) {
    static const uint8_t broadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    static const uint8_t unknown[6] = {};
    Frame f = EthernetHead(op == 1 ? broadcast : toMac, fromMac, 0x0806);
    // Hardware type 1 (Ethernet), protocol 0x0800 (IPv4), address lengths 6 and 4, then the
    // operation, of which only the low byte is kept. With the two address pairs the frame has 14 +
    // 8 + 20 = 42 bytes, and its target address sits where IsArpFor reads it.
    const uint8_t head[8] = {0, 1, 8, 0, 6, 4, 0, uint8_t(op)};
    Append(f, head, sizeof(head));
    in_addr address{};
    Append(f, fromMac, 6);
    inet_pton(AF_INET, from.c_str(), &address);
    Append(f, &address, 4);
    // A request does not know the target's link address yet, so that field is zero there; a reply
    // repeats the address it is sent to.
    Append(f, op == 1 ? unknown : toMac, 6);
    inet_pton(AF_INET, to.c_str(), &address);
    Append(f, &address, 4);
    return f;
}

// A neighbour solicitation (135) or solicited advertisement (136) from
// `from` at `fromMac` to `to` about `target`, with the sender's or the
// target's link address as its option.
Frame Neighbour(uint8_t type, const uint8_t* fromMac, const std::string& from, const uint8_t* toMac,
                const std::string& to, const std::string& target) {
    in6_addr source{}, destination{}, about{};
    inet_pton(AF_INET6, from.c_str(), &source);
    inet_pton(AF_INET6, to.c_str(), &destination);
    inet_pton(AF_INET6, target.c_str(), &about);
    // The checksum stays zero until it has been computed. In an advertisement the flags 0x60 mean
    // solicited and override, so it counts as the answer to a question and may replace a known
    // link address.
    Frame message = {type, 0, 0, 0, uint8_t(type == 136 ? 0x60 : 0), 0, 0, 0};
    Append(message, &about, 16);
    message.push_back(type == 136 ? 2 : 1);
    // Option lengths count in units of 8 bytes: type, length and a six-byte link address make
    // exactly one. The message is then 8 + 16 + 8 = 32 bytes long.
    message.push_back(1);
    Append(message, fromMac, 6);
    // The checksum over the pseudo-header and the message.
    Frame summed;
    Append(summed, &source, 16);
    Append(summed, &destination, 16);
    // The pseudo-header ends with the message length in four bytes, three zero bytes and the next
    // header. For 32 bytes the low length byte alone is enough.
    const uint8_t lengthAndNext[8] = {0, 0, 0, uint8_t(message.size()), 0, 0, 0, 58};
    Append(summed, lengthAndNext, sizeof(lengthAndNext));
    summed.insert(summed.end(), message.begin(), message.end());
    uint32_t sum = 0;
    // The total of 16 + 16 + 8 + 32 = 72 bytes is even, so adding pairs leaves no byte over. The
    // carries above 16 bits are then folded back in before the complement is taken.
    for (size_t i = 0; i + 1 < summed.size(); i += 2) sum += uint32_t(summed[i] << 8 | summed[i + 1]);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    message[2] = uint8_t(~sum >> 8);
    message[3] = uint8_t(~sum);
    Frame f = EthernetHead(toMac, fromMac, 0x86DD);
    // The hop limit has to be 255: receivers discard neighbour discovery messages with any other
    // value, since 255 shows that no router forwarded them.
    const uint8_t head[8] = {0x60, 0, 0, 0, 0, uint8_t(message.size()), 58, 255};
    Append(f, head, sizeof(head));
    Append(f, &source, 16);
    Append(f, &destination, 16);
    f.insert(f.end(), message.begin(), message.end());
    return f;
}

// Neighbours that speak to the kit (ARP requests, neighbour solicitations;
// spoofed sources in a flood) leave answered entries: they give way to one
// another, never to an entry still asking, so the answer it waits for
// still sends the datagram held for it (Linux keeps a fresh entry).
TEST_F(KitTap, SpeakingNeighboursDoNotPushOutAnEntryStillAsking) {
    Make(78);
    ASSERT_NO_FATAL_FAILURE(AddIpv6());
    Injector link(tap_);
    const uint8_t answerMac[6] = {0x02, 0, 0, 0, 0, 0x50};
    // The same idea as in the test before, with two frame builders added: `speak` makes a frame
    // from a neighbour that asks for the kit, and `answer` the late reply of the absent address.
    struct tFamily {
        const char* name;
        std::string absent, prefix;
        std::function<int(const std::string&)> send;
        std::function<bool(const Frame&, const std::string&)> datagramTo, askFor;
        std::function<Frame(const uint8_t*, const std::string&)> speak;  // from a neighbour to the kit
        std::function<Frame()> answer;                                   // from the absent one
    };
    const tFamily families[] = {
        {"IPv4", prefix_ + "50", prefix_, [this](const std::string& to) { return SendUdp(to.c_str(), 9); },
         [](const Frame& f, const std::string& to) { return TypeOf(f) == 0x0800 && Ipv4At(f, 14 + 16) == to; },
         IsArpFor,
         [this](const uint8_t* mac, const std::string& from) { return Arp(1, mac, from, kitMac_, Kit()); },
         [&] { return Arp(2, answerMac, prefix_ + "50", kitMac_, Kit()); }},
        {"IPv6", prefix6_ + "50", prefix6_, [](const std::string& to) { return SendUdp6(to, 9); },
         [](const Frame& f, const std::string& to) { return TypeOf(f) == 0x86DD && Ipv6At(f, 14 + 24) == to; },
         IsSolicitationFor,
         [this](const uint8_t* mac, const std::string& from) {
             // The solicitation goes straight to the kit's own link and IPv6 address instead of a
             // multicast group, and asks about that same address.
             return Neighbour(135, mac, from, kitMac_, Kit6(), Kit6());
         },
         [&] { return Neighbour(136, answerMac, prefix6_ + "50", kitMac_, Kit6(), prefix6_ + "50"); }},
    };
    for (const tFamily& family : families) {
        SCOPED_TRACE(family.name);
        Capture capture(tap_);
        ASSERT_GT(family.send(family.absent), 0);
        // The flood starts only after the question has been seen, so the entry is already waiting
        // for its answer and the datagram is held with it.
        ASSERT_TRUE(capture.WaitFor([&](const Frame& f) { return family.askFor(f, family.absent); }, 3000));
        for (int host = 100; host <= 139; ++host) {
            // Each neighbour gets its own link address ending in its host number, so host 100
            // speaks from 02:00:00:00:01:64 and host 139 from 02:00:00:00:01:8b.
            const uint8_t mac[6] = {0x02, 0, 0, 0, 1, uint8_t(host)};
            link.Send(family.speak(mac, family.prefix + std::to_string(host)));
        }
        // The answer is written after all forty neighbours have spoken. If one of them had taken
        // the waiting entry's place, there would be no held datagram left to send.
        link.Send(family.answer());
        ASSERT_TRUE(capture.WaitFor([&](const Frame& f) { return family.datagramTo(f, family.absent); }, 3000))
            << "the datagram held for the answer was dropped";
        EXPECT_EQ(std::memcmp(capture.seen.back().data(), answerMac, 6), 0);
    }
}

TEST_F(KitTap, AutoIpProbesThenReportsALinkLocalAddress) {
    Make(74, false);
    // Opened before the configuration starts, so that the first probe cannot be missed.
    Capture capture(tap_);
    ASSERT_EQ(fnsAutoIpv4Conf(kit_.c_str(), 0, RecordAutoIp, IgnoreAutoIpEvent), 0);
    // A second start on the same interface is refused while the first is still in progress.
    EXPECT_EQ(fnsAutoIpv4Conf(kit_.c_str(), 0, RecordAutoIp, IgnoreAutoIpEvent), FNS_EALREADY);
    const fns_netdev* record = ll_dev_2_ndp(kit_.c_str());
    EXPECT_NE(record->ndp_autoip, nullptr);
    // A probe: ARP request from 0.0.0.0 for a 169.254/16 address.
    ASSERT_TRUE(capture.WaitFor(
        [](const Frame& f) {
            // The sender's address is 14 bytes into the ARP packet and the target's 24. rfind with
            // position 0 only looks at the beginning, so it tests for a prefix.
            return TypeOf(f) == 0x0806 && Ipv4At(f, 14 + 14) == "0.0.0.0" && Ipv4At(f, 14 + 24).rfind("169.254.", 0) == 0;
        },
        10000));
    std::vector<uint32_t> reported;
    ASSERT_TRUE(keltest::waitFor(
        [&] {
            // The list is shared and read under gMutex. The checks after the wait use the copy, so
            // they need no lock.
            std::lock_guard<std::mutex> lock(gMutex);
            reported = gAutoIpAddresses;
            return !reported.empty();
        },
        std::chrono::seconds(20)));
    ASSERT_EQ(reported.size(), 1u);
    const std::string text = fnsInetNtoa(reported[0]);
    EXPECT_EQ(text.rfind("169.254.", 0), 0u) << text;
    // Held until the end of the test, so the fields of the record are read together under the
    // kit's lock.
    fusionkit::KitLockGuard lock;
    EXPECT_EQ(record->ndp_addresses[0].na_flags, FNS_ADDR_IPV4);
    EXPECT_EQ(record->ndp_addresses[0].na_address.in4.sin_addr.s_addr, reported[0]);
    EXPECT_EQ(record->ndp_addresses[0].na_prefix_length, 16);
    // Compared with at least, because the state may already have moved past announcing by the time
    // it is read.
    EXPECT_GE(record->ndp_autoip_state, FNS_AUTOIP_ANNOUNCING);
}

TEST_F(KitTap, DefaultRouteSendsOffSubnetTrafficToTheGateway) {
    Make(75);
    sockaddr_in any = KitIpv4("0.0.0.0");
    sockaddr_in gateway = KitIpv4(Linux().c_str());
    EXPECT_EQ(SendUdp("198.51.100.7", 9), -FNS_EHOSTUNREACH) << "no route yet";
    // The 7 is the metric, which comes back as rt_metric when the table is read below.
    ASSERT_EQ(fnsIpInstallStaticRoute(kit_.c_str(), AsAddress(any), 16, 0, AsAddress(gateway), 16, 7, 0, 0), 0);
    Capture capture(tap_);
    // A loaded host may drop the ARP exchange (the kernel's receive backlog
    // is shared); a datagram sent after ARP gave up goes through a new one.
    bool left = false;
    // Up to four attempts of 4 seconds each, ending with the first datagram seen. The frames of
    // all attempts stay in `seen`.
    for (int attempt = 0; attempt < 4 && !left; ++attempt) {
        ASSERT_GT(SendUdp("198.51.100.7", 9), 0);
        left = capture.WaitFor(
            [&](const Frame& f) { return TypeOf(f) == 0x0800 && Ipv4At(f, 14 + 16) == "198.51.100.7"; }, 4000);
    }
    // Counted only for the failure message, which then shows whether the kit asked for the gateway
    // at all.
    size_t arpRequests = 0;
    for (const Frame& f : capture.seen) arpRequests += IsArpFor(f, Linux()) ? 1 : 0;
    ASSERT_TRUE(left) << "the datagram leaves once Linux answered the ARP request for the gateway; "
                      << capture.seen.size() << " frames seen, " << arpRequests << " ARP requests for it";
    const Frame gatewayMac = MacOf(tap_);
    EXPECT_EQ(Frame(capture.seen.back().begin(), capture.seen.back().begin() + 6), gatewayMac);

    auto defaultRoutes = [&] {
        std::vector<fns_route_entry> found;
        // Read in two steps: the first call, without a buffer, gives the number of entries, and
        // the second fills a vector of that size.
        fns_route_table table{};
        EXPECT_EQ(fnsIpGetRoutingTable(&table), 0);
        std::vector<fns_route_entry> entries(static_cast<size_t>(table.rt_count));
        table.rt_entries = entries.data();
        EXPECT_EQ(fnsIpGetRoutingTable(&table), 0);
        for (int i = 0; i < table.rt_count; ++i) {
            const fns_route_entry& e = entries[static_cast<size_t>(i)];
            // Prefix length 0 marks a default route. Other interfaces and routes of other kinds
            // are left out, so the count below is about the route installed here.
            if (kit_ == e.rt_interface && e.rt_kind == FNS_ROUTE_STATIC && e.rt_prefix_length == 0) found.push_back(e);
        }
        fnsIpFreeRoutingTable(&table);
        return found;
    };
    const std::vector<fns_route_entry> routes = defaultRoutes();
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].rt_metric, 7);
    EXPECT_STREQ(fnsInetNtoa(routes[0].rt_gateway.in4.sin_addr.s_addr), Linux().c_str());

    ASSERT_EQ(fnsIfDeleteRouters(kit_.c_str(), 0), 0);
    EXPECT_TRUE(defaultRoutes().empty());
    // The removal is checked by its effect too: the same send fails again just as it did before
    // the route existed.
    EXPECT_EQ(SendUdp("198.51.100.7", 9), -FNS_EHOSTUNREACH);
}

TEST_F(KitTap, FragmentedDatagramsFromLinuxAreReassembled) {
    Make(76);
    ASSERT_NO_FATAL_FAILURE(AddIpv6());
    std::vector<char> datagram(3000);
    // The letters repeat every 26 bytes, so index 27 holds 'b'. A fragment put back at a wrong
    // offset shows up unless it is off by a multiple of 26.
    for (size_t i = 0; i < datagram.size(); ++i) datagram[i] = static_cast<char>('a' + i % 26);
    for (const bool ipv6 : {false, true}) {
        SCOPED_TRACE(ipv6 ? "IPv6" : "IPv4");
        int err = 0;
        const int s = fnsSocket(ipv6 ? FNS_AF_INET6 : FNS_AF_INET, FNS_SOCK_DGRAM, 0, &err);
        ASSERT_GT(s, 0) << err;
        // One structure serves both families: family and port lie at the same offsets in
        // sockaddr_in and sockaddr_in6, and the zeroed rest is the wildcard address in either. The
        // length given to fnsBind follows the family.
        sockaddr_in6 any{};
        any.sin6_family = ipv6 ? FNS_AF_INET6 : FNS_AF_INET;
        any.sin6_port = htons(6000);
        ASSERT_EQ(fnsBind(s, reinterpret_cast<sockaddr*>(&any), ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in), &err),
                  0)
            << err;
        const int linux = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_storage to{};
        socklen_t toLength;
        if (ipv6) {
            sockaddr_in6& in6 = reinterpret_cast<sockaddr_in6&>(to);
            in6.sin6_family = AF_INET6;
            in6.sin6_port = htons(6000);
            inet_pton(AF_INET6, Kit6().c_str(), &in6.sin6_addr);
            toLength = sizeof(in6);
        } else {
            reinterpret_cast<sockaddr_in&>(to) = LinuxIpv4(Kit().c_str(), 6000);
            toLength = sizeof(sockaddr_in);
        }
        // Linux cuts the datagram into fragments of the TAP's MTU.
        ASSERT_EQ(::sendto(linux, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), toLength),
                  static_cast<ssize_t>(datagram.size()))
            << std::strerror(errno);
        // Larger than the datagram, so a result that came out too long would show in the byte
        // count instead of being cut to the right size.
        std::vector<char> received(4000);
        // UDP keeps message boundaries, so a single receive must return all 3000 bytes; one
        // fragment on its own would be shorter.
        ASSERT_EQ(KitReceive(s, received.data(), static_cast<int>(received.size()), 5000), 3000);
        received.resize(3000);
        EXPECT_TRUE(received == datagram) << "the datagram arrives as sent";
        ::close(linux);
        fnsClose(s, &err);
    }
}

}  // namespace
