// Interface configuration on kit events.
#include "ipstack/ip/InterfaceConfiguration.h"

#include <netinet/in.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "ipstack/ip/FusionHelpers.h"
#include "ipstack/tcpip/sockets.h"
#include "kelvornStatus.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

using Ipv4Mode = tIpStackConfig::Ipv4Mode;

// fnsIpInstallStaticRoute's result that InstallDefaultRoutes reports as
// kelvrnipstackErrRouteNotAdded; its other nonzero results go through ThrowKitFailure.
constexpr int kRouteTableFull = 28;

int LengthOf(const KitSocketAddress& address) {
    return address.Family() == FNS_AF_INET ? kKitIpv4AddressLength : kKitIpv6AddressLength;
}

bool IsUnspecified(const KitSocketAddress& address) {
    const size_t offset = address.Family() == FNS_AF_INET ? offsetof(sockaddr_in, sin_addr)
                                                          : offsetof(sockaddr_in6, sin6_addr);
    const size_t count = address.Family() == FNS_AF_INET ? 4 : 16;
    for (size_t i = 0; i < count; ++i)
        if (address.bytes[offset + i] != 0) return false;
    return true;
}

// Only starts the kit's address search. The address itself is added by OnAutoIpAddress when the
// kit calls it. The lock covers both the check and the start, so no other holder of the lock can
// start auto-IP in between.
void StartAutoIp(const std::string& name) {
    KitLock lock;
    fns_netdev* device = ll_dev_2_ndp(name.c_str());
    // A repeated up event finds the auto-IP state already there and starts nothing. An unknown
    // device does not return here; the kit call's result then decides.
    if (device != nullptr && device->ndp_autoip != nullptr) return;
    const int result = fnsAutoIpv4Conf(name.c_str(), 0, OnAutoIpAddress, IgnoreAutoIpEvent);
    if (result != 0) ThrowKitFailure(result, KELVRNIPSTACKP_LOCATION(qvError));
}

void AddStaticIpv4(const std::string& name, const tIpStackConfig::Vlan& vlan) {
    for (const auto& entry : vlan.ipv4StaticAddresses) {
        KitSocketAddress mask;
        ParseNumericAddress(entry.subnetMask, mask);
        // The mask is parsed like an address, so its bits lie where the address would, behind the
        // family and port fields.
        const size_t offset =
            mask.Family() == FNS_AF_INET ? offsetof(sockaddr_in, sin_addr) : offsetof(sockaddr_in6, sin6_addr);
        int error = 0;
        const int prefix = fnsIpMaskToPrefixLen(mask.Family(), mask.bytes + offset, &error);
        if (error != 0) ThrowKitFailure(error, KELVRNIPSTACKP_LOCATION(qvError));
        AddInterfaceAddress(name, entry.address, static_cast<uint8_t>(prefix), vlan.ipv4DAD);
    }
}

// IPv4 gateways come first, then IPv6, each in configured order, with one metric counter running
// through both lists. The first failure throws and leaves the routes already installed in place.
void InstallDefaultRoutes(const std::string& name, const tIpStackConfig::Vlan& vlan) {
    std::vector<std::string> gateways = vlan.ipv4GatewayAddresses;
    gateways.insert(gateways.end(), vlan.ipv6GatewayAddresses.begin(), vlan.ipv6GatewayAddresses.end());
    int metric = 0;
    for (const std::string& text : gateways) {
        ++metric;
        KitSocketAddress gateway;
        ParseNumericAddress(text, gateway);
        if (IsUnspecified(gateway)) continue;
        KitSocketAddress destination;
        const uint16_t family = gateway.Family();
        // The destination must carry the gateway's family. The 0 passed after its length stands
        // where the remove call passes the prefix length, which makes this a default route.
        std::memcpy(destination.bytes + offsetof(sockaddr, sa_family), &family, sizeof family);
        const int length = LengthOf(gateway);
        const int result = fnsIpInstallStaticRoute(name.c_str(), reinterpret_cast<const sockaddr*>(destination.bytes),
                                                   length, 0, reinterpret_cast<const sockaddr*>(gateway.bytes), length,
                                                   metric, 0, 0);
        if (result == kRouteTableFull)
            ThrowKitFailureWithCode(kelvrnipstackErrRouteNotAdded, result,
                                    KELVRNIPSTACKP_LOCATION(kelvrnipstackErrRouteNotAdded));
        if (result != 0) ThrowKitFailure(result, KELVRNIPSTACKP_LOCATION(qvError));
    }
}

// Matches fe80::/10: the first byte is FE and the top two bits of the second are 10, so febf::
// passes and fec0:: does not.
bool IsIpv6LinkLocal(const sockaddr_in6& address) {
    return address.sin6_addr.s6_addr[0] == 0xFE && (address.sin6_addr.s6_addr[1] & 0xC0) == 0x80;
}

// Removes the interface's static routes, with the table released on every path.
void RemoveStaticRoutes(const std::string& name) {
    // The table is read twice: the first call, without an entry buffer, yields the count that
    // sizes `entries`, and the second call fills that buffer.
    fns_route_table table{};
    int result = fnsIpGetRoutingTable(&table);
    if (result != 0) ThrowKitFailure(result, KELVRNIPSTACKP_LOCATION(qvError));
    std::vector<fns_route_entry> entries(static_cast<size_t>(table.rt_count > 0 ? table.rt_count : 0));
    table.rt_entries = entries.data();
    // Declared after `entries` so that it is destroyed first; the kit then releases the table
    // while the buffer it points to still exists.
    struct Release {
        fns_route_table* table;
        ~Release() { fnsIpFreeRoutingTable(table); }
    } release{&table};
    if (entries.empty()) return;
    result = fnsIpGetRoutingTable(&table);
    if (result != 0) ThrowKitFailure(result, KELVRNIPSTACKP_LOCATION(qvError));
    // The table may grow or shrink between the two calls, so the loop stays within both the buffer
    // and the new count.
    const size_t filled = std::min(entries.size(), static_cast<size_t>(table.rt_count > 0 ? table.rt_count : 0));
    const fns_netdev* device = ll_dev_2_ndp(name.c_str());
    for (size_t i = 0; i < filled; ++i) {
        fns_route_entry& route = entries[i];
        if (route.rt_interface == nullptr || name != route.rt_interface || route.rt_kind != FNS_ROUTE_STATIC)
            continue;
        // A link-local address is only unique per link, so the gateway gets this interface's index
        // as its scope before the route is looked up for removal.
        if (route.rt_gateway.sa.sa_family == FNS_AF_INET6 && IsIpv6LinkLocal(route.rt_gateway.in6) &&
            device != nullptr)
            route.rt_gateway.in6.sin6_scope_id = device->ndp_index;
        result = fnsIpRemoveStaticRoute(name.c_str(), &route.rt_destination.sa, route.rt_destination_length,
                                        route.rt_prefix_length, &route.rt_gateway.sa, route.rt_gateway_length, 0, 0);
        if (result != 0) ThrowKitFailure(result, KELVRNIPSTACKP_LOCATION(qvError));
    }
}

}  // namespace

void OnInterfaceEvent(const char* name, int event) {
    if (name == nullptr || (event != FNS_IF_EVENT_UP && event != FNS_IF_EVENT_DOWN)) return;
    const fns_netdev* device = ll_dev_2_ndp(name);
    if (device == nullptr || device->ndp_user[1] == nullptr) return;
    // The record is used in place, not copied, so it has to outlive the events of the device that
    // points to it.
    const auto& vlan = *static_cast<const tIpStackConfig::Vlan*>(device->ndp_user[1]);
    if (event == FNS_IF_EVENT_UP) ConfigureInterface(name, vlan);
    else ClearInterfaceConfiguration(name, vlan.ipv4Mode);
}

// The static addresses go on before the routes, so a gateway's subnet is already known when its
// route is installed. The DHCP modes throw before anything is applied.
void ConfigureInterface(const std::string& name, const tIpStackConfig::Vlan& vlan) {
    switch (vlan.ipv4Mode) {
        case Ipv4Mode::autoip: StartAutoIp(name); break;
        case Ipv4Mode::static_: AddStaticIpv4(name, vlan); break;
        case Ipv4Mode::dhcpv4:
        case Ipv4Mode::autoip_dhcpv4:
            ThrowStatusWithText(kelvornErrNotSupported, KELVRNIPSTACKP_LOCATION(kelvornErrNotSupported));
        default: break;
    }
    for (const auto& entry : vlan.ipv6StaticAddresses)
        AddInterfaceAddress(name, entry.address, static_cast<uint8_t>(entry.prefixLength), vlan.ipv6DAD);
    InstallDefaultRoutes(name, vlan);
}

// Runs under one lock in the order routers, static routes, addresses. The first failing step
// throws, and what comes after it stays on the interface.
void ClearInterfaceConfiguration(const std::string& name, tIpStackConfig::Ipv4Mode mode) {
    if (mode == Ipv4Mode::disabled) return;
    KitLock lock;
    int result = fnsIfDeleteRouters(name.c_str(), 0);
    if (result != 0) ThrowKitFailure(result, KELVRNIPSTACKP_LOCATION(qvError));
    RemoveStaticRoutes(name);
    for (const KitAddressEntry& entry :
         ListInterfaceAddresses(name, FNS_ADDR_IPV4 | FNS_ADDR_IPV6, FNS_ADDR_LINK_LOCAL | FNS_ADDR_AUTOCONF)) {
        // Auto-IP keeps its IPv4 address across a down event. StartAutoIp does nothing while the
        // device still has auto-IP state, so it would not bring a removed address back.
        if (mode == Ipv4Mode::autoip && (entry.flags & FNS_ADDR_IPV4) != 0) continue;
        result = fnsIfRemoveAddress(name.c_str(), reinterpret_cast<const sockaddr*>(entry.address.bytes),
                                    LengthOf(entry.address), entry.prefixLength, 0);
        if (result != 0) ThrowKitFailure(result, KELVRNIPSTACKP_LOCATION(qvError));
    }
}

void OnAutoIpAddress(const char* name, uint32_t address) {
    KitSocketAddress socketAddress;
    sockaddr_in in{};
    in.sin_family = FNS_AF_INET;
    in.sin_addr.s_addr = address;
    std::memcpy(socketAddress.bytes, &in, sizeof in);
    char host[16] = {};
    const int result = fnsGetNameInfo(reinterpret_cast<const sockaddr*>(socketAddress.bytes), kKitIpv4AddressLength, host,
                                      sizeof host, nullptr, 0, 2);
    if (result != 0) ThrowKitFailure(result, KELVRNIPSTACKP_LOCATION(qvError));
    AddInterfaceAddress(name, host, 16, true);
}

void IgnoreAutoIpEvent() {}

}  // namespace nKELVRNIPSTACK_23_8
