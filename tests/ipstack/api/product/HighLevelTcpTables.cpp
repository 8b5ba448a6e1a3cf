// The high-level TCP helpers against a Linux peer, with a capture on the
// link between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HighLevelBackEnd.h"
#include "ipstack/api/exports/ExportTestSupport.h"
#include "support/Wait.h"

namespace producttest {
namespace {

using keltest::kWaitTimeoutMs;
constexpr uint16_t kTcpPeerPort = 7200;

// Receives with the helper; the bytes, or the failure code in `code`.
std::string Receive(int64_t id, int32_t length, int32_t mode, int32_t timeoutMs, int32_t& code) {
    // The helper writes straight into the string, so it is sized to the full length first and cut
    // to the received count afterwards. A count still at -1 becomes 0, as a negative one would
    // turn into a huge size_t. Bytes are returned on failure too, which the row about the peer's
    // early close relies on.
    std::string buffer(static_cast<size_t>(length), '\0');
    int32_t received = -1;
    code = qvsocket_tcp_recv_highlevel(id, buffer.data(), length, mode, timeoutMs, &received);
    buffer.resize(static_cast<size_t>(std::max(received, 0)));
    return buffer;
}

}  // namespace

int32_t SocketCount() {
    // Stays -1 when the call fails without writing, a value that no real count can equal.
    int32_t count = -1;
    EXPECT_EQ(qvIpStackGetNumberOfSockets(&count), 0);
    return count;
}

// Runs four connections in turn against one listener of the peer. The script keeps a single
// `connection` that the next accept replaces, so each row finishes with its connection before the
// next one is accepted. The stack's port is kept for the first, second and fourth, because the
// capture is read only at the end and the port is what tells them apart there.
void TcpConnectSendReceiveModesAndClose(tHighLevelBackEnd& b) {
    const std::unique_ptr<tHighLevelPeer> started = b.StartPeer();
    tHighLevelPeer& peer = *started;
    ASSERT_TRUE(peer.ready()) << peer.why();
    // Opened after the peer, whose link it listens on, and before the first connection, so that
    // the data segments checked at the end are in the file.
    const std::unique_ptr<tCapture> capture = b.StartCapture(b.TempFile("tcp.pcap"));
    ASSERT_TRUE(capture->started());
    const qvIpStackRef_t handle = b.CreateStack(true);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(peer.Do({{"op", "listen"}, {"port", kTcpPeerPort}}), nlohmann::json::object());
    const std::string far = b.FarAddress(), near = b.NearAddress();

    int64_t id = 0;
    ASSERT_EQ(qvsocket_tcp_connect_highlevel(handle, nullptr, 0, far.c_str(), kTcpPeerPort, kWaitTimeoutMs, &id), 0)
        << exportstest::LastDetail().dump();
    ASSERT_GT(id, 0);
    // The peer reports the address and port it sees, which are the stack's own end of the
    // connection.
    const nlohmann::json accepted = peer.Do({{"op", "accept"}});
    EXPECT_EQ(accepted.value("host", ""), near);
    // The remote text decides the family even on a dual-mode stack: the
    // call log shows it; on the wire, the peer accepted over IPv4.
    if (const auto sockets = b.Calls(handle, "socket")) {
        // Domain 2, type 1 and protocol 6 are AF_INET, SOCK_STREAM and TCP in Linux numbers.
        // Position 0 is demanded, so the entry has to begin with this text.
        EXPECT_EQ(sockets->back().find("socket domain=2 type=1 protocol=6"), 0u) << sockets->back();
    }

    int32_t sent = -1;
    EXPECT_EQ(qvsocket_tcp_send_highlevel(id, "hello", 5, kWaitTimeoutMs, &sent), 0);
    EXPECT_EQ(sent, 5);
    EXPECT_EQ(FromHex(peer.Do({{"op", "recv"}, {"n", 5}}).value("hex", "")), "hello");

    int32_t code = 1;
    // Mode 1: the whole length, over two segments.
    peer.Do({{"op", "send"}, {"hex", Hex("abc")}});
    // A thread sends the second half because Receive blocks this one. The pause lets "abc" leave
    // as its own segment, and the join has to come before the next command, since the peer takes
    // one at a time.
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        peer.Do({{"op", "send"}, {"hex", Hex("def")}});
    });
    EXPECT_EQ(Receive(id, 6, 1, kWaitTimeoutMs, code), "abcdef");
    EXPECT_EQ(code, 0);
    later.join();
    // Mode 2: the whole length at once.
    peer.Do({{"op", "send"}, {"hex", Hex("0123456789")}});
    // Four of the ten bytes are taken; the other six stay queued for the next call, which asks for
    // 64 and must return those six without waiting for more.
    EXPECT_EQ(Receive(id, 4, 2, kWaitTimeoutMs, code), "0123");
    EXPECT_EQ(code, 0);
    // Mode 4: what has arrived.
    EXPECT_EQ(Receive(id, 64, 4, kWaitTimeoutMs, code), "456789");
    EXPECT_EQ(code, 0);
    // Mode 3: up to the CR LF that a second segment completes (one segment
    // where the stack can only peek at the first segment queued).
    const std::string splitLine = b.Difference("line split over two segments");
    // The split falls between CR and LF, so the terminator itself spans two segments. "rest"
    // follows the LF to show that the helper stops at the line's end: 10 bytes come back of the 14
    // sent, and the next receive finds the remaining 4.
    peer.Do({{"op", "send"}, {"hex", Hex(splitLine.empty() ? "line one\r" : "line one\r\nrest")}});
    std::thread second([&] {
        // Nothing to add when the line already went out whole.
        if (!splitLine.empty()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        peer.Do({{"op", "send"}, {"hex", Hex("\nrest")}});
    });
    EXPECT_EQ(Receive(id, 64, 3, kWaitTimeoutMs, code), "line one\r\n") << splitLine;
    EXPECT_EQ(code, 0);
    second.join();
    EXPECT_EQ(Receive(id, 64, 4, kWaitTimeoutMs, code), "rest");
    // Another mode reads nothing and succeeds.
    EXPECT_EQ(Receive(id, 64, 5, 0, code), "");
    EXPECT_EQ(code, 0);
    // Nothing within the time-out.
    EXPECT_EQ(Receive(id, 4, 1, 0, code), "");
    EXPECT_EQ(code, kelvrnipstackErrTimeout);
    // A real wait ends with the same code as a time-out of 0. Both rows need an empty queue, which
    // taking "rest" above ensures.
    EXPECT_EQ(Receive(id, 4, 1, 100, code), "");
    EXPECT_EQ(code, kelvrnipstackErrTimeout);

    // A normal close sends a FIN.
    const uint16_t firstPort = static_cast<uint16_t>(accepted.value("port", 0));
    EXPECT_EQ(qvsocket_tcp_close_highlevel(id, 0), 0);
    // "end" reads until the connection is over: an empty read is "fin", a ConnectionResetError is
    // "rst". It then closes the peer's side too.
    EXPECT_EQ(peer.Do({{"op", "end"}}).value("end", ""), "fin");

    // An abortive close resets.
    const std::string idleAbort = b.Difference("abortive close with nothing left to send");
    // A stack with this difference is expected to end with a FIN instead; the wire checks at the
    // bottom turn around on the same string.
    const char* const idleEnd = idleAbort.empty() ? "rst" : "fin";
    int64_t second_id = 0;
    // Names the local address and passes -1 as time-out, where the first connection used a null
    // local end and a positive time-out.
    ASSERT_EQ(qvsocket_tcp_connect_highlevel(handle, near.c_str(), 0, far.c_str(), kTcpPeerPort, -1, &second_id), 0);
    const uint16_t secondPort = static_cast<uint16_t>(peer.Do({{"op", "accept"}}).value("port", 0));
    EXPECT_EQ(qvsocket_tcp_close_highlevel(second_id, 1), 0);
    EXPECT_EQ(peer.Do({{"op", "end"}}).value("end", ""), idleEnd) << idleAbort;
    if (const auto lingers = b.Calls(handle, "setsockopt")) {
        EXPECT_NE(lingers->back().find("level=13 option=263 size=8"), std::string::npos) << lingers->back();
    }

    // The peer's close before the length arrived.
    int64_t third = 0;
    ASSERT_EQ(qvsocket_tcp_connect_highlevel(handle, nullptr, 0, far.c_str(), kTcpPeerPort, kWaitTimeoutMs, &third), 0);
    peer.Do({{"op", "accept"}});
    peer.Do({{"op", "send"}, {"hex", Hex("ab")}});
    peer.Do({{"op", "close"}});
    // The two bytes that did arrive come back together with the failure code, so the count matters
    // even when the code is not 0.
    EXPECT_EQ(Receive(third, 4, 1, kWaitTimeoutMs, code), "ab");
    EXPECT_EQ(code, kelvrnipstackErrConnectionClosed);
    EXPECT_EQ(qvsocket_tcp_close_highlevel(third, 0), 0);

    // A send the peer does not read ends at its time-out with what went out.
    int64_t fourth = 0;
    ASSERT_EQ(qvsocket_tcp_connect_highlevel(handle, nullptr, 0, far.c_str(), kTcpPeerPort, kWaitTimeoutMs, &fourth),
              0);
    const uint16_t fourthPort = static_cast<uint16_t>(peer.Do({{"op", "accept"}}).value("port", 0));
    // 8 << 20 is 8388608 bytes, meant to exceed what both ends buffer while the peer reads
    // nothing. The count must then lie strictly between 0 and that size, and the unsent remainder
    // is what the abortive close below needs.
    const std::string bulk(8 << 20, 'b');
    sent = -1;
    EXPECT_EQ(qvsocket_tcp_send_highlevel(fourth, bulk.data(), static_cast<int32_t>(bulk.size()), 300, &sent),
              kelvrnipstackErrTimeout);
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, static_cast<int32_t>(bulk.size()));
    EXPECT_EQ(qvsocket_tcp_close_highlevel(fourth, 1), 0);
    peer.Do({{"op", "close"}});
    EXPECT_EQ(qvIpStackClear(handle), 0);

    // Stop comes before any Read: it waits for the packets dumpcap still holds and lets it finish
    // the file.
    capture->Stop();
    // The rows of two segments had their data split on the wire as sent
    // (each segment once, whatever was sent again).
    const std::string peerSegments =
        capture->Read("ip.src==" + far + " && tcp.srcport==" + std::to_string(kTcpPeerPort) +
                          " && tcp.len>0 && tcp.dstport==" + std::to_string(firstPort),
                      {"tcp.seq", "tcp.payload"});
    // A line is sequence number, tab, payload. A retransmission repeats the whole line and is
    // dropped by the set, while equal payloads at different sequence numbers would both stay. Only
    // the part after the tab is compared.
    std::vector<std::string> payloads;
    std::set<std::string> seen;
    std::istringstream lines(peerSegments);
    for (std::string line; std::getline(lines, line);)
        if (seen.insert(line).second) payloads.push_back(line.substr(line.find('\t') + 1));
    // Five segments are expected where the line was split and four where it went out in one piece,
    // in the order of the rows above.
    std::vector<std::string> peerSent{Hex("abc"), Hex("def"), Hex("0123456789")};
    if (splitLine.empty()) peerSent.insert(peerSent.end(), {Hex("line one\r"), Hex("\nrest")});
    else peerSent.push_back(Hex("line one\r\nrest"));
    EXPECT_EQ(payloads, peerSent) << peerSegments;
    const std::string fromUs = "ip.src==" + near + " && tcp.dstport==" + std::to_string(kTcpPeerPort);
    // One line for each packet from the stack's given port that carries the flag; "" means there
    // was none.
    const auto flagged = [&](uint16_t port, const char* flag) {
        return capture->Read(fromUs + " && tcp.srcport==" + std::to_string(port) + " && tcp.flags." + flag + "==1",
                             {"tcp.srcport"});
    };
    EXPECT_NE(flagged(firstPort, "fin"), "");
    EXPECT_EQ(flagged(firstPort, "reset"), "");
    // With idleAbort empty, a reset must have been seen and no FIN; with a difference given, both
    // expectations flip.
    EXPECT_EQ(flagged(secondPort, "reset").empty(), !idleAbort.empty()) << idleAbort;
    EXPECT_EQ(flagged(secondPort, "fin").empty(), idleAbort.empty()) << idleAbort;
    // With data left unsent, an abortive close resets on every stack.
    EXPECT_NE(flagged(fourthPort, "reset"), "");
}

// The reverse direction: the stack listens and the peer connects. Each accepted socket is closed
// within its round, so the count taken once before the loop serves all three.
void TcpListenAndAcceptFromThePeer(tHighLevelBackEnd& b) {
    const std::unique_ptr<tHighLevelPeer> started = b.StartPeer();
    tHighLevelPeer& peer = *started;
    ASSERT_TRUE(peer.ready()) << peer.why();
    const qvIpStackRef_t handle = b.CreateStack(false);
    ASSERT_GT(handle, 0);
    const std::string far = b.FarAddress(), near = b.NearAddress();
    int64_t listening = 0;
    uint16_t port = 0;
    ASSERT_EQ(qvsocket_tcp_listen_highlevel(handle, b.NearVlan().c_str(), 0, 4, &listening, &port), 0)
        << exportstest::LastDetail().dump();
    EXPECT_NE(port, 0) << "the port the stack chose";
    // Taken with the listening socket already open, so an accepted one makes it exactly one more.
    const int32_t before = SocketCount();

    int64_t id = 5;
    // Nobody has connected yet and the time-out is 0. The id starts at 5 so that the -1 below
    // shows the failed call wrote it.
    EXPECT_EQ(qvsocket_tcp_accept_highlevel(listening, 0, &id, nullptr, 0, nullptr), kelvrnipstackErrTimeout);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(SocketCount(), before);

    for (const uint64_t size : {uint64_t{64}, uint64_t{4}, uint64_t{1}}) {
        SCOPED_TRACE(size);
        const nlohmann::json connected = peer.Do({{"op", "connect"}, {"host", near}, {"port", port}});
        ASSERT_FALSE(connected.contains("error")) << connected.dump();
        char text[64];
        // Filled with 'x' so that a missing terminator shows up as extra letters in the
        // comparison.
        std::memset(text, 'x', sizeof text);
        uint16_t remotePort = 0;
        ASSERT_EQ(qvsocket_tcp_accept_highlevel(listening, kWaitTimeoutMs, &id, text, size, &remotePort), 0)
            << exportstest::LastDetail().dump();
        EXPECT_EQ(std::string(text), far.substr(0, size - 1)) << "cut to size - 1 and terminated";
        // The peer's own port, as it reported it after connecting.
        EXPECT_EQ(remotePort, connected.value("port", 0));
        EXPECT_EQ(SocketCount(), before + 1);
        // An accepted socket is an ordinary socket of the table.
        EXPECT_EQ(qvsend(id, "ok", 2, 0), 2);
        EXPECT_EQ(FromHex(peer.Do({{"op", "recv"}, {"n", 2}}).value("hex", "")), "ok");
        // Brings the count back to `before`, which the next round's check depends on.
        EXPECT_EQ(qvclose(id), 0);
        peer.Do({{"op", "close"}});
    }
    EXPECT_EQ(qvsocket_tcp_close_highlevel(listening, 0), 0);
    EXPECT_EQ(qvIpStackClear(handle), 0);
}

// Each failing connect has to leave the id at -1 and the socket count where it was. The peer opens
// no listener here, yet it must be running: the refused row needs a host that answers.
void TcpFailuresLeaveNoSocket(tHighLevelBackEnd& b) {
    const std::unique_ptr<tHighLevelPeer> started = b.StartPeer();
    ASSERT_TRUE(started->ready()) << started->why();
    const qvIpStackRef_t handle = b.CreateStack(false);
    ASSERT_GT(handle, 0);
    const std::string far = b.FarAddress(), silent = b.SilentAddress();
    const int32_t before = SocketCount();
    struct Case {
        const char* what;
        const char* local;
        const char* remote;
        uint16_t port;
        int32_t timeoutMs;
        int32_t code;  // 0: the socket error pending after the wait
    };
    // The first four rows fail over their arguments. The silent address gets a time-out of 0 so
    // the row ends at once, while the refused one gets the full wait because the peer's answer has
    // to arrive first.
    const Case cases[] = {
        {"null remote", nullptr, nullptr, kTcpPeerPort, 100, kelvrnipstackErrInvalidArgument},
        {"host name", nullptr, "peer.example", kTcpPeerPort, 100, kelvrnipstackErrInvalidArgument},
        {"unknown interface index", "42", far.c_str(), kTcpPeerPort, 100, kelvrnipstackErrNoSuchInterface},
        {"neither VLAN nor address", "nowhere", far.c_str(), kTcpPeerPort, 100, kelvrnipstackErrNoSuchInterface},
        {"no answer in time", nullptr, silent.c_str(), kTcpPeerPort, 0, kelvrnipstackErrTimeout},
        {"refused", nullptr, far.c_str(), 7299, kWaitTimeoutMs, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A value the helper would not leave by chance: -1 afterwards proves the output was
        // written on failure.
        int64_t id = 7;
        const int32_t code = qvsocket_tcp_connect_highlevel(handle, c.local, 0, c.remote, c.port, c.timeoutMs, &id);
        if (c.code != 0) {
            EXPECT_EQ(code, c.code) << exportstest::LastDetail().dump();
        } else {
            // The socket error codes run downwards, so First is the upper bound and Last the lower
            // one. The row accepts the whole range, and the error detail confirms that the code
            // was derived from the last socket error.
            EXPECT_TRUE(code <= kelvrnipstackErrSocketFirst && code >= kelvrnipstackErrSocketLast) << code;
            EXPECT_EQ(exportstest::LastDetail().value("error_constant", ""), "(-1 * lastSocketError)");
        }
        EXPECT_EQ(id, -1);
        EXPECT_EQ(SocketCount(), before);
    }
    // Without a place for the id the call is turned down, as the caller could never close the
    // socket.
    EXPECT_EQ(qvsocket_tcp_connect_highlevel(handle, nullptr, 0, far.c_str(), kTcpPeerPort, 0, nullptr),
              kelvrnipstackErrInvalidArgument);
    // Every socket made on the way was closed in the stack again (the
    // client's socket count above shows it for the real process).
    if (const auto sockets = b.Calls(handle, "socket")) {
        EXPECT_EQ(sockets->size(), b.Calls(handle, "close")->size());
    }

    char buffer[4];
    int32_t count = 0;
    // These rows turn on the arguments rather than the socket: a null buffer or a length of 0
    // gives NoData, a null count pointer InvalidArgument.
    EXPECT_EQ(qvsocket_tcp_recv_highlevel(1, nullptr, 4, 1, 0, &count), kelvrnipstackErrNoData);
    EXPECT_EQ(qvsocket_tcp_recv_highlevel(1, buffer, 0, 1, 0, &count), kelvrnipstackErrNoData);
    EXPECT_EQ(qvsocket_tcp_send_highlevel(1, "x", 0, 0, &count), kelvrnipstackErrNoData);
    EXPECT_EQ(qvsocket_tcp_send_highlevel(1, "x", 1, 0, nullptr), kelvrnipstackErrInvalidArgument);
    EXPECT_EQ(qvsocket_tcp_recv_highlevel(1, buffer, 4, 1, 0, nullptr), kelvrnipstackErrInvalidArgument);
    // Here the arguments are in order and the id itself is what the table does not know.
    EXPECT_EQ(qvsocket_tcp_close_highlevel(999999, 0), kelvrnipstackErrUnknownSocket);
    EXPECT_EQ(qvIpStackClear(handle), 0);
}

}  // namespace producttest
