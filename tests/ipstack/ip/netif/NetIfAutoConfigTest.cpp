// Stateless IPv6 auto-configuration follows each interface's record at
// bring-up: untagged interfaces and tagged VLANs take an address from a
// router advertisement only when their record asks for it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ipstack/ip/FusionHelpers.h"
#include "ipstack/ip/IpStackPropertyIds.h"
#include "ipstack/ip/tNetIfFusion.h"
#include "ipstack/ip/tNetIfFusionVlan.h"
#include "simulation/fusionkit/fusionkit.h"
#include "tests/ipstack/ip/netif/NetIfTapFixture.h"

namespace nKELVRNIPSTACK_23_8 {
namespace {

using namespace netiftest;

// True when the kit interface has an IPv6 address, tentative or not, whose
// first six bytes are `prefix`.
bool HasAddressIn(const std::string& kitName, const std::string& prefix) {
    for (const KitAddressEntry& entry : ListInterfaceAddresses(kitName, FNS_ADDR_IPV6, 0))
        if (std::memcmp(entry.address.bytes + 8, prefix.data(), prefix.size()) == 0) return true;
    return false;
}

const std::string kPrefix81("\x20\x01\x0d\xb8\x00\x81", 6);  // untagged
const std::string kPrefix87("\x20\x01\x0d\xb8\x00\x87", 6);  // VLAN 7
const std::string kPrefix88("\x20\x01\x0d\xb8\x00\x88", 6);  // VLAN 8

TEST_F(NetIfTapTest, RouterAdvertisementConfiguresOnlyInterfacesWithAutoConfiguration) {
    tIpStackConfig::Vlan baseRecord = Vlan("kn25", false);
    baseRecord.ipv6StatelessAutoConfig = true;
    tNetIfFusion& base = Running(std::make_unique<tNetIfFusion>(Settings(), baseRecord));
    // A second untagged interface on the port without auto-configuration,
    // at a MAC of its own.
    tNetIfSettings otherSettings = Settings();
    otherSettings.addressMode = kMacModeGenerated;
    otherSettings.generatedAddress = 0x2626;
    tIpStackConfig::Vlan otherRecord = Vlan("kn26", false);
    otherRecord.ipv6StatelessAutoConfig = false;
    tNetIfFusion other(otherSettings, otherRecord);
    other.BringUp();
    other.Start();
    // A tagged VLAN on each: with auto-configuration on the first, without
    // on the second.
    struct VlanCase {
        const char* base;
        uint16_t id;
        bool automatic;
    };
    std::vector<std::unique_ptr<tNetIfFusionVlan>> vlans;
    for (const VlanCase& c : {VlanCase{"kn25", 8, true}, VlanCase{"kn26", 7, false}}) {
        tIpStackConfig::Vlan record = Vlan(std::string(c.base) + "." + std::to_string(c.id), false);
        record.isTagged = true;
        record.id = c.id;
        record.ipv6StatelessAutoConfig = c.automatic;
        vlans.push_back(std::make_unique<tNetIfFusionVlan>("ENET1", c.base, record));
        vlans.back()->BringUp();
    }
    std::vector<iNetIf*> all = {&base, &other, vlans[0].get(), vlans[1].get()};
    // Link-local addresses first: auto-configuration builds on them.
    for (iNetIf* netIf : all)
        ASSERT_TRUE(WaitFor([&] { return !netIf->GetProperty(kNetIfPropIpv6Addresses).empty(); }, 10000));

    // The kit keeps three routers (sender and interface) at a time; one
    // advertised with lifetime 0 leaves at the next second's timer: one
    // advertisement a second.
    const std::string script =
        "import sys, time\n"
        "from scapy.all import Ether, Dot1Q, IPv6, ICMPv6ND_RA, ICMPv6NDOptPrefixInfo, sendp\n"
        "def ra(prefix):\n"
        "    return IPv6(src='fe80::99', dst='ff02::1', hlim=255)/ICMPv6ND_RA(routerlifetime=0)/"
        "ICMPv6NDOptPrefixInfo(prefix=prefix, prefixlen=64, L=1, A=1, validlifetime=3600, preferredlifetime=1800)\n"
        "e = Ether(dst='ff:ff:ff:ff:ff:ff', src='02:99:00:00:00:99')\n"
        "for frame in (e/ra('2001:db8:81::'), e/Dot1Q(vlan=7)/ra('2001:db8:87::'), e/Dot1Q(vlan=8)/ra('2001:db8:88::')):\n"
        "    sendp(frame, iface=sys.argv[1], verbose=False)\n"
        "    time.sleep(1.2)\n";
    RunTool({"/usr/bin/python3", "-c", script, kTap});
    EXPECT_TRUE(WaitFor([&] { return HasAddressIn("kn25", kPrefix81); }));
    EXPECT_TRUE(WaitFor([&] { return HasAddressIn("kn25.8", kPrefix88); }));
    // The others had the same advertisements, seconds ago.
    EXPECT_FALSE(HasAddressIn("kn26", kPrefix81));
    EXPECT_FALSE(HasAddressIn("kn26.7", kPrefix87));

    for (auto& vlan : vlans) vlan->BringDown();
    other.Stop();
    other.BringDown();
}

}  // namespace
}  // namespace nKELVRNIPSTACK_23_8
