// The high-level UDP helpers and the bound socket they share with TCP,
// against a Linux peer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "HighLevelBackEnd.h"
#include "ipstack/api/exports/ExportTestSupport.h"
#include "support/Wait.h"

namespace producttest {
namespace {

using keltest::kWaitTimeoutMs;
// The peer binds this port, so the first test expects it twice: as the destination of the ping and
// as the sender port read back with the pong.
constexpr uint16_t kUdpPeerPort = 7201;
constexpr char kGroup[] = "239.1.2.3";
constexpr uint16_t kGroupPort = 7202;
// The ff02:: prefix is link-local scope, so the address alone picks no link: the peer's send names
// its interface and the stack's join names the VLAN.
constexpr char kGroup6[] = "ff02::1:3";
constexpr uint16_t kGroup6Port = 7203;
// Used as the peer's source port. It must differ from kGroup6Port, because the capture filters
// tell the peer's datagrams from the stack's own by source port.
constexpr uint16_t kPortTsharkDecodes = 34980;

}  // namespace

// One socket carries the whole exchange: a ping out, a pong back through the reported port, then
// the refused calls. The refused receives come after the queue has been shown to be empty, so
// their codes cannot depend on a waiting datagram.
void UdpOpenSendAndReceive(tHighLevelBackEnd& b) {
    const std::unique_ptr<tHighLevelPeer> started = b.StartPeer();
    tHighLevelPeer& peer = *started;
    ASSERT_TRUE(peer.ready()) << peer.why();
    const qvIpStackRef_t handle = b.CreateStack(false);
    ASSERT_GT(handle, 0);
    const std::string far = b.FarAddress(), near = b.NearAddress();
    // The peer answers a successful command with an empty JSON object. Its socket has to be open
    // before the ping leaves, as a datagram to a closed port would be lost.
    ASSERT_EQ(peer.Do({{"op", "udp"}, {"port", kUdpPeerPort}}), nlohmann::json::object());
    int64_t id = 0;
    uint16_t port = 0;
    // Local port 0 leaves the choice to the stack. The chosen port comes back in port, which is
    // later both the sender port the peer must see and the destination of the pong.
    ASSERT_EQ(qvsocket_udp_open_highlevel(handle, near.c_str(), 0, &id, &port), 0) << exportstest::LastDetail().dump();
    ASSERT_NE(port, 0);

    EXPECT_EQ(qvsocket_udp_send_highlevel(id, "ping", 4, far.c_str(), kUdpPeerPort, kWaitTimeoutMs), 0);
    const nlohmann::json got = peer.Do({{"op", "udprecv"}});
    // Payloads cross the JSON channel as hex. value() falls back to an empty text or 0 when a key
    // is absent, so a receive that brought nothing fails these comparisons instead of throwing.
    EXPECT_EQ(FromHex(got.value("hex", "")), "ping");
    EXPECT_EQ(got.value("host", ""), near);
    EXPECT_EQ(got.value("port", 0), port);

    const nlohmann::json toUs = {{"op", "udpsend"}, {"host", near}, {"port", port}, {"hex", Hex("pong")}};
    peer.Do(toUs);
    char buffer[16] = {};
    // Left without a value on purpose of the check below: comparing it as a string relies on the
    // helper having written a terminated address, and the ASSERT on the return code stops the test
    // before it is read after a failure.
    char text[64];
    int32_t count = -1;
    uint16_t senderPort = 0;
    ASSERT_EQ(
        qvsocket_udp_recv_highlevel(id, buffer, sizeof buffer, kWaitTimeoutMs, &count, text, sizeof text, &senderPort),
        0);
    // The string is built from count, not from a terminator, so a wrong count fails here even when
    // the bytes are right.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), "pong");
    EXPECT_EQ(std::string(text), far);
    EXPECT_EQ(senderPort, kUdpPeerPort);

    // A text buffer too small: the datagram is consumed, its size reported.
    peer.Do(toUs);
    char tiny[2] = {'x', 'x'};
    count = -1;
    EXPECT_EQ(
        qvsocket_udp_recv_highlevel(id, buffer, sizeof buffer, kWaitTimeoutMs, &count, tiny, sizeof tiny, nullptr),
              kelvrnipstackErrAddressBuffer);
    EXPECT_EQ(count, 4);
    // Shows that the failed receive took the datagram off the queue: had it stayed, this call
    // would return 0 with count 4. Instead it times out after 100 ms and count goes from 4 to 0. A
    // null text with size 0 is a valid pair and means the sender is not wanted.
    EXPECT_EQ(qvsocket_udp_recv_highlevel(id, buffer, sizeof buffer, 100, &count, nullptr, 0, nullptr),
              kelvrnipstackErrTimeout);
    EXPECT_EQ(count, 0);

    struct Case {
        const char* what;
        void* buffer;
        int32_t length;
        int32_t timeoutMs;
        int32_t* count;
        char* text;
        uint64_t size;
        int32_t code;
    };
    // Each row spoils one thing in an otherwise acceptable call. A null buffer or length 0 gives
    // the no-data code; a null count, a time-out of -2, or a text and size of which just one is
    // given count as invalid arguments. The time-out is 0 in the other rows, so a call that got
    // past its checks would not block the test.
    const Case cases[] = {
        {"no buffer", nullptr, 4, 0, &count, nullptr, 0, kelvrnipstackErrNoData},
        {"length 0", buffer, 0, 0, &count, nullptr, 0, kelvrnipstackErrNoData},
        {"no count", buffer, 4, 0, nullptr, nullptr, 0, kelvrnipstackErrInvalidArgument},
        {"text without size", buffer, 4, 0, &count, text, 0, kelvrnipstackErrInvalidArgument},
        {"size without text", buffer, 4, 0, &count, nullptr, 8, kelvrnipstackErrInvalidArgument},
        {"time-out below -1", buffer, 4, -2, &count, nullptr, 0, kelvrnipstackErrInvalidArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(qvsocket_udp_recv_highlevel(id, c.buffer, c.length, c.timeoutMs, c.count, c.text, c.size, nullptr),
                  c.code);
    }
    // The sending side reports a null buffer with the same code as the receiving side, even though
    // the length is 4.
    EXPECT_EQ(qvsocket_udp_send_highlevel(id, nullptr, 4, far.c_str(), kUdpPeerPort, 0), kelvrnipstackErrNoData);
    // An unresolvable destination goes out empty: the stack's error.
    EXPECT_LT(qvsocket_udp_send_highlevel(id, "x", 1, "peer.example", kUdpPeerPort, 100), 0);
    // Calls() gives an empty optional when the back end keeps no call log, and the check is then
    // skipped. The last entry belongs to the send just made, which shows that it reached the stack
    // with a destination length of 0.
    if (const auto sends = b.Calls(handle, "sendto_high_level")) {
        EXPECT_NE(sends->back().find("tolen=0"), std::string::npos);
    }
    EXPECT_EQ(qvclose(id), 0);
    EXPECT_EQ(qvIpStackClear(handle), 0);
}

// IPv6 sockets: a sender's IPv6 text, and an IPv4 sender seen by a
// dual-mode socket bound to the IPv6 any address reads as plain IPv4.
void Ipv6SendersAndIpv4MappedSenders(tHighLevelBackEnd& b) {
    // Dual mode with VLANs is the combination in which a null local text gives an IPv6 socket;
    // BoundSocketFamilyTable shows that the same text gives an IPv4 socket without VLANs.
    const qvIpStackRef_t handle = b.CreateStack(true, true);
    ASSERT_GT(handle, 0);
    const std::string ownIpv6 = b.OwnIpv6(), ownIpv4 = b.OwnIpv4();
    int64_t any = 0, loopback = 0, ipv4 = 0;
    uint16_t anyPort = 0, loopbackPort = 0, ipv4Port = 0;
    ASSERT_EQ(qvsocket_udp_open_highlevel(handle, nullptr, 0, &any, &anyPort), 0) << exportstest::LastDetail().dump();
    ASSERT_EQ(qvsocket_udp_open_highlevel(handle, ownIpv6.c_str(), 0, &loopback, &loopbackPort), 0);
    ASSERT_EQ(qvsocket_udp_open_highlevel(handle, ownIpv4.c_str(), 0, &ipv4, &ipv4Port), 0);
    // The address serves as destination and as expected sender text, because the sending socket is
    // bound to the very address it sends to. The member is a reference, so the strings it names
    // must outlive the loop.
    struct Case {
        int64_t from;
        const std::string& address;
        uint16_t port;
    };
    for (const Case& c : {Case{loopback, ownIpv6, loopbackPort}, Case{ipv4, ownIpv4, ipv4Port}}) {
        SCOPED_TRACE(c.address);
        ASSERT_EQ(qvsocket_udp_send_highlevel(c.from, "v6", 2, c.address.c_str(), anyPort, kWaitTimeoutMs), 0)
            << exportstest::LastDetail().dump();
        char buffer[8];
        char text[64] = {};
        int32_t count = 0;
        uint16_t port = 0;
        ASSERT_EQ(
            qvsocket_udp_recv_highlevel(any, buffer, sizeof buffer, kWaitTimeoutMs, &count, text, sizeof text, &port),
            0);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(std::string(text), c.address);
        // The two senders have their own ports, so this ties the datagram to the socket that sent
        // it.
        EXPECT_EQ(port, c.port);
    }
    for (int64_t id : {any, loopback, ipv4}) EXPECT_EQ(qvclose(id), 0);
    EXPECT_EQ(qvIpStackClear(handle), 0);
}

// Covers the open with a join and a time to live, then dropping and joining on the open socket,
// then opens that must fail and leave no socket behind. The capture spans all of it and is read at
// the end.
void MulticastJoinsAndSendsWithItsTimeToLive(tHighLevelBackEnd& b) {
    const std::unique_ptr<tHighLevelPeer> started = b.StartPeer();
    ASSERT_TRUE(started->ready()) << started->why();
    // Has to run before the open, since the join itself sends the IGMP report looked for at the
    // end.
    const std::unique_ptr<tCapture> capture = b.StartCapture(b.TempFile("multicast.pcap"));
    ASSERT_TRUE(capture->started());
    const qvIpStackRef_t handle = b.CreateStack(false);
    ASSERT_GT(handle, 0);
    const std::string vlan = b.NearVlan(), near = b.NearAddress();
    // Points into vlan, which therefore has to stay alive and unchanged for the rest of the test.
    const char* const kNearEnd = vlan.c_str();
    // Taken before the first open. The failure table compares against it, which works because the
    // socket opened here is closed before that table runs.
    const int32_t before = SocketCount();
    int64_t id = 0;
    uint16_t port = 0;
    // The flags are bits: 2 joins the group and 1 sets the time to live, so 3 asks for both, here
    // with a time to live of 5. The table of failures below shows what each bit requires.
    ASSERT_EQ(qvsocket_udp_open_multicast_highlevel(handle, kNearEnd, kGroupPort, 3, kGroup, 5, &id, &port), 0)
        << exportstest::LastDetail().dump();
    EXPECT_EQ(port, kGroupPort);
    // The join and the time to live in the call log; on the wire below.
    if (const auto options = b.Calls(handle, "setsockopt")) {
        // The options of interest are the last three set by the open, whatever came before them:
        // with 6 calls logged, entries 3, 4 and 5 are read. The size check also keeps the
        // subtraction from wrapping below zero.
        ASSERT_GE(options->size(), 3u);
        EXPECT_NE((*options)[options->size() - 3].find("level=0 option=3 size=12"), std::string::npos);
        EXPECT_NE((*options)[options->size() - 2].find("level=0 option=5 size=12"), std::string::npos);
        EXPECT_NE((*options)[options->size() - 1].find("level=0 option=6 size=1"), std::string::npos);
    }
    EXPECT_EQ(qvsocket_udp_send_highlevel(id, "to the group", 12, kGroup, kGroupPort, kWaitTimeoutMs), 0);

    // Here the last argument is a choice, not a set of bits: 1 joins and 2 drops. The 3 that the
    // open accepts is refused, as is a null group.
    EXPECT_EQ(qvsocket_udp_multicast_adddrop_highlevel(id, kNearEnd, kGroup, 3), kelvrnipstackErrInvalidArgument);
    EXPECT_EQ(qvsocket_udp_multicast_adddrop_highlevel(id, kNearEnd, nullptr, 2), kelvrnipstackErrInvalidArgument);
    EXPECT_LT(qvsocket_udp_multicast_adddrop_highlevel(id, kNearEnd, "239.9.9.9", 2), 0) << "never joined";
    // The interface found by an address of the VLAN, by its index.
    EXPECT_EQ(qvsocket_udp_multicast_adddrop_highlevel(id, near.c_str(), kGroup, 2), 0)
        << exportstest::LastDetail().dump();
    const std::string index = std::to_string(b.NearIndex());
    EXPECT_EQ(qvsocket_udp_multicast_adddrop_highlevel(id, index.c_str(), kGroup, 1), 0);
    // A text of digits is taken as an interface index; the row relies on the host having no
    // interface 4242.
    EXPECT_EQ(qvsocket_udp_multicast_adddrop_highlevel(id, "4242", kGroup, 1), kelvrnipstackErrNoSuchInterface);
    // Brings the socket count back to before, which the failure table expects.
    EXPECT_EQ(qvclose(id), 0);

    struct Case {
        const char* what;
        const char* local;
        int32_t flags;
        const char* group;
        uint8_t ttl;
        int32_t code;
    };
    // The first two rows lack what their flag needs: a group for 2, a time to live above 0 for 1.
    // The third shows that the interface is looked up even with flags 0, and the fourth that a
    // text which is no address gets a code of its own.
    const Case failures[] = {
        {"flag 2 without a group", kNearEnd, 2, "", 1, kelvrnipstackErrInvalidArgument},
        {"flag 1 with TTL 0", kNearEnd, 1, kGroup, 0, kelvrnipstackErrInvalidArgument},
        // Binds, but no VLAN carries the address.
        {"flags 0, no such interface", "127.0.0.2", 0, nullptr, 0, kelvrnipstackErrNoSuchInterface},
        {"not a group address", kNearEnd, 2, "no-group", 1, kelvrnipstackErrNoBuffer},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.what);
        // A value the open would have to overwrite: finding -1 afterwards proves that the id is
        // written on failure too. The unchanged socket count shows that a socket made before the
        // failure, as in the row that binds first, has been closed again.
        id = 9;
        EXPECT_EQ(qvsocket_udp_open_multicast_highlevel(handle, c.local, 0, c.flags, c.group, c.ttl, &id, nullptr),
                  c.code)
            << exportstest::LastDetail().dump();
        EXPECT_EQ(id, -1);
        EXPECT_EQ(SocketCount(), before);
    }
    EXPECT_EQ(qvIpStackClear(handle), 0);

    // The capture is ended before it is read, so that the file is complete.
    capture->Stop();
    // Asks just for some report, because the join, the drop and the second join can each put IGMP
    // messages on the wire.
    EXPECT_NE(capture->Read("igmp && igmp.maddr==" + std::string(kGroup), {"igmp.maddr"}), "");
    // One datagram went to the group, so the output is exactly one line with its time to live; a
    // second matching packet would add a line and fail the comparison.
    EXPECT_EQ(capture->Read("udp.dstport==" + std::to_string(kGroupPort) + " && ip.dst==" + kGroup, {"ip.ttl"}), "5\n");
}

// An IPv6 group joined on the VLAN toward the peer: the MLD report on the
// wire, the peer's datagram to the group received; after the drop the
// peer's next datagram (seen on the wire) is not, and the stack's own
// datagram to the group leaves with the hop limit set.
void Ipv6MulticastJoinsReceivesAndDrops(tHighLevelBackEnd& b) {
    const std::unique_ptr<tHighLevelPeer> started = b.StartPeer();
    tHighLevelPeer& peer = *started;
    ASSERT_TRUE(peer.ready()) << peer.why();
    const std::unique_ptr<tCapture> capture = b.StartCapture(b.TempFile("multicast6.pcap"));
    ASSERT_TRUE(capture->started());
    const qvIpStackRef_t handle = b.CreateStack(true);
    ASSERT_GT(handle, 0);
    const std::string vlan = b.NearVlan();
    int64_t id = 0;
    uint16_t port = 0;
    // Empty when the back end behaves as the others do; otherwise a text describing the known
    // difference, which is also printed with the failures it explains.
    const std::string noHops = b.Difference("IPv6 multicast hop limit");
    if (!noHops.empty()) {
        const int32_t before = SocketCount();
        // Without hop limit support the combined open must fail as a whole with -13843. The group
        // has been asked for in the same call, so the socket count checks that no half-configured
        // socket stays open.
        EXPECT_EQ(qvsocket_udp_open_multicast_highlevel(handle, vlan.c_str(), kGroup6Port, 3, kGroup6, 7, &id, &port),
                  -(13800 + 43))  // socket error 43: protocol option not available
            << noHops;
        EXPECT_EQ(SocketCount(), before);
    }
    // Bit 1 is left out where the hop limit cannot be set, so the join is still tested there; the
    // 7 passed below then has no effect on the wire.
    const int32_t flags = noHops.empty() ? 3 : 2;
    ASSERT_EQ(qvsocket_udp_open_multicast_highlevel(handle, vlan.c_str(), kGroup6Port, flags, kGroup6, 7, &id, &port), 0)
        << exportstest::LastDetail().dump();
    EXPECT_EQ(port, kGroup6Port);
    // Two entries make room for an IPv6 address, which takes 28 bytes by the table in
    // BoundSocketFamilyTable against 16 for IPv4. length goes in as the room available.
    qvsockaddr own[2] = {};
    int32_t length = sizeof own;
    EXPECT_EQ(qvgetsockname(id, own, &length), 0);
    EXPECT_EQ(own[0].sa_family, QV_AF_INET6);

    // From a port that tshark decodes as another protocol (an EtherCAT
    // frame's header takes the first two bytes): the capture is read by
    // the UDP payload, whatever port the peer sends from.
    const auto toGroup = [&](const std::string& text) {
        return peer.Do({{"op", "udp6send"}, {"host", kGroup6}, {"port", kGroup6Port}, {"interface", b.FarInterface()},
                        {"sport", kPortTsharkDecodes}, {"hex", Hex(text)}});
    };
    char buffer[32] = {};
    char sender[64] = {};
    int32_t count = -1;
    ASSERT_EQ(toGroup("joined"), nlohmann::json::object());
    ASSERT_EQ(
        qvsocket_udp_recv_highlevel(id, buffer, sizeof buffer, kWaitTimeoutMs, &count, sender, sizeof sender, nullptr),
        0)
        << exportstest::LastDetail().dump();
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), "joined");
    // rfind with position 0 matches at the start of the text alone, so this is a prefix test: the
    // peer's source address on a link-local group is its fe80: address.
    EXPECT_EQ(std::string(sender).rfind("fe80:", 0), 0u) << sender;

    EXPECT_EQ(qvsocket_udp_multicast_adddrop_highlevel(id, vlan.c_str(), kGroup6, 2), 0)
        << exportstest::LastDetail().dump();
    // Dropping twice must fail, which confirms that the first drop really ended the membership.
    EXPECT_LT(qvsocket_udp_multicast_adddrop_highlevel(id, vlan.c_str(), kGroup6, 2), 0) << "dropped already";
    // Sent while the socket is still open on the group's port, so that the missing membership is
    // the reason it does not arrive. The capture later proves that it was on the wire.
    ASSERT_EQ(toGroup("dropped"), nlohmann::json::object());
    // Sent once the group is left: a member would get it back (loopback).
    // On a loaded host the near link-local address may still be tentative
    // (address not available) for a while.
    int32_t sent = -1;
    // Repeats the send while it returns -13850, the address not being available yet. Another
    // result, success or error, ends the wait; if time runs out, sent keeps the last code and the
    // check below reports it.
    keltest::waitFor([&] {
        sent = qvsocket_udp_send_highlevel(id, "from the stack", 14, kGroup6, kGroup6Port, kWaitTimeoutMs);
        return sent != -(13800 + 50);
    });
    EXPECT_EQ(sent, 0) << exportstest::LastDetail().dump();
    count = -1;
    // One time-out covers two datagrams: the peer's "dropped" and the stack's own, which would
    // have looped back to a member. The message guards against a negative count, which as a size_t
    // would become a huge length.
    EXPECT_EQ(qvsocket_udp_recv_highlevel(id, buffer, sizeof buffer, 1000, &count, nullptr, 0, nullptr),
              kelvrnipstackErrTimeout)
        << std::string(buffer, static_cast<size_t>(count > 0 ? count : 0));
    EXPECT_EQ(qvclose(id), 0);
    EXPECT_EQ(qvIpStackClear(handle), 0);

    capture->Stop();
    // Matches both directions. The stack's socket is bound to kGroup6Port and sends from it, while
    // the peer sends from kPortTsharkDecodes, so the source port splits the matches. The peer's
    // payloads must then read "joined" followed by "dropped", with nothing repeated.
    const std::string group = std::string("ipv6.dst==") + kGroup6 + " && udp.dstport==" + std::to_string(kGroup6Port);
    const std::string hops = capture->Read(group + " && udp.srcport==" + std::to_string(kGroup6Port), {"ipv6.hlim"});
    // Refused attempts put nothing on the wire, so the one successful send gives a single line
    // with 7. Without hop limit support it is enough that the datagram left.
    if (noHops.empty())
        EXPECT_EQ(hops, "7\n");
    else
        EXPECT_NE(hops, "") << "sent with the stack's default hop limit; " << noHops;
    // Both of the peer's datagrams went out, the second after the drop.
    EXPECT_EQ(capture->Read(group + " && udp.srcport!=" + std::to_string(kGroup6Port), {"udp.payload"}),
              Hex("joined") + "\n" + Hex("dropped") + "\n");
    // A report names the group: MLDv2 (Linux) or MLDv1 (lwIP).
    EXPECT_NE(capture->Read(std::string("icmpv6.mldr.mar.multicast_address==") + kGroup6 +
                                " || (icmpv6.type==131 && icmpv6.mld.multicast_address==" + kGroup6 + ")",
                            {"icmpv6.type"}),
              "");
}

// The family and the option and bind sequence of the bound socket, read
// from the call log of the stack; without a log, the family and length of
// the socket's own address.
void BoundSocketFamilyTable(tHighLevelBackEnd& b) {
    const std::unique_ptr<tHighLevelPeer> started = b.StartPeer();
    ASSERT_TRUE(started->ready()) << started->why();
    // What the local text names; resolved once the row's stack runs.
    enum class Local { kNull, kIndex, kVlan, kNear, kOwnIpv6, kUnknownIndex, kNowhere };
    struct Case {
        bool dualMode;
        bool vlans;
        Local local;
        int32_t code;
        int domain;          // 0: no socket made
        bool bindToDevice;   // option 261, with the VLAN name's length
        int bindLength;
    };
    // The rows show the rule. A null text gives IPv6 on a dual-mode stack with VLANs and IPv4
    // otherwise. An index or VLAN name follows the stack's mode and binds to the device. An
    // address decides the family itself, so the near IPv4 address gives domain 2 even in dual
    // mode. A text that names nothing fails before a socket is made.
    const Case cases[] = {
        {false, true, Local::kNull, 0, 2, false, 16},
        {true, true, Local::kNull, 0, 10, false, 28},
        {true, false, Local::kNull, 0, 2, false, 16},
        {false, true, Local::kIndex, 0, 2, true, 16},
        {true, true, Local::kIndex, 0, 10, true, 28},
        {true, true, Local::kVlan, 0, 10, true, 28},
        {false, true, Local::kVlan, 0, 2, true, 16},
        {true, true, Local::kNear, 0, 2, false, 16},
        {false, true, Local::kOwnIpv6, 0, 10, false, 28},
        {true, true, Local::kUnknownIndex, kelvrnipstackErrNoSuchInterface, 0, false, 0},
        {false, true, Local::kNowhere, kelvrnipstackErrNoSuchInterface, 0, false, 0},
    };
    // One stack at a time: the real process needs the board's port alone.
    for (const bool dualMode : {false, true}) {
        for (const bool vlans : {true, false}) {
            // Passes over combinations the back end cannot create, and the single-mode stack
            // without VLANs, for which the table has no row.
            if (!b.CanCreate(dualMode, vlans) || (!dualMode && !vlans)) continue;
            const qvIpStackRef_t handle = b.CreateStack(dualMode, vlans);
            ASSERT_GT(handle, 0);
            const std::string vlan = b.NearVlan();
            for (const Case& c : cases) {
                if (c.dualMode != dualMode || c.vlans != vlans) continue;
                std::string text;
                switch (c.local) {
                    case Local::kNull: break;
                    case Local::kIndex: text = std::to_string(b.NearIndex()); break;
                    case Local::kVlan: text = vlan; break;
                    case Local::kNear: text = b.NearAddress(); break;
                    case Local::kOwnIpv6: text = b.OwnIpv6(); break;
                    case Local::kUnknownIndex: text = "42"; break;
                    case Local::kNowhere: text = "nowhere"; break;
                }
                // A null pointer and an empty string are different arguments, so kNull passes
                // nullptr although text is empty as well.
                const char* local = c.local == Local::kNull ? nullptr : text.c_str();
                SCOPED_TRACE(std::string(local ? local : "(null)") + (dualMode ? " dual" : " single") +
                             (vlans ? "" : " no VLANs"));
                // Number of logged calls of a method so far, or 0 when there is no log.
                const auto count = [&](const char* method) {
                    return b.Calls(handle, method).value_or(std::vector<std::string>{}).size();
                };
                // The log keeps growing over the rows of one stack, so the counts are taken before
                // the open and the row looks at what was added.
                const size_t sockets = count("socket"), options = count("setsockopt"), binds = count("bind");
                int64_t id = 0;
                // Concerns just the rows that want an IPv6 socket on a single-mode stack, such as
                // the one with the stack's own IPv6 address. Where the back end is known to
                // differ, the open must fail and leave the socket count as it was.
                const std::string difference =
                    c.domain == 10 && !dualMode ? b.Difference("IPv6 socket on an IPv4-only stack") : "";
                if (!difference.empty()) {
                    const int32_t before = SocketCount();
                    EXPECT_LT(qvsocket_udp_open_highlevel(handle, local, 0, &id, nullptr), 0) << difference;
                    EXPECT_EQ(SocketCount(), before);
                    continue;
                }
                EXPECT_EQ(qvsocket_udp_open_highlevel(handle, local, 0, &id, nullptr), c.code)
                    << exportstest::LastDetail().dump();
                const std::optional<std::vector<std::string>> made = b.Calls(handle, "socket");
                // For a refused text the log must show no new socket call. There is no socket to
                // close, so the row ends here.
                if (c.domain == 0) {
                    if (made) {
                        EXPECT_EQ(made->size(), sockets);
                    }
                    continue;
                }
                if (!made) {
                    // The real process: the socket's own address tells the family.
                    qvsockaddr own[2] = {};
                    int32_t length = sizeof own;
                    EXPECT_EQ(qvgetsockname(id, own, &length), 0);
                    EXPECT_EQ(length, c.bindLength);
                    EXPECT_EQ(own[0].sa_family, c.domain);
                    EXPECT_EQ(qvclose(id), 0);
                    continue;
                }
                ASSERT_EQ(made->size(), sockets + 1);
                // The comparison with 0 requires the entry to start with this text, not just to
                // contain it.
                EXPECT_EQ(made->back().find("socket domain=" + std::to_string(c.domain) + " type=2 protocol=8"), 0u)
                    << made->back();
                std::vector<std::string> set = *b.Calls(handle, "setsockopt");
                // Removes what earlier rows logged: with 3 calls before the open and 6 after it,
                // the last 3 remain.
                set.erase(set.begin(), set.begin() + static_cast<long>(options));
                std::string sequence;
                // Cuts each line down to the part from "level=" on and joins the parts, so one
                // comparison checks the options, their sizes, their order and that no further
                // option was set.
                for (const std::string& line : set) sequence += line.substr(line.find("level=")) + ";";
                // Binding to the device must be the first option set. Its size is the length of
                // the name without a terminator, so a VLAN name of 4 characters gives size=4.
                const std::string device =
                    c.bindToDevice ? "level=13 option=261 size=" + std::to_string(vlan.size()) + ";" : "";
                EXPECT_EQ(sequence,
                          device + "level=13 option=260 size=4;level=13 option=258 size=4;level=13 option=259 size=4;");
                const std::vector<std::string> bound = *b.Calls(handle, "bind");
                ASSERT_EQ(bound.size(), binds + 1);
                // The address length confirms the family a second time: 16 bytes go with domain 2,
                // 28 with domain 10.
                EXPECT_NE(bound.back().find("namelen=" + std::to_string(c.bindLength)), std::string::npos)
                    << bound.back();
                EXPECT_EQ(qvclose(id), 0);
            }
            // Cleared inside the loop, before the next combination creates its stack.
            EXPECT_EQ(qvIpStackClear(handle), 0);
        }
    }
}

}  // namespace producttest
