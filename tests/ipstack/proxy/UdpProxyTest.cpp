// UDP proxies between two host-stack tables: one datagram for one datagram,
// nothing back, the server's socket released with its connection.
#include <chrono>

#include <gtest/gtest.h>

#include "ipstack/proxy/tProxyServer.h"
#include "tests/ipstack/proxy/ProxyTestSupport.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/Wait.h"

using namespace nKELVRNIPSTACK_23_8;
using namespace proxytest;

namespace {

class UdpProxy : public ::testing::Test {
protected:
    void SetUp() override {
        KEL_REQUIRE_NETNS();
        destination = HostBound(SOCK_DGRAM, &destinationPort);
        listenPort = FreePort(SOCK_DGRAM);
        sender = Fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    }

    void SendDatagram(const std::string& data) {
        sockaddr_in to = Loopback(listenPort);
        ASSERT_EQ(::sendto(sender.fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(data.size()));
    }

    // The next datagram at the destination, with its source port.
    bool ReceiveDatagram(std::string& data, uint16_t* fromPort = nullptr) {
        if (!Readable(destination.fd, 5000)) return false;
        std::vector<char> buffer(70000);
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(destination.fd, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) return false;
        data.assign(buffer.data(), static_cast<size_t>(n));
        if (fromPort) *fromPort = ntohs(from.sin_port);
        return true;
    }

    tSocketApi host = MakeHostSocketApi();
    Fd destination, sender;
    uint16_t destinationPort = 0;
    uint16_t listenPort = 0;
};

TEST_F(UdpProxy, EachDatagramArrivesAsOneDatagramAndNothingComesBack) {
    Entry entry = UdpEntry("127.0.0.1", listenPort, "127.0.0.1", destinationPort);
    entry.forwardingSourcePort = FreePort(SOCK_DGRAM);
    tProxyServer server(entry, host, host);
    ASSERT_TRUE(keltest::waitFor([&] { return server.GetConnectionIds() == std::vector<uint64_t>{1}; }));
    // An empty datagram is forwarded like the others and ends nothing.
    const std::vector<std::string> datagrams = {"a", std::string(1400, 'b'), "", Pattern(60000, 3), "last"};
    for (const std::string& datagram : datagrams) SendDatagram(datagram);
    uint16_t fromPort = 0;
    for (const std::string& expected : datagrams) {
        std::string arrived;
        ASSERT_TRUE(ReceiveDatagram(arrived, &fromPort)) << "missing a datagram of " << expected.size();
        EXPECT_EQ(arrived.size(), expected.size());
        EXPECT_TRUE(arrived == expected);
        EXPECT_EQ(fromPort, entry.forwardingSourcePort);
    }
    // A reply to the forwarding source is not relayed back to the sender.
    sockaddr_in back = Loopback(fromPort);
    ASSERT_EQ(::sendto(destination.fd, "reply", 5, 0, reinterpret_cast<sockaddr*>(&back), sizeof back), 5);
    EXPECT_FALSE(Readable(sender.fd, 300));
    EXPECT_EQ(server.GetConnectionIds(), (std::vector<uint64_t>{1}));
}

// The server's socket goes with the connection, so the port is free again.
TEST_F(UdpProxy, DestructionClosesTheSocketThroughTheConnection) {
    {
        tProxyServer server(UdpEntry("127.0.0.1", listenPort, "127.0.0.1", destinationPort), host, host);
        ASSERT_TRUE(keltest::waitFor([&] { return server.GetConnectionIds().size() == 1; }));
        SendDatagram("x");
        std::string arrived;
        ASSERT_TRUE(ReceiveDatagram(arrived));
    }
    Fd again(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in at = Loopback(listenPort);
    EXPECT_EQ(::bind(again.fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << std::strerror(errno);
}

// Destroyed before the server thread could hand the socket over: the
// listen address is waited for and the server ends quietly.
TEST_F(UdpProxy, DestructionWhileWaitingForTheAddressEndsQuietly) {
    ScriptedInfo info;
    info.Install(host);
    auto server = std::make_unique<tProxyServer>(UdpEntry("10.77.0.1", listenPort, "127.0.0.1", destinationPort),
                                                 host, host);
    ASSERT_TRUE(keltest::waitFor([&] { return info.Listings() > 0; }));
    // Not after the 30 s the wait would take.
    const auto start = std::chrono::steady_clock::now();
    server.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The socket was closed: the port is free.
    Fd again(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in at = Loopback(listenPort);
    EXPECT_EQ(::bind(again.fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << std::strerror(errno);
}

}  // namespace
