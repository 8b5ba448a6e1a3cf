// TCP proxies between two host-stack tables: bulk data both ways, an orderly
// end, a refusing destination, connection ids, destruction with live
// connections.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "ipstack/proxy/tProxyServer.h"
#include "tests/ipstack/proxy/PacketCapture.h"
#include "tests/ipstack/proxy/ProxyTestSupport.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Wait.h"

using namespace nKELVRNIPSTACK_23_8;
using namespace proxytest;

namespace {

class TcpProxy : public ::testing::Test {
protected:
    void SetUp() override {
        KEL_REQUIRE_NETNS();
        destination = HostBound(SOCK_STREAM, &destinationPort);
        listenPort = FreePort();
    }

    std::unique_ptr<tProxyServer> Start(const std::string& listenAddress = "127.0.0.1") {
        return std::make_unique<tProxyServer>(
            TcpEntry(Direction::outbound, listenAddress, listenPort, "127.0.0.1", destinationPort), host, host);
    }

    Fd AcceptAtDestination() {
        if (!Readable(destination.fd, 5000)) return Fd();
        return Fd(::accept4(destination.fd, nullptr, nullptr, SOCK_CLOEXEC));
    }

    tSocketApi host = MakeHostSocketApi();
    Fd destination;
    uint16_t destinationPort = 0;
    uint16_t listenPort = 0;
};

TEST_F(TcpProxy, TenMegabytesEachWayArriveIntact) {
    auto server = Start();
    Fd client = HostConnect(listenPort);
    Fd peer = AcceptAtDestination();
    ASSERT_GE(peer.fd, 0);
    const size_t size = 10u << 20;
    const std::string up = Pattern(size, 1), down = Pattern(size, 2);
    std::string arrivedUp, arrivedDown;
    std::thread destinationSide([&] {
        std::thread writer([&] { SendAll(peer.fd, down); });
        arrivedUp = ReceiveUpTo(peer.fd, size);
        writer.join();
    });
    std::thread writer([&] { SendAll(client.fd, up); });
    arrivedDown = ReceiveUpTo(client.fd, size);
    writer.join();
    destinationSide.join();
    EXPECT_EQ(arrivedUp.size(), size);
    EXPECT_TRUE(arrivedUp == up);
    EXPECT_EQ(arrivedDown.size(), size);
    EXPECT_TRUE(arrivedDown == down);
}

// The client's close ends the forwarding in order: the destination reads the
// end of the stream (a FIN, no reset) and the connection is removed.
TEST_F(TcpProxy, ClientCloseEndsTheDestinationStreamWithoutReset) {
    PacketCapture capture("lo", "tcp port " + std::to_string(destinationPort));
    ASSERT_TRUE(capture.Ready());
    auto server = Start();
    Fd client = HostConnect(listenPort);
    Fd peer = AcceptAtDestination();
    ASSERT_GE(peer.fd, 0);
    ASSERT_TRUE(SendAll(client.fd, "last words"));
    ASSERT_TRUE(keltest::waitFor([&] { return server->GetConnectionIds().size() == 1; }));
    ::close(client.fd);
    client.fd = -1;
    int error = 0;
    EXPECT_EQ(ReceiveUpTo(peer.fd, 1000, &error), "last words");
    EXPECT_EQ(error, 0) << std::strerror(error);
    // Nothing after the end of the stream either.
    char byte;
    EXPECT_EQ(::recv(peer.fd, &byte, 1, 0), 0) << std::strerror(errno);
    EXPECT_TRUE(keltest::waitFor([&] { return server->GetConnectionIds().empty(); }));
    peer = Fd();
    server.reset();
    // On the destination's wire: both FINs (the last one reaches the file
    // after the close returned), never a reset.
    keltest::waitFor([&] { return capture.Count("tcp.flags.fin == 1") >= 2; });
    capture.Stop();
    EXPECT_EQ(capture.Count("tcp.flags.fin == 1"), 2);
    EXPECT_EQ(capture.Count("tcp.flags.reset == 1"), 0) << capture.Listing();
}

TEST_F(TcpProxy, DestinationResetReachesTheClientAsReset) {
    auto server = Start();
    Fd client = HostConnect(listenPort);
    Fd peer = AcceptAtDestination();
    ASSERT_GE(peer.fd, 0);
    const linger reset{1, 0};
    ::setsockopt(peer.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    peer = Fd();
    EXPECT_EQ(ReceiveUpTo(client.fd, 1), "");
    EXPECT_TRUE(keltest::waitFor([&] { return server->GetConnectionIds().empty(); }));
    // The client's side is reset after its shut-down: writing fails.
    bool refused = false;
    for (int i = 0; i < 100 && !refused; ++i) {
        refused = ::send(client.fd, "x", 1, MSG_NOSIGNAL) == -1;
        if (!refused) ::usleep(10000);
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(errno == ECONNRESET || errno == EPIPE) << std::strerror(errno);
}

TEST_F(TcpProxy, ConnectionIdsFollowAcceptOrder) {
    auto server = Start();
    Fd first = HostConnect(listenPort);
    Fd firstPeer = AcceptAtDestination();
    ASSERT_TRUE(keltest::waitFor([&] { return server->GetConnectionIds().size() == 1; }));
    Fd second = HostConnect(listenPort);
    Fd secondPeer = AcceptAtDestination();
    ASSERT_TRUE(keltest::waitFor([&] { return server->GetConnectionIds().size() == 2; }));
    EXPECT_EQ(server->GetConnectionIds(), (std::vector<uint64_t>{1, 2}));
    // Each connection goes to its own peer.
    ASSERT_TRUE(SendAll(second.fd, "two"));
    ASSERT_TRUE(SendAll(first.fd, "one"));
    EXPECT_EQ(ReceiveUpTo(secondPeer.fd, 3), "two");
    EXPECT_EQ(ReceiveUpTo(firstPeer.fd, 3), "one");
}

// A refusing destination resets the client and uses up id 1; the next client
// is served as usual.
TEST_F(TcpProxy, RefusedDestinationResetsTheClientAndTheNextOneWorks) {
    destination = Fd();  // nothing listens on destinationPort now
    auto server = Start();
    Fd refused = HostConnect(listenPort);
    int error = 0;
    EXPECT_EQ(ReceiveUpTo(refused.fd, 1, &error), "");
    EXPECT_EQ(error, ECONNRESET);
    EXPECT_TRUE(server->GetConnectionIds().empty());

    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int one = 1;
    ::setsockopt(listener.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at = Loopback(destinationPort);
    ASSERT_EQ(::bind(listener.fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << std::strerror(errno);
    ASSERT_EQ(::listen(listener.fd, 4), 0);
    destination = std::move(listener);
    Fd client = HostConnect(listenPort);
    Fd peer = AcceptAtDestination();
    ASSERT_GE(peer.fd, 0);
    ASSERT_TRUE(SendAll(peer.fd, "served"));
    EXPECT_EQ(ReceiveUpTo(client.fd, 6), "served");
    EXPECT_EQ(server->GetConnectionIds(), (std::vector<uint64_t>{2}));
}

// Destruction with connections in full flow: accept ends quietly, every
// connection is closed and every thread joined (ASan reports what leaks).
TEST_F(TcpProxy, DestructionWithLiveConnectionsClosesThemAll) {
    auto server = Start("");
    std::vector<Fd> clients, peers;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(HostConnect(listenPort));
        peers.push_back(AcceptAtDestination());
        ASSERT_GE(peers.back().fd, 0);
    }
    // One connection ends on its own first: its clean-up thread is joined too.
    clients[0] = Fd();
    ASSERT_TRUE(keltest::waitFor([&] { return server->GetConnectionIds() == std::vector<uint64_t>{2, 3}; }));
    std::thread flood([&] { SendAll(peers[1].fd, Pattern(4u << 20, 7)); });
    server.reset();
    for (size_t i = 1; i < clients.size(); ++i) {
        SCOPED_TRACE(i);
        // Drained up to the end of the stream: then it stays readable.
        ReceiveUpTo(clients[i].fd, 64u << 20);
        EXPECT_TRUE(Readable(clients[i].fd, 0));
    }
    ::shutdown(peers[1].fd, SHUT_RDWR);
    flood.join();
    // The port is free again.
    Fd again(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in at = Loopback(listenPort);
    const int one = 1;
    ::setsockopt(again.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    EXPECT_EQ(::bind(again.fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << std::strerror(errno);
}

TEST_F(TcpProxy, UnknownIdsAreIgnored) {
    auto server = Start();
    Fd client = HostConnect(listenPort);
    Fd peer = AcceptAtDestination();
    ASSERT_TRUE(keltest::waitFor([&] { return server->GetConnectionIds().size() == 1; }));
    server->NotifyConnectionClosed(7);
    server->NotifyConnectionClosed(0);
    EXPECT_EQ(server->GetConnectionIds(), (std::vector<uint64_t>{1}));
    ASSERT_TRUE(SendAll(client.fd, "still"));
    EXPECT_EQ(ReceiveUpTo(peer.fd, 5), "still");
}

}  // namespace
