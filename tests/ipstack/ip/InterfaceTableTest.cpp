// The stack's interface table, its properties and the stack information,
// over interface doubles that answer from a property map.
#include <arpa/inet.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "ipstack/ip/IpStackPropertyIds.h"
#include "kelvrnipstackStatus.h"
#include "tests/ipstack/ip/KitStack.h"

using namespace nKELVRNIPSTACK_23_8;

namespace {

// Copies the value's memory in the machine's byte order. The argument's type sets the length,
// which matters because properties are checked by size: uint32_t{1500} gives four bytes and an
// int64_t gives eight.
template <class T>
std::string Bytes(T value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Packs one IPv4 entry of 12 bytes: address, netmask and prefix length, four bytes each. inet_pton
// writes the first two in network order, while the prefix is copied in the machine's order.
std::string Ipv4Entry(const char* address, const char* netmask, uint32_t prefix) {
    char entry[12];
    inet_pton(AF_INET, address, entry);
    inet_pton(AF_INET, netmask, entry + 4);
    std::memcpy(entry + 8, &prefix, 4);
    return std::string(entry, sizeof entry);
}

// Packs one IPv6 entry of 40 bytes: 16 for the address, 16 for the netmask, then four each for the
// prefix length and the scope.
std::string Ipv6Entry(const char* address, const char* netmask, uint32_t prefix, uint32_t scope) {
    char entry[40];
    inet_pton(AF_INET6, address, entry);
    inet_pton(AF_INET6, netmask, entry + 16);
    std::memcpy(entry + 32, &prefix, 4);
    std::memcpy(entry + 36, &scope, 4);
    return std::string(entry, sizeof entry);
}

std::string Address(int family, const char* text) {
    char bytes[16];
    inet_pton(family, text, bytes);
    return std::string(bytes, family == AF_INET ? 4 : 16);
}

// An interface answering from its property map; counts its destruction.
class FakeNetIf : public iNetIf {
public:
    // Starts as a visible interface that is up and has valid lengths throughout, so a test changes
    // only the property it is about.
    FakeNetIf(uint32_t index, int* destroyed = nullptr) : m_destroyed(destroyed) {
        properties[kNetIfPropIndex] = Bytes(index);
        properties[kNetIfPropHidden] = std::string(1, '\0');
        properties[kNetIfPropBusInterfaceName] = "ETH" + std::to_string(index);
        properties[kNetIfPropVlanName] = "vlan" + std::to_string(index);
        // The length is given explicitly because the first byte is NUL; without it the string
        // would be empty.
        properties[kNetIfPropMacAddress] = std::string("\x00\x80\x2f\x0a\x1b\x2c", 6);
        properties[kNetIfPropMtu] = Bytes(uint32_t{1500});
        properties[kNetIfPropOperStatus] = std::string(1, '\1');
        // The address lists are set to empty rather than left out, since GetProperty throws for an
        // id that is not in the map.
        for (uint32_t id : {kNetIfPropIpv4Addresses, kNetIfPropIpv6Addresses, kNetIfPropIpv4Gateways,
                            kNetIfPropIpv6Gateways})
            properties[id] = "";
    }
    // The counter belongs to the test, so it has to outlive the interface that points to it.
    ~FakeNetIf() override {
        if (m_destroyed != nullptr) ++*m_destroyed;
    }

    void BringUp() override {}
    void Start() override {}
    void Stop() override {}
    void BringDown() override {}
    std::string GetProperty(uint32_t propertyId) override {
        const auto found = properties.find(propertyId);
        if (found == properties.end()) {
            kelerr::Status status;
            status.SetCode(-13002);
            throw kelerr::Exception(std::move(status));
        }
        return found->second;
    }
    void SetProperty(uint32_t propertyId, const std::string& value) override { properties[propertyId] = value; }
    std::unique_ptr<iIPsec> CreateIPsec() override { return nullptr; }
    iIPsec* GetIPsec() override { return nullptr; }

    // Public so that a test can change an interface the stack already owns.
    std::map<uint32_t, std::string> properties;

private:
    int* m_destroyed;
};

// Turns a thrown kelerr::Exception into its code and gives 0 when the call returns normally. Other
// exception types pass through and fail the test.
int32_t CodeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const kelerr::Exception& e) {
        return e.GetStatus().GetCode();
    }
    return 0;
}

class InterfaceTable : public ::testing::Test {
protected:
    void SetUp() override { kitstack::StartKitAndClock(); }

    // The stack takes ownership and the raw pointer is only borrowed. If the stack drops the
    // interface, as it does for a duplicate index, the returned pointer dangles and must not be
    // used.
    FakeNetIf* Add(uint32_t index, int* destroyed = nullptr) {
        auto netIf = std::make_unique<FakeNetIf>(index, destroyed);
        FakeNetIf* raw = netIf.get();
        stack.AddNetIf(std::move(netIf));
        return raw;
    }

    tIpStackFusion stack;
};

TEST_F(InterfaceTable, EmptyStack) {
    EXPECT_EQ(stack.GetNumNetIfs(), 0u);
    EXPECT_TRUE(stack.GetNetIfs().empty());
    tIpStackInfo info;
    stack.GetInfo(info);
    EXPECT_TRUE(info.vlans.empty());
    EXPECT_EQ(stack.GetProperty(kStackPropNumNetIfs), Bytes(uint32_t{0}));
    EXPECT_EQ(CodeOf([&] { stack.GetNetIf(0); }), kelvrnipstackErrNoSuchInterface);
}

TEST_F(InterfaceTable, InsertionOrderAndLookUpByIndex) {
    FakeNetIf* three = Add(3);
    FakeNetIf* one = Add(1);
    FakeNetIf* two = Add(2);
    // The table keeps the order of insertion, 3, 1, 2, and does not sort by index. The records
    // from GetInfo follow the same order.
    EXPECT_EQ(stack.GetNetIfs(), (std::vector<iNetIf*>{three, one, two}));
    EXPECT_EQ(stack.GetNetIf(1), one);
    EXPECT_EQ(stack.GetNetIf(2), two);
    EXPECT_EQ(stack.GetNetIf(3), three);
    EXPECT_EQ(CodeOf([&] { stack.GetNetIf(4); }), kelvrnipstackErrNoSuchInterface);

    tIpStackInfo info;
    stack.GetInfo(info);
    ASSERT_EQ(info.vlans.size(), 3u);
    EXPECT_EQ(info.vlans[0].ifIndex, 3u);
    EXPECT_EQ(info.vlans[1].ifIndex, 1u);
    EXPECT_EQ(info.vlans[2].ifIndex, 2u);
}

TEST_F(InterfaceTable, DuplicateIndexIsDroppedAndDestroyed) {
    int destroyed = 0;
    FakeNetIf* first = Add(3, &destroyed);
    // The returned pointer is ignored because the second interface with index 3 is already
    // destroyed. The first one stays in place.
    Add(3, &destroyed);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(stack.GetNumNetIfs(), 1u);
    EXPECT_EQ(stack.GetNetIf(3), first);
    // Has to run before the test returns: the fixture's stack outlives the local counter, which
    // the remaining interface still increments when it is destroyed.
    stack.ClearNetIfs();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(stack.GetNumNetIfs(), 0u);
}

TEST_F(InterfaceTable, IndexOfWrongLengthIsRefusedAndDestroyed) {
    int destroyed = 0;
    auto netIf = std::make_unique<FakeNetIf>(5, &destroyed);
    // An index has to be four bytes long. With two, the stack can't file the interface, so it
    // throws and the interface is destroyed instead of being kept.
    netIf->properties[kNetIfPropIndex] = std::string(2, '\0');
    EXPECT_EQ(CodeOf([&] { stack.AddNetIf(std::move(netIf)); }), kelvrnipstackErrInternal);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(stack.GetNumNetIfs(), 0u);
}

TEST_F(InterfaceTable, HiddenInterfaceIsCountedButNotDescribed) {
    Add(1);
    // The flag is set after the interface was added, so it takes effect only because GetInfo reads
    // the property at the time of the query.
    Add(2)->properties[kNetIfPropHidden] = std::string(1, '\1');
    EXPECT_EQ(stack.GetNumNetIfs(), 2u);
    EXPECT_EQ(stack.GetNetIfs().size(), 2u);
    EXPECT_EQ(stack.GetProperty(kStackPropNumNetIfs), Bytes(uint32_t{2}));
    tIpStackInfo info;
    stack.GetInfo(info);
    ASSERT_EQ(info.vlans.size(), 1u);
    EXPECT_EQ(info.vlans[0].ifIndex, 1u);
}

TEST_F(InterfaceTable, RecordHoldsTextsAndAddressesInFamilyOrder) {
    FakeNetIf* netIf = Add(7);
    // Two 12-byte entries and three stray bytes make 27. The incomplete tail is ignored, so
    // exactly two IPv4 addresses are expected below.
    netIf->properties[kNetIfPropIpv4Addresses] =
        Ipv4Entry("192.0.2.5", "255.255.255.0", 24) + Ipv4Entry("198.51.100.7", "255.255.0.0", 16) + "xyz";
    // The scope appears in the text only when it isn't zero: fe80::1 with scope 2 becomes
    // "fe80::1%2", while the second address gets no suffix.
    netIf->properties[kNetIfPropIpv6Addresses] =
        Ipv6Entry("fe80::1", "ffff:ffff:ffff:ffff::", 64, 2) + Ipv6Entry("2001:db8::5", "ffff:ffff::", 32, 0);
    netIf->properties[kNetIfPropIpv4Gateways] = Address(AF_INET, "192.0.2.1");
    netIf->properties[kNetIfPropIpv6Gateways] = Address(AF_INET6, "2001:db8::1");
    netIf->properties[kNetIfPropOperStatus] = std::string(1, '\0');

    tIpStackInfo info;
    stack.GetInfo(info);
    ASSERT_EQ(info.vlans.size(), 1u);
    const tIpStackInfo::Vlan& vlan = info.vlans[0];
    EXPECT_EQ(vlan.vornInterfaceName, "ETH7");
    EXPECT_EQ(vlan.vlanName, "vlan7");
    EXPECT_EQ(vlan.macAddress, "00:80:2f:0a:1b:2c");
    EXPECT_EQ(vlan.mtu, 1500u);
    EXPECT_EQ(vlan.operationalStatus, 0);
    EXPECT_EQ(vlan.ifIndex, 7u);

    struct Expected {
        int family;
        const char* address;
        const char* netmask;
        uint32_t prefix;
    };
    // IPv4 entries come first and IPv6 entries after them, each group in the order of its
    // property. The gateways below follow the same rule.
    const Expected expected[] = {{2, "192.0.2.5", "255.255.255.0", 24},
                                 {2, "198.51.100.7", "255.255.0.0", 16},
                                 {10, "fe80::1%2", "ffff:ffff:ffff:ffff::", 64},
                                 {10, "2001:db8::5", "ffff:ffff::", 32}};
    // Asserted and not just expected, because the loop indexes the list up to this size.
    ASSERT_EQ(vlan.addresses.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(vlan.addresses[i].family, expected[i].family);
        EXPECT_EQ(vlan.addresses[i].address, expected[i].address);
        EXPECT_EQ(vlan.addresses[i].netmask, expected[i].netmask);
        EXPECT_EQ(vlan.addresses[i].prefixLength, expected[i].prefix);
    }
    ASSERT_EQ(vlan.gateways.size(), 2u);
    EXPECT_EQ(vlan.gateways[0].family, 2);
    EXPECT_EQ(vlan.gateways[0].address, "192.0.2.1");
    EXPECT_EQ(vlan.gateways[1].family, 10);
    EXPECT_EQ(vlan.gateways[1].address, "2001:db8::1");
}

TEST_F(InterfaceTable, PropertyOfWrongLengthStopsTheInformation) {
    const struct {
        uint32_t id;
        size_t length;
    } cases[] = {{kNetIfPropHidden, 0},  {kNetIfPropHidden, 4},     {kNetIfPropOperStatus, 4},
                 {kNetIfPropMacAddress, 5}, {kNetIfPropMacAddress, 8}, {kNetIfPropMtu, 2},
                 {kNetIfPropIndex, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id << " length " << c.length);
        // A fresh stack for each case keeps one broken interface from affecting the next.
        tIpStackFusion local;
        local.AddNetIf(std::make_unique<FakeNetIf>(1));
        auto bad = std::make_unique<FakeNetIf>(2);
        FakeNetIf* raw = bad.get();
        local.AddNetIf(std::move(bad));
        // The value is broken only after the interface was added. AddNetIf would refuse a wrong
        // index length, and the case would never reach GetInfo.
        raw->properties[c.id] = std::string(c.length, '\1');
        tIpStackInfo info;
        EXPECT_EQ(CodeOf([&] { local.GetInfo(info); }), kelvrnipstackErrInternal);
        // The failure at the second interface doesn't undo the first: its finished record stays in
        // the caller's structure.
        ASSERT_EQ(info.vlans.size(), 1u);
        EXPECT_EQ(info.vlans[0].ifIndex, 1u);
    }
}

TEST_F(InterfaceTable, StackProperties) {
    tIpStackConfig config;
    // Four different values, so that a property returning the wrong one of the four sizes is
    // noticed.
    config.defaultVizaroTcpSocketReceiveBufferSize = 1001;
    config.defaultVizaroTcpSocketSendBufferSize = 1002;
    config.defaultVizaroUdpSocketReceiveBufferSize = 1003;
    config.defaultVizaroUdpSocketSendBufferSize = 1004;
    // The qualified name runs the base class's Initialize, not an override in tIpStackFusion.
    stack.tIpStack::Initialize(config);
    Add(4);

    EXPECT_EQ(stack.GetProperty(kStackPropState), Bytes(uint32_t{0}));
    // The process id is eight bytes wide, unlike the four-byte count and state, so it is widened
    // before the comparison.
    EXPECT_EQ(stack.GetProperty(kStackPropProcessId), Bytes(static_cast<int64_t>(getpid())));
    EXPECT_EQ(stack.GetProperty(kStackPropNumNetIfs), Bytes(uint32_t{1}));
    // The ids follow the order of the settings above. For 0x6006 the expected value is 1001 + 2 =
    // 1003, the UDP receive size.
    for (uint32_t id = 0x6004; id <= 0x6007; ++id)
        EXPECT_EQ(stack.GetProperty(id), Bytes(static_cast<int32_t>(1001 + id - 0x6004))) << std::hex << id;
    EXPECT_EQ(stack.GetProperty(kStackPropDualMode), std::string(1, '\0'));

    const std::string netstat = stack.GetProperty(kStackPropNetstat);
    ASSERT_FALSE(netstat.empty());
    EXPECT_EQ(netstat.back(), '\0');
    // The first NUL is also the last byte, so the text has one terminator and none inside it.
    EXPECT_EQ(netstat.find('\0'), netstat.size() - 1);

    for (uint32_t id : {0x5FFFu, 0x6009u})
        EXPECT_EQ(CodeOf([&] { stack.GetProperty(id); }), kelvrnipstackErrUnknownProperty) << std::hex << id;
    // The base alone does not know the kit's two.
    for (uint32_t id : {kStackPropNetstat, kStackPropDualMode})
        EXPECT_EQ(CodeOf([&] { stack.tIpStack::GetProperty(id); }), kelvrnipstackErrUnknownProperty);
}

}  // namespace
