// Address resolution through each side's resolver, the wait for a local
// address, and the address a server binds to.
#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include "ipstack/proxy/ProxyServerUtilities.h"
#include "ipstack/proxy/tProxyServer.h"
#include "tests/ipstack/ip/KitStack.h"
#include "tests/ipstack/proxy/ProxyTestSupport.h"
#include "tests/support/NetNamespace.h"

using namespace nKELVRNIPSTACK_23_8;
using namespace proxytest;

namespace {

// Joins the first two bytes of ss_data, the port in network order, by hand, so the result is the
// same on any host: 0x00 and 0x50 give 80.
uint16_t PortBytes(const qvsockaddr_storage& address) {
    return static_cast<uint16_t>(address.ss_data[0] << 8 | address.ss_data[1]);
}

TEST(ResolveAddress, EmptyNumericAndRefusedTextOnBothSides) {
    kitstack::StartKitAndClock();
    tIpStackFusion kit;
    struct Side {
        const char* name;
        // A null stack selects the host's resolver.
        iIpStack* stack;
    } sides[] = {{"host", nullptr}, {"kit", &kit}};
    for (const Side& side : sides) {
        SCOPED_TRACE(side.name);
        const qvsockaddr_storage empty = ResolveAddress(side.stack, "");
        const qvsockaddr_storage zero{};
        // Empty text is no error: the whole structure stays zero, the family included, and the
        // comparison covers every byte of it.
        EXPECT_EQ(std::memcmp(&empty, &zero, sizeof zero), 0);

        const qvsockaddr_storage v4 = ResolveAddress(side.stack, "10.0.0.2");
        // Family 2 is AF_INET. The address follows the two port bytes, hence offset 2 in ss_data.
        EXPECT_EQ(v4.ss_family, 2);
        const unsigned char tenDotTwo[4] = {10, 0, 0, 2};
        EXPECT_EQ(std::memcmp(&v4.ss_data[2], tenDotTwo, 4), 0);

        const qvsockaddr_storage v6 = ResolveAddress(side.stack, "fe80::2");
        // Family 10 is AF_INET6. Two port bytes and four of flow information come first, so the 16
        // address bytes run from ss_data[6] to ss_data[21].
        EXPECT_EQ(v6.ss_family, 10);
        EXPECT_EQ(v6.ss_data[6], 0xfe);
        EXPECT_EQ(v6.ss_data[21], 2);

        try {
            ResolveAddress(side.stack, "no.such.host.invalid");
            ADD_FAILURE() << "a name was resolved";
        } catch (const kelerr::Exception& e) {
            // The two sides may fail with different codes, so only the sign is common. The text is
            // checked just for -13003, which is 0xFFFFCD35 as a 32-bit number.
            EXPECT_LT(e.GetCode(), 0);
            if (e.GetCode() == kelvrnipstackErrNoSuchInterface) {
                EXPECT_NE(std::string(e.what()).find("((int32_t)0xFFFFCD35)"), std::string::npos) << e.what();
            }
        }
    }
}

TEST(ResolveAddress, HostResolverFailureWithoutStatusIsUnknownAddress) {
    try {
        // A name that hosts normally can resolve, so the refusal shows that only numeric text is
        // accepted.
        ResolveAddress(nullptr, "localhost");
        ADD_FAILURE() << "numeric-only resolution accepted a name";
    } catch (const kelerr::Exception& e) {
        EXPECT_EQ(e.GetCode(), kelvrnipstackErrNoSuchInterface) << e.what();
    }
}

TEST(WaitForAddress, LoopbackAndEmptyReturnWithoutListing) {
    tSocketApi api = MakeHostSocketApi();
    ScriptedInfo info;
    info.Install(api);
    for (const char* address : {"", "127.0.0.1", "127.1.2.3", "::1"}) {
        SCOPED_TRACE(address);
        WaitForAddress(api, address, 0);
    }
    EXPECT_EQ(info.Listings(), 0);
}

TEST(WaitForAddress, AddressThatNeverAppearsTimesOutAfterPolling) {
    tSocketApi api = MakeHostSocketApi();
    ScriptedInfo info;
    info.Install(api);
    // The listing holds another address, so the wait has to compare addresses and not just find
    // the list filled.
    info.Add("10.1.1.1");
    // The wait measures on the wall clock, which may run slewed against the steady one.
    const auto start = std::chrono::system_clock::now();
    try {
        WaitForAddress(api, "10.9.9.9", 200);
        ADD_FAILURE() << "no time-out";
    } catch (const kelerr::Exception& e) {
        EXPECT_EQ(e.GetCode(), kelvrnipstackErrTimeout);
        // 0xFFFFC9DC is -13860 as a signed 32-bit number.
        EXPECT_NE(std::string(e.what()).find("((int32_t)0xFFFFC9DC)"), std::string::npos) << e.what();
    }
    EXPECT_GE(std::chrono::system_clock::now() - start, std::chrono::milliseconds(200));
    // 10 ms steps: far more than one look, far fewer than one per millisecond.
    EXPECT_GE(info.Listings(), 5);
    // 200 ms in 10 ms steps make about 20 looks, plus one at the start; the low bound of 5 leaves
    // room for a loaded machine.
    EXPECT_LE(info.Listings(), 25);
}

TEST(WaitForAddress, WithoutLimitReturnsOnceTheAddressIsConfigured) {
    tSocketApi api = MakeHostSocketApi();
    ScriptedInfo info;
    info.Install(api);
    std::thread configure([&] {
        // The delay lets the wait look at least once before the address exists; the final count of
        // two or more relies on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        info.Add("2001:db8::5");
    });
    // Written out in full; the listing has the compressed form.
    WaitForAddress(api, "2001:0DB8:0:0:0:0:0:5", -1);
    configure.join();
    EXPECT_GE(info.Listings(), 2);
}

TEST(WaitForAddress, TextThatIsNoAddressIsAnInvalidArgument) {
    tSocketApi api = MakeHostSocketApi();
    // Three parts are refused too, although the older inet_aton would read them as an address. The
    // error is Boost's system_error, not the kelerr::Exception of a time-out.
    EXPECT_THROW(WaitForAddress(api, "10.0.0", 0), boost::system::system_error);
    EXPECT_THROW(WaitForAddress(api, "host.example", 0), boost::system::system_error);
}

TEST(WaitForAddress, StopEndsTheWait) {
    tSocketApi api = MakeHostSocketApi();
    ScriptedInfo info;
    info.Install(api);
    std::atomic<bool> stop{true};
    // The flag is set before the call, yet one listing is still made: the stop takes effect after
    // a look. It ends even an unlimited wait, by a plain return and not by an exception.
    WaitForAddress(api, "10.9.9.9", -1, &stop);
    EXPECT_EQ(info.Listings(), 1);
}

// The server's settled bind address; the server is destroyed at once (the
// host's address list has no 10.x, so it never binds those).
TEST(ProxyServerBindAddress, FamilyAndPortByListenAddressAndDualMode) {
    KEL_REQUIRE_NETNS();
    struct Case {
        const char* listenAddress;
        bool dualMode;
        uint16_t family;
        int addressOffset;  // in ss_data
        std::vector<unsigned char> address;
    } cases[] = {
        {"", false, 2, 2, {0, 0, 0, 0}},
        {"", true, 10, 6, std::vector<unsigned char>(16, 0)},
        {"127.0.0.1", true, 2, 2, {127, 0, 0, 1}},
        {"::1", false, 10, 6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("listen '") + c.listenAddress + "' dual " + std::to_string(c.dualMode));
        tSocketApi host = MakeHostSocketApi();
        host.dualMode = c.dualMode ? 1 : 0;
        const uint16_t port = FreePort();
        tProxyServer server(TcpEntry(Direction::outbound, c.listenAddress, port, "127.0.0.1", 9), host, host);
        const qvsockaddr_storage& bound = server.GetBindAddress();
        EXPECT_EQ(bound.ss_family, c.family);
        EXPECT_EQ(PortBytes(bound), port);
        EXPECT_EQ(std::memcmp(&bound.ss_data[c.addressOffset], c.address.data(), c.address.size()), 0);
    }
    tSocketApi host = MakeHostSocketApi();
    tProxyServer http(TcpEntry(Direction::outbound, "127.0.0.1", 80, "127.0.0.1", 9), host, host);
    // A fixed port checks the byte order without PortBytes: 80 is 0x0050, high byte first.
    EXPECT_EQ(http.GetBindAddress().ss_data[0], 0x00);
    EXPECT_EQ(http.GetBindAddress().ss_data[1], 0x50);
}

// Dual mode with no listen address: IPv6 clients reach it.
TEST(ProxyServerBindAddress, DualModeAnyAddressListensOnIpv6) {
    KEL_REQUIRE_NETNS();
    tSocketApi host = MakeHostSocketApi();
    host.dualMode = 1;
    uint16_t destinationPort = 0;
    // Bound before the server is built, because the server's entry needs the port.
    Fd destination = HostBound(SOCK_STREAM, &destinationPort);
    const uint16_t port = FreePort();
    tProxyServer server(TcpEntry(Direction::outbound, "", port, "127.0.0.1", destinationPort), host, host);
    Fd client(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(port);
    to.sin6_addr = in6addr_loopback;
    bool connected = false;
    // Retries for about 5 s, 500 times 10 ms, since the server may not be listening yet when its
    // constructor returns.
    for (int i = 0; i < 500 && !connected; ++i) {
        connected = ::connect(client.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        if (!connected) ::usleep(10000);
    }
    EXPECT_TRUE(connected) << std::strerror(errno);
    // The client's connect alone proves only the listening side; activity on the destination shows
    // that the server also went on to the IPv4 address.
    EXPECT_TRUE(Readable(destination.fd, 5000));
}

}  // namespace
