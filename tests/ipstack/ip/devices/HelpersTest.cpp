// The kit helpers on kit network devices without a wire: the subnet rule
// of AddInterfaceAddress, its fixed-code failure, the IPv6 order, default
// gateways and numeric address texts.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "ipstack/ip/FusionHelpers.h"
#include "tests/simulation/fusionkit/KitLoopback.h"

// Checks the helpers for interface addresses, routes and address texts on Ethernet kit devices
// that exist only inside the process. MakeDevice creates a device on first use and keeps it, so
// its addresses outlive the test that set them. The address tests therefore clear IPv4 state with
// RemoveIpv4 around their work. Text and Ipv4Of turn kit entries into strings, which lets a test
// compare address and prefix at once.
extern "C" const char kelsdbg_componentName[] = "kelvrnipstackp";

using namespace nKELVRNIPSTACK_23_8;

namespace {

// The 0x02 in the first byte marks a locally administered unicast address. Every device made here
// gets the same one.
const uint8_t kMac[6] = {0x02, 0x00, 0x00, 0x00, 0x60, 0x01};

int Open(fns_netdev* device) { return fnsNetDevSetLinkAddress(device, kMac, 6); }
int Transmit(fns_packet*) { return 0; }  // nothing on the wire
// Accepts any control request and does nothing with it.
int Control(fns_netdev*, int, void*) { return 0; }

// A kit device `name`, brought up without auto-configuration.
void MakeDevice(const char* name) {
    kittest::StartKitOnce();
    // A device left by an earlier call is reused as it stands, with the addresses it has by then.
    if (ll_dev_2_ndp(name) != nullptr) return;
    fns_netdev_desc d{};
    std::snprintf(d.nd_name, sizeof d.nd_name, "%s", name);
    d.nd_link = FNS_NETDEV_LINK_ETHERNET;
    d.nd_type = FNS_NETDEV_TYPE_ETHERNET;
    d.nd_open = Open;
    d.nd_link_routine = en_scomm;
    d.nd_transmit = Transmit;
    d.nd_control = Control;
    int err = 0;
    // ASSERT macros need a function returning void, so callers refer to the device by its name and
    // get no pointer.
    ASSERT_NE(fnsNetDevCreate(&d, &err), nullptr) << err;
    ASSERT_EQ(fnsIfBringUp(name, FNS_IF_NO_AUTOCONF, nullptr, nullptr), 0);
}

// Builds an entry by hand in the layout that Text reads back: the family in the first two bytes
// and the address from byte 8, as in sockaddr_in6.
KitAddressEntry Ipv6(const char* text) {
    KitAddressEntry entry;
    const uint16_t family = FNS_AF_INET6;
    std::memcpy(entry.address.bytes, &family, sizeof family);
    inet_pton(AF_INET6, text, entry.address.bytes + 8);
    entry.flags = FNS_ADDR_IPV6;
    return entry;
}

// The address starts at byte 4 for IPv4 and at byte 8 otherwise; a family other than FNS_AF_INET
// is read as IPv6. The buffer has the IPv6 size, which fits both.
std::string Text(const KitAddressEntry& entry) {
    char text[INET6_ADDRSTRLEN] = {};
    if (entry.address.Family() == FNS_AF_INET) inet_ntop(AF_INET, entry.address.bytes + 4, text, sizeof text);
    else inet_ntop(AF_INET6, entry.address.bytes + 8, text, sizeof text);
    return text;
}

// The IPv4 entry of `name` as "address/prefix".
std::string Ipv4Of(const char* name) {
    // Looks at the first entry only and gives an empty text if the device has no IPv4 address.
    std::vector<KitAddressEntry> entries = ListInterfaceAddresses(name, FNS_ADDR_IPV4, 0);
    return entries.empty() ? "" : Text(entries[0]) + "/" + std::to_string(entries[0].prefixLength);
}

// The list is taken once, before the first removal. Each address is removed with the prefix length
// it was listed with, and a device without IPv4 addresses is left as it is.
void RemoveIpv4(const char* name) {
    for (const KitAddressEntry& entry : ListInterfaceAddresses(name, FNS_ADDR_IPV4, 0))
        fnsIfRemoveAddress(name, reinterpret_cast<const sockaddr*>(entry.address.bytes), 16, entry.prefixLength, 0);
}

TEST(Helpers, AFurtherAddressOfASubnetIsAddedAsAHost) {
    MakeDevice("hlpa");
    MakeDevice("hlpb");
    struct Case {
        uint8_t existingPrefix;
        std::string added;
    } cases[] = {{8, "10.0.0.2/32"}, {16, "10.0.0.2/8"}};
    for (const Case& c : cases) {
        // Both devices must be empty in each round, since an interface takes one IPv4 address and
        // the second round would fail to add its own.
        RemoveIpv4("hlpa");
        RemoveIpv4("hlpb");
        AddInterfaceAddress("hlpa", "10.1.2.3", c.existingPrefix, false);
        AddInterfaceAddress("hlpb", "10.0.0.2", 8, false);
        EXPECT_EQ(Ipv4Of("hlpb"), c.added) << unsigned(c.existingPrefix);
    }
    RemoveIpv4("hlpa");
    RemoveIpv4("hlpb");
}

TEST(Helpers, AddressFailuresCarryTheirShapes) {
    MakeDevice("hlpc");
    RemoveIpv4("hlpc");
    AddInterfaceAddress("hlpc", "192.0.2.1", 24, false);
    try {
        AddInterfaceAddress("hlpc", "192.0.3.1", 24, false);  // one IPv4 address per kit interface
        ADD_FAILURE();
    } catch (const kelerr::Exception& e) {
        const std::string json = e.GetStatus().GetJson();
        EXPECT_EQ(e.GetStatus().GetCode(), kelvrnipstackErrAddressNotAdded);
        EXPECT_NE(json.find(R"("internal_error":{"code":12,)"), std::string::npos) << json;
        EXPECT_EQ(json.find("vorn_status"), std::string::npos) << json;
    }
    // A prefix of 33 exceeds the 32 bits of an IPv4 address. This failure has the other shape: the
    // internal error code, with a vorn_status part.
    try {
        AddInterfaceAddress("hlpc", "192.0.3.1", 33, false);
        ADD_FAILURE();
    } catch (const kelerr::Exception& e) {
        EXPECT_EQ(e.GetStatus().GetCode(), kelvrnipstackErrInternal);
        EXPECT_NE(std::string(e.GetStatus().GetJson()).find("vorn_status"), std::string::npos);
    }
    // Neither failed call may disturb the address that was there before.
    EXPECT_EQ(Ipv4Of("hlpc"), "192.0.2.1/24");
    RemoveIpv4("hlpc");
}

// The order compares from byte 2 on. There fe80::1 has 0x00 and the 2001:db8 addresses have 0x0d,
// so without a rule of its own the link-local address would come first.
TEST(Helpers, Ipv6OrderPutsLinkLocalLast) {
    std::vector<KitAddressEntry> entries = {Ipv6("2001:db8::2"), Ipv6("fe80::1"), Ipv6("2001:db8::1")};
    std::sort(entries.begin(), entries.end(), Ipv6EntryBefore);
    std::vector<std::string> texts;
    for (const KitAddressEntry& entry : entries) texts.push_back(Text(entry));
    EXPECT_EQ(texts, (std::vector<std::string>{"2001:db8::1", "2001:db8::2", "fe80::1"}));
    // Bytes 0 and 1 take no part.
    EXPECT_FALSE(Ipv6EntryBefore(Ipv6("2001:db8::1"), Ipv6("3001:db8::1")));
}

TEST(Helpers, DefaultGatewaysAreStaticRoutesWithoutDestination) {
    MakeDevice("hlpd");
    AddInterfaceAddress("hlpd", "192.0.2.10", 24, false);
    KitSocketAddress any, gateway, net, netGateway;
    ParseNumericAddress("0.0.0.0", any);
    ParseNumericAddress("192.0.2.62", gateway);
    ParseNumericAddress("203.0.113.0", net);
    ParseNumericAddress("192.0.2.63", netGateway);
    const auto sa = [](const KitSocketAddress& a) { return reinterpret_cast<const sockaddr*>(a.bytes); };
    ASSERT_EQ(fnsIpInstallStaticRoute("hlpd", sa(any), 16, 0, sa(gateway), 16, 7, 0, 0), 0);
    ASSERT_EQ(fnsIpInstallStaticRoute("hlpd", sa(net), 16, 24, sa(netGateway), 16, 2, 0, 0), 0);
    std::vector<KitSocketAddress> gateways = ListDefaultGateways("hlpd", FNS_AF_INET);
    ASSERT_EQ(gateways.size(), 1u);
    EXPECT_EQ(std::memcmp(gateways[0].bytes, gateway.bytes, 16), 0);
    EXPECT_TRUE(ListDefaultGateways("hlpd", FNS_AF_INET6).empty());
    EXPECT_TRUE(ListDefaultGateways("hlpd", 5).empty());
    // This test does not make hlpa, so the empty list must hold whether or not an earlier test
    // created it.
    EXPECT_TRUE(ListDefaultGateways("hlpa", FNS_AF_INET).empty());
}

TEST(Helpers, NumericAddressesOnly) {
    kittest::StartKitOnce();
    KitSocketAddress address;
    ParseNumericAddress("192.168.0.10", address);
    EXPECT_EQ(address.Family(), FNS_AF_INET);
    EXPECT_EQ(Text(KitAddressEntry{address, 0, 0}), "192.168.0.10");
    ParseNumericAddress("fe80::1", address);
    EXPECT_EQ(address.Family(), FNS_AF_INET6);
    EXPECT_EQ(Text(KitAddressEntry{address, 0, 0}), "fe80::1");
    try {
        // A host name would need a lookup, so it has to be refused even where it could be
        // resolved.
        ParseNumericAddress("localhost", address);
        ADD_FAILURE();
    } catch (const kelerr::Exception& e) {
        // A resolver error, reported as one (not as the kit error 12).
        EXPECT_EQ(e.GetStatus().GetCode(), ResolverErrorToStatus(FNS_EAI_NONAME, true));
        const std::string json = e.GetStatus().GetJson();
        EXPECT_NE(json.find("vorn_status"), std::string::npos) << json;
        EXPECT_NE(json.find(R"("api":"ipstack")"), std::string::npos) << json;
    }
}

TEST(Helpers, KitLockNests) {
    kittest::StartKitOnce();
    KitLock outer;
    {
        KitLock inner;
        EXPECT_TRUE(ListAllAddresses(FNS_ADDR_IPV4, 0).size() < 64u);
    }
    // The result 1 shows that the outer guard still holds the lock. The os_normal(1) below undoes
    // this extra os_critical before the outer guard ends.
    EXPECT_EQ(os_critical(), 1) << "still held after the inner guard";
    os_normal(1);
}

}  // namespace
