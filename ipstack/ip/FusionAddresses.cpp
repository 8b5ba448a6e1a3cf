// Kit address helpers: numeric address texts, interface address listings,
// default gateways and adding an address with the subnet rule.
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "ipstack/ip/FusionHelpers.h"
#include "ipstack/tcpip/sockets.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

// Upper bound on the interface names fetched in one listing; ListAllAddresses passes it to the kit
// as the array's capacity.
constexpr int kMaxNames = 32;

struct AddrInfoDeleter {
    void operator()(fnsAddrInfo* list) const { fnsFreeAddrInfo(list); }
};

// The address bytes of a kit socket address and their count.
const uint8_t* AddressBytes(const KitSocketAddress& address, size_t& count) {
    if (address.Family() == FNS_AF_INET) {
        count = 4;
        return address.bytes + offsetof(sockaddr_in, sin_addr);
    }
    count = 16;
    return address.bytes + offsetof(sockaddr_in6, sin6_addr);
}

bool InSubnet(const uint8_t* address, const uint8_t* mask, const uint8_t* network, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if ((address[i] & mask[i]) != network[i]) return false;
    return true;
}

}  // namespace

void ParseNumericAddress(const std::string& text, KitSocketAddress& out) {
    fnsAddrInfo hints{};
    // The numeric-host flag keeps the resolver from looking names up, so a host name fails here
    // instead of causing a query.
    hints.ai_flags = FNS_AI_NUMERICHOST;
    fnsAddrInfo* raw = nullptr;
    const int result = fnsGetAddrInfo(text.c_str(), nullptr, &hints, &raw);
    // The list gets its owner before the result is checked, so the throws below release it too.
    std::unique_ptr<fnsAddrInfo, AddrInfoDeleter> list(raw);
    // The result is a resolver error: its own code, not the kit error of
    // the same number (12 would read "out of memory").
    if (result != 0)
        ThrowKitFailureWithText(ResolverErrorToStatus(result, true), result, KELVRNIPSTACKP_LOCATION(qvError));
    // Clearing first keeps the tail zero after an IPv4 address, which fills only 16 of the 28
    // bytes.
    out = KitSocketAddress{};
    if (list == nullptr || list->ai_addr == nullptr)
        ThrowStatusWithText(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
    uint16_t family;
    // The family is the first 16-bit field of a kit socket address. It decides how many bytes may
    // be copied, and memcpy reads it without alignment demands.
    std::memcpy(&family, list->ai_addr, sizeof family);
    if (family == FNS_AF_INET) std::memcpy(out.bytes, list->ai_addr, kKitIpv4AddressLength);
    else if (family == FNS_AF_INET6) std::memcpy(out.bytes, list->ai_addr, kKitIpv6AddressLength);
    else ThrowStatusWithText(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
}

// The lock is held while the device's address table is read, and the entries are copies, so the
// result stays valid after the lock is released. An unknown interface name gives an empty list.
std::vector<KitAddressEntry> ListInterfaceAddresses(const std::string& name, uint16_t include, uint16_t exclude) {
    KitLock lock;
    std::vector<KitAddressEntry> entries;
    const fns_netdev* device = ll_dev_2_ndp(name.c_str());
    if (device == nullptr) return entries;
    for (const fns_ndp_address& slot : device->ndp_addresses) {
        // A slot needs at least one `include` bit, so an `include` of 0 selects nothing, whereas
        // an `exclude` of 0 rejects nothing.
        if ((slot.na_flags & include) == 0 || (slot.na_flags & exclude) != 0) continue;
        KitAddressEntry entry;
        entry.flags = slot.na_flags;
        if ((slot.na_flags & FNS_ADDR_IPV4) != 0) {
            std::memcpy(entry.address.bytes, &slot.na_address.in4, kKitIpv4AddressLength);
            // The family is written over the copied bytes from the slot's flags, so Family()
            // agrees with the flags whatever the slot's own family field holds.
            const uint16_t family = FNS_AF_INET;
            std::memcpy(entry.address.bytes, &family, sizeof family);
            entry.prefixLength = slot.na_prefix_length;
        } else if ((slot.na_flags & FNS_ADDR_IPV6) != 0) {
            std::memcpy(entry.address.bytes, &slot.na_address.in6, kKitIpv6AddressLength);
            const uint16_t family = FNS_AF_INET6;
            std::memcpy(entry.address.bytes, &family, sizeof family);
            entry.prefixLength = slot.na_prefix_length;
        }
        entries.push_back(entry);
    }
    return entries;
}

std::vector<KitAddressEntry> ListAllAddresses(uint16_t include, uint16_t exclude) {
    // ListInterfaceAddresses takes the lock again for each name; that works because the lock
    // nests, and holding it here keeps the names and their tables consistent across the loop.
    KitLock lock;
    std::vector<KitAddressEntry> all;
    char* names[kMaxNames] = {};
    int count = kMaxNames;
    if (nFusion::getIfNamesList(names, &count) != 0 || count <= 0) return all;
    // The count comes back from the kit, so the array size bounds the loop as well.
    for (int i = 0; i < count && i < kMaxNames; ++i) {
        std::vector<KitAddressEntry> some = ListInterfaceAddresses(names[i], include, exclude);
        all.insert(all.end(), some.begin(), some.end());
    }
    return all;
}

// Both entries must be IPv6, since 16 address bytes are read from each. 2001:db8::1 sorts before
// fe80::1 because link-local goes last. Bytes 0 and 1 take no part within a group, so entries that
// differ only there compare as equal.
bool Ipv6EntryBefore(const KitAddressEntry& a, const KitAddressEntry& b) {
    size_t count = 0;
    const uint8_t* x = AddressBytes(a.address, count);
    const uint8_t* y = AddressBytes(b.address, count);
    // Matches fe80::/10: the first byte is 0xFE and the top two bits of the second are 10, which
    // covers fe80 to febf.
    const auto linkLocal = [](const uint8_t* address) { return address[0] == 0xFE && (address[1] & 0xC0) == 0x80; };
    if (linkLocal(x) != linkLocal(y)) return !linkLocal(x);
    return std::lexicographical_compare(x + 2, x + 16, y + 2, y + 16);
}

// Asks for the routing table twice: the first call, with no entry buffer, yields the count, and
// the second fills a buffer of that size. The kit lock is held across both calls.
std::vector<KitSocketAddress> ListDefaultGateways(const std::string& name, int kitFamily) {
    KitLock lock;
    std::vector<KitSocketAddress> gateways;
    fns_route_table table{};
    int result = fnsIpGetRoutingTable(&table);
    if (result != 0) ThrowKitFailure(result, KELVRNIPSTACKP_LOCATION(qvError));
    if (table.rt_count <= 0) {
        fnsIpFreeRoutingTable(&table);
        return gateways;
    }
    std::vector<fns_route_entry> entries(static_cast<size_t>(table.rt_count));
    table.rt_entries = entries.data();
    // Declared after `entries`, so it is destroyed first: the kit releases the table while the
    // buffer it points to still exists, also when the second call's failure throws.
    struct Release {
        fns_route_table* table;
        ~Release() { fnsIpFreeRoutingTable(table); }
    } release{&table};
    result = fnsIpGetRoutingTable(&table);
    if (result != 0) ThrowKitFailure(result, KELVRNIPSTACKP_LOCATION(qvError));
    // The second call may report another count. A negative one becomes 0 before the cast, which
    // would otherwise make it huge, and a larger one is cut to the buffer.
    const size_t filled = std::min(entries.size(), static_cast<size_t>(std::max(table.rt_count, 0)));
    for (size_t i = 0; i < filled; ++i) {
        const fns_route_entry& route = entries[i];
        // The null test must come first, because comparing a std::string with a null pointer is
        // undefined.
        if (route.rt_interface == nullptr || name != route.rt_interface) continue;
        if (route.rt_kind != FNS_ROUTE_STATIC || route.rt_destination.sa.sa_family != kitFamily) continue;
        // An all-zero destination marks a default route. A family other than the two known ones
        // never qualifies.
        bool zero = true;
        if (kitFamily == FNS_AF_INET) zero = route.rt_destination.in4.sin_addr.s_addr == 0;
        else if (kitFamily == FNS_AF_INET6)
            zero = std::all_of(std::begin(route.rt_destination.in6.sin6_addr.s6_addr),
                               std::end(route.rt_destination.in6.sin6_addr.s6_addr), [](uint8_t b) { return b == 0; });
        else zero = false;
        if (!zero) continue;
        KitSocketAddress gateway;
        // The reported length is limited three ways: below by 0, above by the 28 bytes of the
        // target and then by the size of the source field. Bytes not copied stay zero.
        const size_t length = std::min<size_t>(std::max(route.rt_gateway_length, 0), sizeof gateway.bytes);
        std::memcpy(gateway.bytes, &route.rt_gateway, std::min(length, sizeof route.rt_gateway));
        gateways.push_back(gateway);
    }
    return gateways;
}

void AddInterfaceAddress(const std::string& name, const std::string& text, uint8_t prefixLength,
                         bool duplicateDetection) {
    KitSocketAddress address;
    // Parsing comes before the lock, so a malformed text throws without the lock ever being taken.
    ParseNumericAddress(text, address);
    KitLock lock;
    const bool ipv4 = address.Family() == FNS_AF_INET;
    // The prefix is checked against the family's width before a mask is built from it: 33 is
    // refused for IPv4 but accepted for IPv6.
    if (prefixLength > (ipv4 ? 32 : 128))
        ThrowStatusWithText(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
    size_t count = 0;
    const uint8_t* bytes = AddressBytes(address, count);
    uint8_t mask[16] = {};
    int error = 0;
    fnsIpMaskFromPrefixLen(address.Family(), mask, sizeof mask, prefixLength, &error);
    if (error != 0) ThrowKitFailure(error, KELVRNIPSTACKP_LOCATION(qvError));
    uint8_t network[16] = {};
    for (size_t i = 0; i < count; ++i) network[i] = mask[i] & bytes[i];

    uint8_t effectivePrefix = prefixLength;
    for (const KitAddressEntry& entry : ListAllAddresses(FNS_ADDR_IPV4 | FNS_ADDR_IPV6, 0)) {
        if (entry.address.Family() != address.Family() || entry.prefixLength != prefixLength) continue;
        uint8_t entryMask[16] = {};
        int maskError = 0;
        fnsIpMaskFromPrefixLen(address.Family(), entryMask, sizeof entryMask, entry.prefixLength, &maskError);
        if (maskError != 0) continue;
        size_t entryCount = 0;
        const uint8_t* entryBytes = AddressBytes(entry.address, entryCount);
        // The address itself (the kit may hold it already) is no other address.
        if (std::memcmp(entryBytes, bytes, count) == 0) continue;
        if (InSubnet(entryBytes, entryMask, network, count)) {
            effectivePrefix = ipv4 ? 32 : 128;
            break;
        }
    }
    const int result = fnsIfAddAddress(name.c_str(), reinterpret_cast<const sockaddr*>(address.bytes),
                                       static_cast<int>(ipv4 ? kKitIpv4AddressLength : kKitIpv6AddressLength), effectivePrefix,
                                       duplicateDetection ? 0 : 2, 0);
    if (result == 0) return;
    // Running out of memory or buffers gets the fixed "not added" code without the public text;
    // other errors go through the translation table.
    if (result == FNS_ENOMEM || result == FNS_ENOBUFS)
        ThrowKitFailureWithCode(kelvrnipstackErrAddressNotAdded, result,
                                KELVRNIPSTACKP_LOCATION(kelvrnipstackErrAddressNotAdded));
    ThrowKitFailure(result, KELVRNIPSTACKP_LOCATION(qvError));
}

}  // namespace nKELVRNIPSTACK_23_8
