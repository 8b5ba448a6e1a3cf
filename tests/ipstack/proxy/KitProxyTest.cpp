// Proxies between the host stack and the kit stack on lwIP's loopback:
// outbound and inbound TCP, outbound UDP, through the tables that
// CreateProxyServer builds.
#include <thread>

#include <gtest/gtest.h>

#include "ipstack/proxy/CreateProxyServer.h"
#include "tests/ipstack/ip/KitStack.h"
#include "tests/ipstack/proxy/ProxyTestSupport.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/Wait.h"

using namespace nKELVRNIPSTACK_23_8;
using namespace proxytest;

namespace {

// A kit TCP service on 127.0.0.1 echoing every connection until it ends.
class KitEcho {
public:
    // Binding to port 0 lets the stack pick a free port, which getsockname then reads back into
    // `port`. Both `port` and the listener are set before the thread starts, so a caller can use
    // `port` as soon as the constructor returns and Serve never sees an unset listener.
    explicit KitEcho(iIpStack& stack) : m_stack(stack) {
        kelerr::Status status;
        m_listener = stack.socket(2, 1, 6, status);
        qvsockaddr any = kitstack::Ipv4(0);
        EXPECT_EQ(stack.bind(m_listener, &any, 16, status), 0) << status.GetJson();
        EXPECT_EQ(stack.listen(m_listener, 4, status), 0) << status.GetJson();
        qvsockaddr bound{};
        int length = 16;
        stack.getsockname(m_listener, &bound, &length, status);
        port = kitstack::PortOf(bound);
        m_thread = std::thread([this] { Serve(); });
    }
    ~KitEcho() {
        kelerr::Status status;
        // The listener goes before the join because Serve may still be waiting in accept when no
        // client ever came. With a client connected, the join lasts until that connection ends, so
        // whatever holds the other end has to close it first.
        m_stack.shutdown(m_listener, 2, status);
        m_stack.close(m_listener, status);
        m_thread.join();
    }

    uint16_t port = 0;

private:
    // Calls accept once, so one object echoes one connection; a further client would need another
    // KitEcho.
    void Serve() {
        kelerr::Status status;
        const int s = m_stack.accept(m_listener, nullptr, nullptr, status);
        if (s < 0) return;
        std::vector<char> buffer(65536);
        for (;;) {
            kelerr::Status io;
            const int n = m_stack.recvfrom(s, buffer.data(), static_cast<int>(buffer.size()), 0, nullptr, nullptr, io);
            if (n <= 0) break;
            // sendto may take only part of the data, so the rest is offered again from the new
            // offset: with 65536 bytes received and 40000 sent, the next call offers 25536 bytes
            // from offset 40000.
            for (int offset = 0; offset < n;) {
                const int sent = m_stack.sendto(s, buffer.data() + offset, n - offset, 0, nullptr, 0, io);
                if (sent <= 0) break;
                offset += sent;
            }
        }
        m_stack.close(s, status);
    }

    iIpStack& m_stack;
    int m_listener = -1;
    std::thread m_thread;
};

// A kit client connected to 127.0.0.1:port, retrying on fresh sockets while
// the proxy is still binding; -1 after five seconds.
int KitConnect(iIpStack& stack, uint16_t port) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        kelerr::Status status;
        const int s = stack.socket(2, 1, 6, status);
        qvsockaddr to = kitstack::Ipv4(port);
        if (stack.connect(s, &to, 16, status) == 0) return s;
        stack.close(s, status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

class KitProxy : public ::testing::Test {
protected:
    void SetUp() override {
        KEL_REQUIRE_NETNS();
        kitstack::StartKitAndClock();
    }
    // As a fixture member the stack outlives the locals of each test body, which matters to
    // KitEcho: it holds only a reference and still uses the stack in its destructor.
    std::shared_ptr<tIpStackFusion> stack = std::make_shared<tIpStackFusion>();
};

// `echo` is declared before `server` and so destroyed after it: the proxy's side of the connection
// is gone by the time the echo thread is joined.
TEST_F(KitProxy, OutboundTcpReachesAKitServiceIntact) {
    KitEcho echo(*stack);
    const uint16_t listenPort = FreePort();
    auto server = CreateProxyServer(stack, TcpEntry(Direction::outbound, "127.0.0.1", listenPort, "127.0.0.1", echo.port));
    ASSERT_TRUE(server);
    Fd client = HostConnect(listenPort);
    // Bulk data both ways at once: the client writes while the echo fills
    // its window in the other direction.
    const std::string data = Pattern(4u << 20, 5);
    // Sending all 4 MiB (4u << 20 = 4194304 bytes) before reading could block for good: the echo
    // stops receiving while its own sends wait for a reader.
    std::thread writer([&] { EXPECT_TRUE(SendAll(client.fd, data)); });
    const std::string echoed = ReceiveUpTo(client.fd, data.size());
    writer.join();
    EXPECT_EQ(echoed.size(), data.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two 4 MiB strings; the size
    // check above already tells a short transfer from a corrupted one.
    EXPECT_TRUE(echoed == data);
    // The first connection gets id 1 and stays listed while the client is open. After the close
    // the proxy drops it on its own time, hence the polling below.
    EXPECT_EQ(server->GetConnectionIds(), (std::vector<uint64_t>{1}));
    client = Fd();
    EXPECT_TRUE(keltest::waitFor([&] { return server->GetConnectionIds().empty(); }));
}

TEST_F(KitProxy, InboundTcpReachesAHostService) {
    uint16_t hostPort = 0;
    Fd hostService = HostBound(SOCK_STREAM, &hostPort);
    // Spreads runs over ports 40000 to 59999, which fit in 16 bits: process id 123456 gives 123456
    // % 20000 = 3456, so port 43456.
    const uint16_t kitPort = 40000 + static_cast<uint16_t>(::getpid() % 20000);
    auto server = CreateProxyServer(stack, TcpEntry(Direction::inbound, "127.0.0.1", kitPort, "127.0.0.1", hostPort));
    ASSERT_TRUE(server);
    kelerr::Status status;
    const int client = KitConnect(*stack, kitPort);
    ASSERT_GE(client, 0);
    // A listening socket turns readable when a connection is pending, so the accept below does not
    // hang if the proxy never connects.
    ASSERT_TRUE(Readable(hostService.fd, 5000));
    Fd peer(::accept4(hostService.fd, nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_EQ(stack->sendto(client, "hello host", 10, 0, nullptr, 0, status), 10) << status.GetJson();
    EXPECT_EQ(ReceiveUpTo(peer.fd, 10), "hello host");
    ASSERT_TRUE(SendAll(peer.fd, "hello kit"));
    char buffer[16] = {};
    EXPECT_EQ(stack->recvfrom(client, buffer, 9, 2, nullptr, nullptr, status), 9) << status.GetJson();
    EXPECT_EQ(std::string(buffer, 9), "hello kit");
    stack->close(client, status);
    int error = 0;
    // An empty result alone could also mean a reset. Error 0 shows that the kit client's close
    // arrived as an orderly end of stream.
    EXPECT_EQ(ReceiveUpTo(peer.fd, 1, &error), "");
    EXPECT_EQ(error, 0) << std::strerror(error);
}

TEST_F(KitProxy, OutboundUdpDeliversDatagramsToTheKit) {
    kelerr::Status status;
    const int receiver = stack->socket(2, 2, 8, status);
    qvsockaddr any = kitstack::Ipv4(0);
    ASSERT_EQ(stack->bind(receiver, &any, 16, status), 0) << status.GetJson();
    qvsockaddr bound{};
    int length = 16;
    stack->getsockname(receiver, &bound, &length, status);
    const uint16_t listenPort = FreePort(SOCK_DGRAM);
    auto server = CreateProxyServer(stack, UdpEntry("127.0.0.1", listenPort, "127.0.0.1", kitstack::PortOf(bound)));
    // The UDP proxy lists its one id before any datagram has been sent. Waiting for it matters
    // because a datagram sent before the proxy is bound would be lost, and the blocking recvfrom
    // below would have nothing to return.
    ASSERT_TRUE(keltest::waitFor([&] { return server->GetConnectionIds().size() == 1; }));
    Fd sender(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in to = Loopback(listenPort);
    // Each datagram is received before the next is sent, so lengths of 5 and then 15 bytes show
    // that boundaries are kept.
    for (const std::string datagram : {"first", "second datagram"}) {
        ASSERT_EQ(::sendto(sender.fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(datagram.size()));
        char buffer[64] = {};
        const int n = stack->recvfrom(receiver, buffer, sizeof buffer, 0, nullptr, nullptr, status);
        // A failed receive returns a negative n, which must not become a string length; it
        // compares as an empty string instead and fails with the status shown.
        EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), datagram) << status.GetJson();
    }
    server.reset();
    stack->close(receiver, status);
}

TEST_F(KitProxy, UnknownDirectionBuildsNothing) {
    Entry entry = TcpEntry(Direction::outbound, "127.0.0.1", FreePort(), "127.0.0.1", 9);
    // The cast yields a direction that the factory does not handle, and the answer is a null
    // pointer, not an exception or a default direction.
    entry.direction = static_cast<Direction>(2);
    EXPECT_FALSE(CreateProxyServer(stack, entry));
}

}  // namespace

namespace {

// A stack that reports dual mode as Initialize would set it.
class DualModeKit : public tIpStackFusion {
public:
    DualModeKit() { m_dualMode = 1; }
};

TEST_F(KitProxy, EmptyListenAddressOnADualModeKitListensOnIpv6Any) {
    auto dual = std::make_shared<DualModeKit>();
    uint16_t hostPort = 0;
    Fd hostService = HostBound(SOCK_STREAM, &hostPort);
    // The offset of 1 keeps this port apart from the one in the inbound test: process id 123456
    // gives 43457 here, and the second proxy below takes 43458.
    const uint16_t kitPort = 40000 + static_cast<uint16_t>((::getpid() + 1) % 20000);
    auto server = CreateProxyServer(dual, TcpEntry(Direction::inbound, "", kitPort, "127.0.0.1", hostPort));
    ASSERT_TRUE(server);
    EXPECT_EQ(server->GetBindAddress().ss_family, 10);
    const unsigned char zero[16] = {};
    // In an IPv6 socket address the port (2 bytes) and the flow information (4 bytes) follow the
    // family, so the 16 address bytes start at ss_data[6]. All zero is the any address.
    EXPECT_EQ(std::memcmp(&server->GetBindAddress().ss_data[6], zero, 16), 0);
    // A listen address is never widened to dual mode.
    auto named = CreateProxyServer(dual, TcpEntry(Direction::inbound, "127.0.0.1", kitPort + 1, "127.0.0.1", hostPort));
    EXPECT_EQ(named->GetBindAddress().ss_family, 2);
}

}  // namespace
