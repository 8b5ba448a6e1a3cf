// The interface properties a kit interface answers itself.
#include <algorithm>
#include <cstring>
#include <string>

#include "ipstack/ip/FusionHelpers.h"
#include "ipstack/ip/IpStackPropertyIds.h"
#include "ipstack/ip/tNetIfFusion.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

// Lies between the ids 0x50D and 0x50F of IpStackPropertyIds.h, so a new id there must not take
// 0x50E.
constexpr uint32_t kNetIfPropIpv6AddressesReady = 0x50E;
// Offsets of the address in a kit socket address of each family.
constexpr size_t kIpv4AddressAt = 4, kIpv6AddressAt = 8, kIpv6ScopeAt = 24;

// Appends the value's memory as it is, in host byte order, so T must be trivially copyable and
// free of padding.
template <class T>
void AppendValue(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// `bytes` bytes of netmask with `prefixLength` leading one bits.
void AppendMask(std::string& out, uint32_t prefixLength, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) {
        // A prefix of 20 gives 8, 8, 4 and 0 bits, hence FF FF F0 00. The comparison keeps the
        // unsigned subtraction from wrapping once the prefix is used up.
        const uint32_t bits = std::min<uint32_t>(8, prefixLength > i * 8 ? prefixLength - uint32_t(i * 8) : 0);
        out.push_back(char(bits == 0 ? 0 : uint8_t(0xFF << (8 - bits))));
    }
}

// Packs fixed-size records without a count: 12 bytes for IPv4 (address, mask, prefix) and 40 for
// IPv6 (address, mask, prefix, scope). A reader derives the count from the length; no addresses
// give an empty string.
std::string AddressList(const std::string& name, bool ipv6) {
    std::vector<KitAddressEntry> entries =
        ListInterfaceAddresses(name, ipv6 ? FNS_ADDR_IPV6 : FNS_ADDR_IPV4, FNS_ADDR_TENTATIVE);
    // Stable, so entries that Ipv6EntryBefore ranks equal keep the kit's order.
    if (ipv6) std::stable_sort(entries.begin(), entries.end(), Ipv6EntryBefore);
    std::string out;
    for (const KitAddressEntry& e : entries) {
        const uint32_t prefix = e.prefixLength;
        if (ipv6) {
            out.append(reinterpret_cast<const char*>(e.address.bytes + kIpv6AddressAt), 16);
            AppendMask(out, prefix, 16);
            AppendValue(out, prefix);
            uint32_t scope;
            std::memcpy(&scope, e.address.bytes + kIpv6ScopeAt, sizeof scope);
            AppendValue(out, scope);
        } else {
            out.append(reinterpret_cast<const char*>(e.address.bytes + kIpv4AddressAt), 4);
            AppendMask(out, prefix, 4);
            AppendValue(out, prefix);
        }
    }
    return out;
}

// Bare addresses of 4 or 16 bytes, without mask or prefix. Family 1 selects the IPv4 layout and
// other values the IPv6 one.
std::string GatewayList(const std::string& name, int kitFamily) {
    std::string out;
    for (const KitSocketAddress& a : ListDefaultGateways(name, kitFamily)) {
        if (kitFamily == 1) out.append(reinterpret_cast<const char*>(a.bytes + kIpv4AddressAt), 4);
        else out.append(reinterpret_cast<const char*>(a.bytes + kIpv6AddressAt), 16);
    }
    return out;
}

// An interface that is not up is never ready. A tentative IPv4 address also holds readiness back,
// since both families are listed.
uint8_t Ipv6AddressesReady(const std::string& name, const fns_netdev& record) {
    if (record.ndp_state != FNS_IF_STATE_UP) return 0;
    bool noneTentative = true, someIpv4 = false;
    for (const KitAddressEntry& e : ListInterfaceAddresses(name, FNS_ADDR_IPV4 | FNS_ADDR_IPV6, 0)) {
        if (e.flags & FNS_ADDR_TENTATIVE) noneTentative = false;
        if (e.flags & FNS_ADDR_IPV4) someIpv4 = true;
    }
    // The range test relies on the order of the kit's auto-IP state values. Within it, at least
    // one IPv4 address must exist as well.
    const bool autoIpRunning = record.ndp_autoip_state >= FNS_AUTOIP_PROBING &&
                               record.ndp_autoip_state <= FNS_AUTOIP_BOUND;
    return autoIpRunning ? uint8_t(noneTentative && someIpv4) : uint8_t(noneTentative);
}

}  // namespace

// Copies the device record under the lock and works on the copy, so pointers inside it must not be
// followed later. An unknown interface leaves `value` as it was; an unknown property empties it.
bool GetKitInterfaceProperty(const char* kitName, uint32_t propertyId, std::string& value) {
    // Reads at most FNS_IFNAMSIZ characters, so a name that fills its field needs no terminator.
    const std::string name(kitName, strnlen(kitName, FNS_IFNAMSIZ));
    fns_netdev record{};
    {
        KitLock lock;
        const fns_netdev* device = ll_dev_2_ndp(name.c_str());
        if (device == nullptr) return false;
        record = *device;
    }
    value.clear();
    switch (propertyId) {
        case kNetIfPropMtu: AppendValue(value, record.ndp_mtu); return true;
        case kNetIfPropMacAddress:
            value.assign(reinterpret_cast<const char*>(record.ndp_link_address), 6);
            return true;
        case kNetIfPropOperStatus: value.assign(1, record.ndp_state == FNS_IF_STATE_UP ? '\1' : '\0'); return true;
        case kNetIfPropIndex: AppendValue(value, record.ndp_index); return true;
        case kNetIfPropVlanName: value = name; return true;
        case kNetIfPropIpv4Addresses: value = AddressList(name, false); return true;
        case kNetIfPropIpv6Addresses: value = AddressList(name, true); return true;
        case kNetIfPropIpv6AddressesReady: value.assign(1, char(Ipv6AddressesReady(name, record))); return true;
        case kNetIfPropIpv4Gateways: value = GatewayList(name, 1); return true;
        case kNetIfPropIpv6Gateways: value = GatewayList(name, 2); return true;
        default: return false;
    }
}

}  // namespace nKELVRNIPSTACK_23_8
