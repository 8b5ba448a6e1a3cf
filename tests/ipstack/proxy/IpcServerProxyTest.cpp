// The IPC server creates the configured proxies when it brings the stack up
// and destroys them when it stops, before it lets the stack go.
#include <unistd.h>

#include <gtest/gtest.h>

#include "ipstack/ipc/tIpcServer.h"
#include "tests/ipstack/ip/KitStack.h"
#include "tests/ipstack/proxy/ProxyTestSupport.h"
#include "tests/support/NetNamespace.h"

extern "C" const char kelsdbg_componentName[] = "kelvrnipstackp";

using namespace nKELVRNIPSTACK_23_8;
using namespace proxytest;

namespace {

// The kit is already running in the test program: nothing to bring up.
class RunningKit : public tIpStackFusion {
public:
    void Initialize(const tIpStackConfig&) override {}
};

TEST(IpcServerProxies, CreatedWithTheStackAndDestroyedOnStop) {
    KEL_REQUIRE_NETNS();
    kitstack::StartKitAndClock();
    std::weak_ptr<iIpStack> created;
    tIpcServer server("kelproxytest-" + std::to_string(::getpid()), {}, [&created] {
        auto stack = std::make_shared<RunningKit>();
        created = stack;
        return stack;
    });
    uint16_t hostPort = 0;
    Fd hostService = HostBound(SOCK_STREAM, &hostPort);
    const uint16_t outboundPort = FreePort();
    const uint16_t unusedPort = FreePort();
    tIpStackConfig config;
    // Outbound to a kit address nobody serves, inbound to the host service,
    // and an entry of no known direction, which builds nothing.
    config.proxyServers.push_back(TcpEntry(Direction::outbound, "127.0.0.1", outboundPort, "127.0.0.1", 9));
    const uint16_t kitPort = 40000 + static_cast<uint16_t>((::getpid() + 7) % 20000);
    config.proxyServers.push_back(TcpEntry(Direction::inbound, "127.0.0.1", kitPort, "127.0.0.1", hostPort));
    Entry unknown = TcpEntry(Direction::outbound, "127.0.0.1", unusedPort, "127.0.0.1", 9);
    unknown.direction = static_cast<Direction>(3);
    config.proxyServers.push_back(unknown);
    server.InitializeIpStack(config);
    ASSERT_TRUE(server.IsInitialized());

    // The outbound proxy listens on the host.
    Fd client = HostConnect(outboundPort);
    EXPECT_GE(client.fd, 0);
    // The inbound proxy forwards a kit client to the host service.
    std::shared_ptr<iIpStack> stack = server.GetIpStack();
    kelerr::Status status;
    int kitClient = -1;
    for (int attempt = 0; attempt < 500 && kitClient < 0; ++attempt) {
        kitClient = stack->socket(2, 1, 6, status);
        qvsockaddr to = kitstack::Ipv4(kitPort);
        if (stack->connect(kitClient, &to, 16, status) != 0) {
            stack->close(kitClient, status);
            kitClient = -1;
            ::usleep(10000);
        }
    }
    ASSERT_GE(kitClient, 0);
    EXPECT_TRUE(Readable(hostService.fd, 5000));
    stack->close(kitClient, status);
    stack.reset();
    // Nothing listens on the unknown entry's port.
    Fd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in unusedAddress = Loopback(unusedPort);
    EXPECT_NE(::connect(probe.fd, reinterpret_cast<sockaddr*>(&unusedAddress), sizeof unusedAddress), 0);

    server.Stop();
    EXPECT_TRUE(created.expired());
    Fd late(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in outbound = Loopback(outboundPort);
    EXPECT_NE(::connect(late.fd, reinterpret_cast<sockaddr*>(&outbound), sizeof outbound), 0);
    EXPECT_EQ(errno, ECONNREFUSED);
}

}  // namespace
