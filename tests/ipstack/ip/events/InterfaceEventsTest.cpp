// A VLAN record applied on the kit's up event and removed on its down event,
// on a kit device over a TAP with Linux as the peer. Runs in a network
// namespace of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include <cstring>
#include <string>
#include <vector>

#include "ipstack/ip/FusionHelpers.h"
#include "ipstack/ip/InterfaceConfiguration.h"
#include "kelvornStatus.h"
#include "kelvrnipstackStatus.h"
#include "simulation/fusionkit/tapdriver/KitTapDriver.h"
#include "support/NetNamespace.h"
#include "support/Wait.h"

// Being declared extern "C" gives this const array external linkage, which a const at namespace
// scope would otherwise not have, so other translation units can refer to it under its plain name.
extern "C" const char kelsdbg_componentName[] = "kelvrnipstackp";

using namespace nKELVRNIPSTACK_23_8;
using Vlan = tIpStackConfig::Vlan;
using Ipv4Mode = tIpStackConfig::Ipv4Mode;

namespace {

// Being a namespace-scope variable, it is initialised ahead of the test bodies, so the process has
// made this call before a TAP, a socket or the kit's stack exists.
const keltest::NetNamespace& gNamespace = keltest::EnterNetworkNamespace();

// An address in text form, so that a whole list read from the kit can be compared with literals in
// one EXPECT_EQ. The defaulted comparison covers text and prefix: the right address with a wrong
// prefix counts as different.
struct Address {
    std::string text;
    int prefix;
    bool operator==(const Address&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Address& a) { return out << a.text << "/" << a.prefix; }

std::vector<Address> AddressesOf(const std::string& kit) {
    std::vector<Address> out;
    for (const KitAddressEntry& e : ListInterfaceAddresses(kit, FNS_ADDR_IPV4 | FNS_ADDR_IPV6, FNS_ADDR_LINK_LOCAL)) {
        char text[64];
        const bool v4 = e.address.Family() == FNS_AF_INET;
        // The bytes are laid out like a socket address. An IPv4 address starts at offset 4, after
        // family and port; an IPv6 address starts at 8, as the flow information comes in between.
        inet_ntop(v4 ? AF_INET : AF_INET6, e.address.bytes + (v4 ? 4 : 8), text, sizeof text);
        out.push_back({text, e.prefixLength});
    }
    return out;
}

// Equality includes the ipv6 flag, although the printed form leaves it out.
struct Route {
    std::string gateway;
    int metric;
    bool ipv6;
    bool operator==(const Route&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Route& r) { return out << r.gateway << " metric " << r.metric; }

// Reads the table in two steps: the call on a zeroed table yields the count, the second fills a
// buffer of that size. The result keeps the kit's order, which the tests rely on when they compare
// whole vectors.
std::vector<Route> StaticRoutesOf(const std::string& kit) {
    std::vector<Route> out;
    fns_route_table table{};
    EXPECT_EQ(fnsIpGetRoutingTable(&table), 0);
    // No buffer (none for no entry) asks for the count again, which routes
    // that came meanwhile make larger than the buffer.
    if (table.rt_count <= 0) return out;
    std::vector<fns_route_entry> entries(static_cast<size_t>(table.rt_count));
    table.rt_entries = entries.data();
    EXPECT_EQ(fnsIpGetRoutingTable(&table), 0);
    // The second call may have changed rt_count, so the loop takes the bound from the table and
    // not from the vector.
    for (int i = 0; i < table.rt_count; ++i) {
        const fns_route_entry& e = entries[static_cast<size_t>(i)];
        // The table covers the whole stack, so routes of other kit interfaces and those the kit
        // makes for itself are dropped here.
        if (kit != e.rt_interface || e.rt_kind != FNS_ROUTE_STATIC) continue;
        const bool v6 = e.rt_gateway.sa.sa_family == FNS_AF_INET6;
        char text[64];
        // The casts give both branches one type; pointers to in6_addr and in_addr have no common
        // type for the conditional operator.
        inet_ntop(v6 ? AF_INET6 : AF_INET, v6 ? static_cast<const void*>(&e.rt_gateway.in6.sin6_addr)
                                              : static_cast<const void*>(&e.rt_gateway.in4.sin_addr),
                  text, sizeof text);
        out.push_back({text, e.rt_metric, v6});
    }
    fnsIpFreeRoutingTable(&table);
    return out;
}

// Turns a thrown status into a number the tests can compare; 0 means that nothing was thrown.
// `json` is written only on a throw, and exceptions of other types pass through.
int32_t CodeOf(const std::function<void()>& call, std::string* json = nullptr) {
    try {
        call();
    } catch (const kelerr::Exception& e) {
        if (json != nullptr) *json = e.GetStatus().GetJson();
        return e.GetCode();
    }
    return 0;
}

using Frame = std::vector<uint8_t>;

// Frames on a TAP as Linux sees them.
class Capture {
public:
    // Binding to the interface index limits the socket to one TAP, which must exist by now because
    // its name is looked up here. Frames queue in the socket from then on, so a capture made
    // before the traffic also holds what arrives before WaitFor is called.
    explicit Capture(const std::string& tap) {
        fd_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_ALL);
        at.sll_ifindex = static_cast<int>(if_nametoindex(tap.c_str()));
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << std::strerror(errno);
    }
    ~Capture() { ::close(fd_); }
    // The first frame that matches within `ms`; empty when none.
    Frame WaitFor(const std::function<bool(const Frame&)>& match, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // Polling in slices of 50 ms brings the loop back to the deadline even on a silent TAP, so
        // a wait can overrun `ms` by about one slice. The steady clock keeps changes of the system
        // time out of it.
        while (std::chrono::steady_clock::now() < end) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            // Room for a full frame: the MTU of 1500 set in Make plus the 14-byte Ethernet header
            // is 1514.
            Frame frame(2048);
            const ssize_t n = ::recv(fd_, frame.data(), frame.size(), 0);
            if (n <= 0) continue;
            frame.resize(static_cast<size_t>(n));
            // Frames that do not match are consumed, so a later WaitFor on the same capture cannot
            // find them.
            if (match(frame)) return frame;
        }
        return {};
    }

private:
    int fd_ = -1;
};

// The type field is big-endian at bytes 12 and 13: 08 00 becomes 0x0800. A frame too short for an
// Ethernet header gives 0, which matches none of the types tested for.
uint16_t TypeOf(const Frame& f) { return f.size() >= 14 ? static_cast<uint16_t>(f[12] << 8 | f[13]) : 0; }

// Gives an empty string when the four bytes would run past the end of the frame, so the match
// functions can pass fixed offsets without checking the length.
std::string Ipv4At(const Frame& f, size_t offset) {
    if (f.size() < offset + 4) return "";
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &f[offset], text, sizeof text);
    return text;
}

// The ioctl needs some socket as a handle, and an unconnected UDP one will do. If the socket or
// the ioctl fails, the result is six zero bytes.
Frame MacOf(const std::string& tap) {
    ifreq request{};
    std::snprintf(request.ifr_name, IFNAMSIZ, "%s", tap.c_str());
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const bool ok = s >= 0 && ::ioctl(s, SIOCGIFHWADDR, &request) == 0;
    if (s >= 0) ::close(s);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(request.ifr_hwaddr.sa_data);
    return ok ? Frame(bytes, bytes + 6) : Frame(6, 0);
}

// A kit UDP datagram to `to`, port 9; the bytes sent or minus the kit error.
int SendUdp(const char* to) {
    int err = 0;
    const int s = fnsSocket(FNS_AF_INET, FNS_SOCK_DGRAM, 0, &err);
    EXPECT_GT(s, 0) << err;
    KitSocketAddress target;
    ParseNumericAddress(to, target);
    // The port goes in network byte order into bytes 2 and 3 of the socket address, just before
    // the IPv4 address. Copying it avoids a write through a pointer that may be misaligned.
    const uint16_t port = htons(9);
    std::memcpy(target.bytes + 2, &port, sizeof port);
    // sizeof counts the terminating zero too, so a complete send reports 11 bytes for the 10
    // characters.
    const char data[] = "off subnet";
    const int sent = fnsSendTo(s, data, sizeof data, 0, reinterpret_cast<const sockaddr*>(target.bytes), 16, &err);
    // Saved first, because fnsClose reports into the same variable.
    const int failure = err;
    fnsClose(s, &err);
    return sent < 0 ? -failure : sent;
}

// One kit device on a TAP, brought up with the handler and `vlan` attached.
class InterfaceEvents : public ::testing::Test {
protected:
    // `net` is the last byte of the MAC and the suffix of both interface names, so each test
    // passes its own number. The order matters: the stack is started, the device created, the
    // record attached, and only then is the interface brought up, since the handler finds its
    // record through the device.
    void Make(int net, Vlan record) {
        KEL_REQUIRE_NETNS();
        // A static local, so the stack is initialised once per process and each later test sees
        // the same result.
        static const int started = fnsInitStackDualMode();
        ASSERT_EQ(started, 0);
        // Moved into the fixture before its address is handed to the device; the caller's copy may
        // go away or change without affecting what the handler applies.
        vlan = std::move(record);
        tap = "ev" + std::to_string(net);
        kit = "kev" + std::to_string(net);
        const uint8_t mac[6] = {0x02, 0x00, 0x5E, 0x20, 0x00, static_cast<uint8_t>(net)};
        std::string error;
        driver = fusionkit::KitTapDriver::Create(tap, kit, mac, error);
        ASSERT_NE(driver, nullptr) << error;
        {
            // Held for the attach alone and released at the end of the block, before the bring-up
            // call.
            KitLock lock;
            AttachKitDeviceOwner(driver->Device(), nullptr, &vlan);
        }
        fns_if_params params{};
        params.ifp_mtu = 1500;
        ASSERT_EQ(fnsIfBringUp(kit.c_str(), FNS_IF_NO_AUTOCONF, OnInterfaceEvent, &params), 0);
    }
    void TearDown() override {
        // Null when Make stopped before it had created the driver.
        if (driver != nullptr) {
            EXPECT_EQ(driver->ClockFailure(), "");
        }
    }

    // Declared before the driver and therefore destroyed after it, so the record that the device
    // points to outlives the device.
    Vlan vlan;
    std::string tap, kit;
    std::unique_ptr<fusionkit::KitTapDriver> driver;
};

TEST_F(InterfaceEvents, StaticAddressesAndGatewaysComeAndGo) {
    Vlan record;
    record.ipv4Mode = Ipv4Mode::static_;
    record.ipv4StaticAddresses = {{"192.0.2.5", "255.255.255.0"}};
    record.ipv6StaticAddresses = {{"2001:db8::5", 64}};
    record.ipv6DAD = false;
    // Three cases in one list: an unset gateway, an IPv4 gateway and an IPv6 gateway in the IPv4
    // field. The first gives no route but still uses up a place: the expected metrics 2 and 3 are
    // the one-based positions of the other two.
    record.ipv4GatewayAddresses = {"0.0.0.0", "192.0.2.1", "2001:db8::1"};
    Make(1, record);
    // The record is applied through the kit's event handler, so the test waits for both routes.
    // The address check that follows relies on the addresses being in place by then.
    ASSERT_TRUE(keltest::waitFor([&] { return StaticRoutesOf(kit).size() == 2; })) << driver->ClockFailure();

    EXPECT_EQ(AddressesOf(kit), (std::vector<Address>{{"192.0.2.5", 24}, {"2001:db8::5", 64}}));
    EXPECT_EQ(StaticRoutesOf(kit), (std::vector<Route>{{"192.0.2.1", 2, false}, {"2001:db8::1", 3, true}}));

    // Linux reaches the kit's static address.
    std::string output;
    // Gives Linux the gateway's address. The ping needs it as a source in the same subnet, and the
    // kit needs somebody to answer when it resolves the gateway's link address.
    ASSERT_EQ(keltest::RunProgram({"/usr/sbin/ip", "addr", "add", "192.0.2.1/24", "dev", tap}, &output), 0) << output;
    EXPECT_EQ(keltest::RunProgram(keltest::PingCommand("192.0.2.5"), &output), 0) << output;
    // Off-subnet traffic goes to the IPv4 gateway's link address.
    Capture capture(tap);
    ASSERT_GT(SendUdp("198.51.100.7"), 0);
    // The IPv4 destination is 16 bytes into the IP header, which follows the 14-byte Ethernet
    // header: offset 30 in the frame.
    const Frame datagram = capture.WaitFor(
        [](const Frame& f) { return TypeOf(f) == 0x0800 && Ipv4At(f, 14 + 16) == "198.51.100.7"; }, 5000);
    ASSERT_FALSE(datagram.empty());
    // The first six bytes of a frame are its destination. They must be the TAP's own MAC, as the
    // gateway's address sits on the TAP.
    EXPECT_EQ(Frame(datagram.begin(), datagram.begin() + 6), MacOf(tap));

    // The handler is called directly on the test's thread, so its effect can be checked at once
    // without waiting. The kit interface itself is not taken down.
    OnInterfaceEvent(kit.c_str(), 8);
    EXPECT_TRUE(AddressesOf(kit).empty());
    EXPECT_TRUE(StaticRoutesOf(kit).empty());

    // Other events change nothing; a second up event applies the record again.
    OnInterfaceEvent(kit.c_str(), 6);
    EXPECT_TRUE(AddressesOf(kit).empty());
    OnInterfaceEvent(kit.c_str(), 5);
    EXPECT_EQ(AddressesOf(kit).size(), 2u);
    EXPECT_EQ(StaticRoutesOf(kit).size(), 2u);
}

TEST_F(InterfaceEvents, FurtherAddressOfAKnownSubnetIsAHostAddress) {
    Vlan first;
    first.ipv4Mode = Ipv4Mode::static_;
    first.ipv4StaticAddresses = {{"192.0.2.65", "255.255.255.192"}};
    Make(5, first);
    ASSERT_TRUE(keltest::waitFor([&] { return AddressesOf(kit).size() == 1; })) << driver->ClockFailure();
    EXPECT_EQ(AddressesOf(kit), (std::vector<Address>{{"192.0.2.65", 26}}));

    // A second kit interface with an address of the same subnet.
    Vlan second = first;
    second.ipv4StaticAddresses = {{"192.0.2.66", "255.255.255.192"}};
    const uint8_t mac[6] = {0x02, 0x00, 0x5E, 0x20, 0x01, 0x05};
    std::string error;
    auto other = fusionkit::KitTapDriver::Create("ev5b", "kev5b", mac, error);
    ASSERT_NE(other, nullptr) << error;
    ConfigureInterface("kev5b", second);
    // The first interface already holds the /26, so the second gets its address as a single host
    // with prefix 32.
    EXPECT_EQ(AddressesOf("kev5b"), (std::vector<Address>{{"192.0.2.66", 32}}));
    // The same address again keeps its own prefix.
    ConfigureInterface(kit, first);
    EXPECT_EQ(AddressesOf(kit), (std::vector<Address>{{"192.0.2.65", 26}}));
    // TearDown looks only at the fixture's own driver, so the second one is checked here.
    EXPECT_EQ(other->ClockFailure(), "");
}

TEST_F(InterfaceEvents, AutoIpAddressStaysOnDownAndStartsOnce) {
    Vlan record;
    record.ipv4Mode = Ipv4Mode::autoip;
    record.ipv6StaticAddresses = {{"2001:db8:2::5", 64}};
    record.ipv6DAD = false;
    record.ipv6GatewayAddresses = {"2001:db8:2::1"};
    Make(2, record);
    // Probes: ARP requests from 0.0.0.0 for a 169.254/16 address.
    Capture capture(tap);
    EXPECT_FALSE(capture
                     .WaitFor(
                         [](const Frame& f) {
                             return TypeOf(f) == 0x0806 && Ipv4At(f, 14 + 14) == "0.0.0.0" &&
                                    Ipv4At(f, 14 + 24).rfind("169.254.", 0) == 0;
                         },
                         10000)
                     .empty());
    // Kept outside the lambda so that the reading which met the condition is the one examined
    // below. The long limit allows for the probing that precedes the use of an auto-IPv4 address.
    std::vector<Address> addresses;
    ASSERT_TRUE(keltest::waitFor(
        [&] {
            addresses = AddressesOf(kit);
            return addresses.size() == 2;
        },
        std::chrono::seconds(30)))
        << driver->ClockFailure();
    // The kit picks the address, so the test can check only its range and prefix, then remembers
    // it to see that the same one survives the down event.
    const Address autoIp = addresses[0];
    EXPECT_EQ(autoIp.text.rfind("169.254.", 0), 0u) << autoIp;
    EXPECT_EQ(autoIp.prefix, 16);
    EXPECT_EQ(addresses[1], (Address{"2001:db8:2::5", 64}));
    EXPECT_EQ(StaticRoutesOf(kit).size(), 1u);

    OnInterfaceEvent(kit.c_str(), 8);
    // The static IPv6 address and its route go, while the auto-IPv4 address stays with the kit.
    EXPECT_EQ(AddressesOf(kit), std::vector<Address>{autoIp});
    EXPECT_TRUE(StaticRoutesOf(kit).empty());

    // Auto-IPv4 runs already: the kit would refuse a second start.
    OnInterfaceEvent(kit.c_str(), 5);
    // The kept auto-IPv4 address plus the static IPv6 address that was applied again.
    EXPECT_EQ(AddressesOf(kit).size(), 2u);
}

TEST_F(InterfaceEvents, DisabledKeepsEverythingAndDhcpIsRefused) {
    Vlan record;
    record.ipv4Mode = Ipv4Mode::disabled;
    record.ipv6StaticAddresses = {{"2001:db8:3::5", 64}};
    record.ipv6DAD = false;
    record.ipv6GatewayAddresses = {"2001:db8:3::1"};
    Make(3, record);
    ASSERT_TRUE(keltest::waitFor([&] { return StaticRoutesOf(kit).size() == 1; })) << driver->ClockFailure();
    OnInterfaceEvent(kit.c_str(), 8);
    // With IPv4 disabled, the down event leaves even the IPv6 address and route in place, unlike
    // in the static and autoip cases.
    EXPECT_EQ(AddressesOf(kit), (std::vector<Address>{{"2001:db8:3::5", 64}}));
    EXPECT_EQ(StaticRoutesOf(kit).size(), 1u);

    Vlan dhcp = record;
    // An address the interface does not have yet. Had the refused call configured anything before
    // it threw, this would show up as a second entry in the count below.
    dhcp.ipv6StaticAddresses = {{"2001:db8:4::5", 64}};
    for (Ipv4Mode mode : {Ipv4Mode::dhcpv4, Ipv4Mode::autoip_dhcpv4}) {
        dhcp.ipv4Mode = mode;
        std::string json;
        EXPECT_EQ(CodeOf([&] { ConfigureInterface(kit, dhcp); }, &json), kelvornErrNotSupported);
        EXPECT_NE(json.find("vorn_status"), std::string::npos) << json;
    }
    EXPECT_EQ(AddressesOf(kit).size(), 1u) << "nothing further configured";
}

TEST_F(InterfaceEvents, FullRouteTableGivesItsOwnCode) {
    // Left without addresses and gateways, so the up event finds no route to add and the table can
    // be filled by hand.
    Vlan record;
    Make(4, record);
    // Fill the kit's route table with host routes.
    KitSocketAddress gateway;
    ParseNumericAddress("192.0.2.1", gateway);
    std::vector<KitSocketAddress> filled;
    // Up to 254 host routes, .1 to .254. The loop has to end on FNS_ENOSPC for the test to mean
    // anything: with room left in the table, the gateway below could still be added.
    for (int i = 1; i < 255; ++i) {
        KitSocketAddress destination;
        ParseNumericAddress("198.51.100." + std::to_string(i), destination);
        const int result = fnsIpInstallStaticRoute(kit.c_str(), reinterpret_cast<const sockaddr*>(destination.bytes),
                                                   16, 32, reinterpret_cast<const sockaddr*>(gateway.bytes), 16, 1, 0, 0);
        if (result == FNS_ENOSPC) break;
        ASSERT_EQ(result, 0);
        filled.push_back(destination);
    }
    record.ipv4GatewayAddresses = {"192.0.2.1"};
    std::string json;
    // A full table is reported under the ipstack's own code with an internal_error entry, and not
    // as a vorn_status like the refused DHCP modes.
    EXPECT_EQ(CodeOf([&] { ConfigureInterface(kit, record); }, &json), kelvrnipstackErrRouteNotAdded);
    EXPECT_NE(json.find("internal_error"), std::string::npos) << json;
    EXPECT_EQ(json.find("vorn_status"), std::string::npos) << json;
    // The stack lives as long as the process, so the routes are taken out one by one. `filled`
    // holds only those that were really installed.
    for (const KitSocketAddress& destination : filled)
        fnsIpRemoveStaticRoute(kit.c_str(), reinterpret_cast<const sockaddr*>(destination.bytes), 16, 32,
                               reinterpret_cast<const sockaddr*>(gateway.bytes), 16, 0, 0);
}

}  // namespace
