// The stack information: one record per visible interface, read through the
// interface properties.
#include <array>
#include <cstdio>
#include <cstring>

#include "ipstack/ip/FusionHelpers.h"
#include "ipstack/ip/IpStackPropertyIds.h"
#include "ipstack/ip/tIpStack.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

constexpr size_t kIpv4EntrySize = 12;  // address, netmask, prefix length
constexpr size_t kIpv6EntrySize = 40;  // address, netmask, prefix length, scope id
constexpr int kFamilyIpv4 = 2;
constexpr int kFamilyIpv6 = 10;

std::string MacText(const std::array<uint8_t, 6>& bytes) {
    // Six pairs of digits and five colons make 17 characters, plus the terminator.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2], bytes[3],
                  bytes[4], bytes[5]);
    return text;
}

// Copied because an entry inside a property string need not be aligned. The number is taken in the
// host's byte order.
uint32_t ReadU32(const char* data) {
    uint32_t value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

}  // namespace

// Builds the record of one interface from its properties. Address and gateway lists arrive as
// packed binary entries in a string and are cut up by fixed entry sizes.
tIpStackInfo::Vlan tIpStack::ReadVlanInfo(iNetIf& netIf) {
    // The stack's own conversion; its failure leaves as an exception.
    const auto toText = [this](int family, const void* bytes) {
        // The longest IPv6 text takes 46 bytes with its terminator, so 64 is enough for both
        // families.
        char buffer[64];
        kelerr::Status status;
        if (inet_ntop(family, bytes, buffer, sizeof buffer, status) == nullptr)
            throw kelerr::Exception(std::move(status));
        return std::string(buffer);
    };

    tIpStackInfo::Vlan vlan;
    vlan.vornInterfaceName = netIf.GetProperty(kNetIfPropBusInterfaceName);
    vlan.vlanName = netIf.GetProperty(kNetIfPropVlanName);
    vlan.macAddress = MacText(netIf.GetPropertyAs<std::array<uint8_t, 6>>(kNetIfPropMacAddress));
    vlan.mtu = netIf.GetPropertyAs<uint32_t>(kNetIfPropMtu);
    vlan.operationalStatus = netIf.GetPropertyAs<uint8_t>(kNetIfPropOperStatus);
    vlan.ifIndex = netIf.GetPropertyAs<uint32_t>(kNetIfPropIndex);

    const std::string ipv4 = netIf.GetProperty(kNetIfPropIpv4Addresses);
    const std::string ipv6 = netIf.GetProperty(kNetIfPropIpv6Addresses);
    // Only whole entries are read: 30 bytes give two entries, and the 6 left over are ignored.
    for (size_t at = 0; at + kIpv4EntrySize <= ipv4.size(); at += kIpv4EntrySize) {
        const char* entry = ipv4.data() + at;
        // Within the entry the netmask starts at byte 4 and the prefix length at byte 8.
        vlan.addresses.push_back(
            {kFamilyIpv4, toText(kFamilyIpv4, entry), toText(kFamilyIpv4, entry + 4), ReadU32(entry + 8)});
    }
    for (size_t at = 0; at + kIpv6EntrySize <= ipv6.size(); at += kIpv6EntrySize) {
        const char* entry = ipv6.data() + at;
        std::string address = toText(kFamilyIpv6, entry);
        // Follows the address (16 bytes), the netmask (16) and the prefix length (4).
        const uint32_t scope = ReadU32(entry + 36);
        // Zero means no scope. The address fe80::1 with scope 3 becomes "fe80::1%3".
        if (scope != 0) address.append(1, '%').append(std::to_string(scope));
        vlan.addresses.push_back({kFamilyIpv6, std::move(address), toText(kFamilyIpv6, entry + 16), ReadU32(entry + 32)});
    }

    const std::string gateways4 = netIf.GetProperty(kNetIfPropIpv4Gateways);
    const std::string gateways6 = netIf.GetProperty(kNetIfPropIpv6Gateways);
    // Gateways are bare addresses, so the step is the address size, 4 here and 16 for IPv6.
    for (size_t at = 0; at + 4 <= gateways4.size(); at += 4)
        vlan.gateways.push_back({kFamilyIpv4, toText(kFamilyIpv4, gateways4.data() + at)});
    for (size_t at = 0; at + 16 <= gateways6.size(); at += 16)
        vlan.gateways.push_back({kFamilyIpv6, toText(kFamilyIpv6, gateways6.data() + at)});
    return vlan;
}

// Appends to the records already in info. The table's lock is released before the properties are
// read, so the interfaces must not be cleared meanwhile.
void tIpStack::GetInfo(tIpStackInfo& info) {
    const std::vector<iNetIf*> netIfs = GetNetIfs();
    info.vlans.reserve(info.vlans.size() + netIfs.size());
    for (iNetIf* netIf : netIfs) {
        // Leaves out interfaces that were not configured by the user, such as a base made up for
        // tagged VLANs.
        if (netIf->GetPropertyAs<uint8_t>(kNetIfPropHidden) != 0) continue;
        info.vlans.push_back(ReadVlanInfo(*netIf));
    }
}

}  // namespace nKELVRNIPSTACK_23_8
