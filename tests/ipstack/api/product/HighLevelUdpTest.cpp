// The high-level UDP helpers and the bound socket they share with TCP, on
// kelsim-stackp against a Linux peer behind a veth pair.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "HighLevelFixture.h"

namespace producttest {
namespace {

// The peer binds this port; it is the destination of the ping and must come back as the sender
// port of the pong.
constexpr uint16_t kUdpPeerPort = 7201;
constexpr char kGroup[] = "239.1.2.3";
constexpr uint16_t kGroupPort = 7202;

// A ping goes out and a pong comes back through the port reported by the open; after that the same
// socket serves the calls that must be refused. Those run once the queue is known to be empty, so
// a waiting datagram cannot change their result.
TEST_F(HighLevelTest, UdpOpenSendAndReceive) {
    tHighLevelPeer peer(kNearEnd, kFarEnd, std::string(kNearAddress) + "/24", kFarAddress);
    ASSERT_TRUE(peer.ready()) << peer.why();
    const qvIpStackRef_t handle = CreateStack(false);
    ASSERT_GT(handle, 0);
    // An empty JSON object is the peer's success answer. The peer's socket must exist before the
    // ping is sent, or the datagram would be lost.
    ASSERT_EQ(peer.Do({{"op", "udp"}, {"port", kUdpPeerPort}}), nlohmann::json::object());
    int64_t id = 0;
    uint16_t port = 0;
    // Port 0 lets the stack choose; the chosen port is returned in port and is what the peer sees
    // as sender and later sends to.
    ASSERT_EQ(qvsocket_udp_open_highlevel(handle, kNearAddress, 0, &id, &port), 0) << exportstest::LastDetail().dump();
    ASSERT_NE(port, 0);

    EXPECT_EQ(qvsocket_udp_send_highlevel(id, "ping", 4, kFarAddress, kUdpPeerPort, 1000), 0);
    const nlohmann::json got = peer.Do({{"op", "udprecv"}});
    // The peer reports bytes as hex. A key that is absent yields the default, so an empty answer
    // shows up as a failed comparison.
    EXPECT_EQ(FromHex(got.value("hex", "")), "ping");
    EXPECT_EQ(got.value("host", ""), kNearAddress);
    EXPECT_EQ(got.value("port", 0), port);

    const nlohmann::json toUs = {{"op", "udpsend"}, {"host", kNearAddress}, {"port", port}, {"hex", Hex("pong")}};
    peer.Do(toUs);
    char buffer[16] = {};
    char text[64];
    int32_t count = -1;
    uint16_t senderPort = 0;
    ASSERT_EQ(qvsocket_udp_recv_highlevel(id, buffer, sizeof buffer, 1000, &count, text, sizeof text, &senderPort), 0);
    // Built from count, as the payload has no terminator of its own to rely on.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), "pong");
    EXPECT_STREQ(text, kFarAddress);
    EXPECT_EQ(senderPort, kUdpPeerPort);

    // A text buffer too small: the datagram is consumed, its size reported.
    peer.Do(toUs);
    // Two bytes are too few for an IPv4 text. With count preset to -1, the 4 below proves that the
    // size is stored despite the error.
    char tiny[2] = {'x', 'x'};
    count = -1;
    EXPECT_EQ(qvsocket_udp_recv_highlevel(id, buffer, sizeof buffer, 1000, &count, tiny, sizeof tiny, nullptr),
              kelvrnipstackErrAddressBuffer);
    EXPECT_EQ(count, 4);
    // A datagram left in the queue would be returned here with count 4; the time-out and a count
    // of 0 show that the failed receive had consumed it.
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
    // Each row breaks one condition of the receive. Data that has nowhere to go (null buffer,
    // length 0) gives the no-data code; a null count, a time-out below -1, or a text and size that
    // do not come as a pair are invalid arguments.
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
    EXPECT_EQ(qvsocket_udp_send_highlevel(id, nullptr, 4, kFarAddress, kUdpPeerPort, 0), kelvrnipstackErrNoData);
    // An unresolvable destination goes out empty: the stack's error.
    EXPECT_LT(qvsocket_udp_send_highlevel(id, "x", 1, "peer.example", kUdpPeerPort, 100), 0);
    // Reads the newest entry, which is the send just made: it reached the stack with an address
    // length of 0.
    EXPECT_NE(Calls("sendto_high_level").back().find("tolen=0"), std::string::npos);
    EXPECT_EQ(qvclose(id), 0);
    EXPECT_EQ(qvIpStackClear(handle), 0);
}

// IPv6 sockets: a sender's text on ::1, and an IPv4 sender seen by a
// dual-mode socket bound to the IPv6 any address reads as plain IPv4.
TEST_F(HighLevelTest, Ipv6SendersAndIpv4MappedSenders) {
    const qvIpStackRef_t handle = CreateStack(true, true);
    ASSERT_GT(handle, 0);
    int64_t any = 0, loopback = 0, ipv4 = 0;
    uint16_t anyPort = 0, loopbackPort = 0, ipv4Port = 0;
    // A null local text on a dual-mode stack with VLANs gives the IPv6 any address, so this one
    // socket can receive from both senders below.
    ASSERT_EQ(qvsocket_udp_open_highlevel(handle, nullptr, 0, &any, &anyPort), 0) << exportstest::LastDetail().dump();
    ASSERT_EQ(qvsocket_udp_open_highlevel(handle, "::1", 0, &loopback, &loopbackPort), 0);
    ASSERT_EQ(qvsocket_udp_open_highlevel(handle, "127.0.0.1", 0, &ipv4, &ipv4Port), 0);
    struct Case {
        int64_t from;
        const char* to;
        const char* text;
        uint16_t port;
    };
    for (const Case& c : {Case{loopback, "::1", "::1", loopbackPort}, Case{ipv4, "127.0.0.1", "127.0.0.1", ipv4Port}}) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(qvsocket_udp_send_highlevel(c.from, "v6", 2, c.to, anyPort, 1000), 0) << exportstest::LastDetail().dump();
        char buffer[8];
        char text[64] = {};
        int32_t count = 0;
        uint16_t port = 0;
        ASSERT_EQ(qvsocket_udp_recv_highlevel(any, buffer, sizeof buffer, 1000, &count, text, sizeof text, &port), 0);
        EXPECT_EQ(count, 2);
        EXPECT_STREQ(text, c.text);
        // The sender's port identifies which of the two sockets the datagram came from.
        EXPECT_EQ(port, c.port);
    }
    for (int64_t id : {any, loopback, ipv4}) EXPECT_EQ(qvclose(id), 0);
    EXPECT_EQ(qvIpStackClear(handle), 0);
}

TEST_F(HighLevelTest, MulticastJoinsAndSendsWithItsTimeToLive) {
    tHighLevelPeer peer(kNearEnd, kFarEnd, std::string(kNearAddress) + "/24", kFarAddress);
    ASSERT_TRUE(peer.ready()) << peer.why();
    keltest::TempDir dir;
    // Started before the open, because joining the group is what sends the IGMP report checked at
    // the end.
    tCapture capture(kNearEnd, dir.file("multicast.pcap"));
    ASSERT_TRUE(capture.started());
    const qvIpStackRef_t handle = CreateStack(false);
    ASSERT_GT(handle, 0);
    // Baseline for the failure table; it holds there because the socket opened next is closed
    // first.
    const int32_t before = SocketCount();
    int64_t id = 0;
    uint16_t port = 0;
    // Flag 2 joins the group and flag 1 sets the time to live, so 3 does both, with a time to live
    // of 5.
    ASSERT_EQ(qvsocket_udp_open_multicast_highlevel(handle, kNearEnd, kGroupPort, 3, kGroup, 5, &id, &port), 0)
        << exportstest::LastDetail().dump();
    EXPECT_EQ(port, kGroupPort);
    const std::vector<std::string> options = Calls("setsockopt");
    // Guards the index arithmetic below, which would wrap with fewer than three entries. The join
    // and time-to-live options are the last three set.
    ASSERT_GE(options.size(), 3u);
    EXPECT_NE(options[options.size() - 3].find("level=0 option=3 size=12"), std::string::npos);
    EXPECT_NE(options[options.size() - 2].find("level=0 option=5 size=12"), std::string::npos);
    EXPECT_NE(options[options.size() - 1].find("level=0 option=6 size=1"), std::string::npos);
    EXPECT_EQ(qvsocket_udp_send_highlevel(id, "to the group", 12, kGroup, kGroupPort, 1000), 0);

    // The last argument is 1 to join or 2 to drop. They do not combine here, unlike the flags of
    // the open, so 3 is refused.
    EXPECT_EQ(qvsocket_udp_multicast_adddrop_highlevel(id, kNearEnd, kGroup, 3), kelvrnipstackErrInvalidArgument);
    EXPECT_EQ(qvsocket_udp_multicast_adddrop_highlevel(id, kNearEnd, nullptr, 2), kelvrnipstackErrInvalidArgument);
    EXPECT_LT(qvsocket_udp_multicast_adddrop_highlevel(id, kNearEnd, "239.9.9.9", 2), 0) << "never joined";
    // The interface found by an address of the VLAN, by its index.
    EXPECT_EQ(qvsocket_udp_multicast_adddrop_highlevel(id, kNearAddress, kGroup, 2), 0)
        << exportstest::LastDetail().dump();
    const std::string index = std::to_string(NearEndIndex());
    EXPECT_EQ(qvsocket_udp_multicast_adddrop_highlevel(id, index.c_str(), kGroup, 1), 0);
    EXPECT_EQ(qvsocket_udp_multicast_adddrop_highlevel(id, "4242", kGroup, 1), kelvrnipstackErrNoSuchInterface);
    EXPECT_EQ(qvclose(id), 0);

    struct Case {
        const char* what;
        const char* local;
        int32_t flags;
        const char* group;
        uint8_t ttl;
        int32_t code;
    };
    const Case failures[] = {
        {"flag 2 without a group", kNearEnd, 2, "", 1, kelvrnipstackErrInvalidArgument},
        {"flag 1 with TTL 0", kNearEnd, 1, kGroup, 0, kelvrnipstackErrInvalidArgument},
        // Binds, but no VLAN carries the address.
        {"flags 0, no such interface", "127.0.0.2", 0, nullptr, 0, kelvrnipstackErrNoSuchInterface},
        {"not a group address", kNearEnd, 2, "no-group", 1, kelvrnipstackErrNoBuffer},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.what);
        // Preset to a value other than -1, so the check below shows that a failed open writes the
        // id. The socket count shows that a socket made before the failure was closed.
        id = 9;
        EXPECT_EQ(qvsocket_udp_open_multicast_highlevel(handle, c.local, 0, c.flags, c.group, c.ttl, &id, nullptr),
                  c.code)
            << exportstest::LastDetail().dump();
        EXPECT_EQ(id, -1);
        EXPECT_EQ(SocketCount(), before);
    }
    EXPECT_EQ(qvIpStackClear(handle), 0);

    capture.Stop();
    EXPECT_NE(capture.Read("igmp && igmp.maddr==" + std::string(kGroup), {"igmp.maddr"}), "");
    // Just one datagram went to the group, so the expected output is a single line holding its
    // time to live.
    EXPECT_EQ(capture.Read("udp.dstport==" + std::to_string(kGroupPort) + " && ip.dst==" + kGroup, {"ip.ttl"}), "5\n");
}

// The family and the option and bind sequence of the bound socket, read
// from the call log of the stack.
TEST_F(HighLevelTest, BoundSocketFamilyTable) {
    tHighLevelPeer peer(kNearEnd, kFarEnd, std::string(kNearAddress) + "/24", kFarAddress);
    ASSERT_TRUE(peer.ready()) << peer.why();
    struct Case {
        bool dualMode;
        bool vlans;
        const char* local;
        int32_t code;
        int domain;          // 0: no socket made
        bool bindToDevice;   // option 261, with the VLAN name's length
        int bindLength;
    };
    // Has to outlive the table, whose rows keep pointers into it.
    const std::string index = std::to_string(NearEndIndex());
    // With a null text the family is IPv6 on a dual-mode stack with VLANs and IPv4 otherwise. An
    // index or a VLAN name follows the mode and binds to the device. An address brings its own
    // family: kNearAddress gives domain 2 in dual mode and ::1 gives 10 in single mode. Unknown
    // names fail without a socket.
    const Case cases[] = {
        {false, true, nullptr, 0, 2, false, 16},
        {true, true, nullptr, 0, 10, false, 28},
        {true, false, nullptr, 0, 2, false, 16},
        {false, true, index.c_str(), 0, 2, true, 16},
        {true, true, index.c_str(), 0, 10, true, 28},
        {true, true, kNearEnd, 0, 10, true, 28},
        {false, true, kNearEnd, 0, 2, true, 16},
        {true, true, kNearAddress, 0, 2, false, 16},
        {false, true, "::1", 0, 10, false, 28},
        {true, true, "42", kelvrnipstackErrNoSuchInterface, 0, false, 0},
        {false, true, "nowhere", kelvrnipstackErrNoSuchInterface, 0, false, 0},
    };
    // Indexed by dualMode, then vlans. A stack is created by the first row that needs it and
    // shared by later rows, so several stacks live side by side until the end of the test.
    qvIpStackRef_t stacks[2][2] = {};
    std::string logs[2][2];
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.local ? c.local : "(null)") + (c.dualMode ? " dual" : " single") +
                     (c.vlans ? "" : " no VLANs"));
        // A reference into the table of stacks, so a handle created below is kept for later rows.
        qvIpStackRef_t& handle = stacks[c.dualMode][c.vlans];
        if (handle == 0) {
            handle = CreateStack(c.dualMode, c.vlans);
            // CreateStack leaves the new stack's name in m_ipcName, which Calls() uses to find the
            // log. It is kept per stack, since creating another one replaces it.
            logs[c.dualMode][c.vlans] = m_ipcName;
        }
        ASSERT_GT(handle, 0);
        // Points Calls() at this row's stack again; otherwise the counts would come from the stack
        // created last.
        m_ipcName = logs[c.dualMode][c.vlans];
        // Counted before the open, because rows that share a stack also share its log.
        const size_t sockets = Calls("socket").size(), options = Calls("setsockopt").size(), binds = Calls("bind").size();
        int64_t id = 0;
        EXPECT_EQ(qvsocket_udp_open_highlevel(handle, c.local, 0, &id, nullptr), c.code)
            << exportstest::LastDetail().dump();
        const std::vector<std::string> made = Calls("socket");
        if (c.domain == 0) {
            EXPECT_EQ(made.size(), sockets);
            continue;
        }
        ASSERT_EQ(made.size(), sockets + 1);
        EXPECT_EQ(made.back().find("socket domain=" + std::to_string(c.domain) + " type=2 protocol=8"), 0u) << made.back();
        std::vector<std::string> set = Calls("setsockopt");
        // Drops the entries of earlier rows: of 6 entries with 3 logged before, the last 3 are
        // kept.
        set.erase(set.begin(), set.begin() + static_cast<long>(options));
        std::string sequence;
        // Joining the parts from "level=" on lets one comparison check the options, their order
        // and their number.
        for (const std::string& line : set) sequence += line.substr(line.find("level=")) + ";";
        // When present, this option comes first, and its size is the name's length without the
        // terminator.
        const std::string device = c.bindToDevice ? "level=13 option=261 size=" + std::to_string(std::strlen(kNearEnd)) + ";" : "";
        EXPECT_EQ(sequence, device + "level=13 option=260 size=4;level=13 option=258 size=4;level=13 option=259 size=4;");
        const std::vector<std::string> bound = Calls("bind");
        ASSERT_EQ(bound.size(), binds + 1);
        EXPECT_NE(bound.back().find("namelen=" + std::to_string(c.bindLength)), std::string::npos) << bound.back();
        EXPECT_EQ(qvclose(id), 0);
    }
    // Clears the stacks after all rows have closed their sockets. The entry for single mode
    // without VLANs stays 0, as no row uses it, and is passed over.
    for (auto& row : stacks) {
        for (qvIpStackRef_t handle : row) {
            if (handle > 0) {
                EXPECT_EQ(qvIpStackClear(handle), 0);
            }
        }
    }
}

}  // namespace
}  // namespace producttest
