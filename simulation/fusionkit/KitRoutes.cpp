// The kit's routing table: static routes (kind 4) per interface with a
// metric, served to lwIP through its routing hooks; an IPv4 default route
// also sets the interface's gateway. The table lists each up interface's
// IPv4 subnet as a route of kind 1 as well.
#include "simulation/fusionkit/KitDevices.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {
#include "lwip/ip6_addr.h"
#include "lwip/nd6.h"
#include "lwip/priv/nd6_priv.h"
}

namespace fusionkit {
namespace {

constexpr size_t kMaxRoutes = 64;

struct Route {
  KitDevice* device = nullptr;
  bool ipv6 = false;
  ip4_addr_t destination4{}, gateway4{};
  ip6_addr_t destination6{}, gateway6{};
  int prefixLength = 0;
  int metric = 0;
};

// Read by lwIP's hooks until the process ends. Made on first use.
std::list<Route>& Routes() {
  static auto* routes = new std::list<Route>;
  return *routes;
}
struct netif* gForcedRoute = nullptr;

bool Usable(const KitDevice& device) { return netif_is_up(&device.netif) && netif_is_link_up(&device.netif); }

bool Matches4(const Route& route, const ip4_addr_t& destination) {
  const uint32_t mask = route.prefixLength == 0 ? 0 : lwip_htonl(0xFFFFFFFFu << (32 - route.prefixLength));
  return (ip4_addr_get_u32(&destination) & mask) == (ip4_addr_get_u32(&route.destination4) & mask);
}

bool Matches6(const Route& route, const ip6_addr_t& destination) {
  for (int bit = 0; bit < route.prefixLength; ++bit) {
    const uint32_t word = bit / 32;
    const uint32_t flag = 0x80000000u >> (bit % 32);
    if ((lwip_ntohl(destination.addr[word]) & flag) != (lwip_ntohl(route.destination6.addr[word]) & flag)) {
      return false;
    }
  }
  return true;
}

// The route for a destination: the longest prefix, then the lowest metric.
template <typename Match>
const Route* BestRoute(bool ipv6, const struct netif* onlyOn, Match matches) {
  const Route* best = nullptr;
  for (const Route& route : Routes()) {
    if (route.ipv6 != ipv6 || !Usable(*route.device) || !matches(route)) continue;
    if (onlyOn != nullptr && &route.device->netif != onlyOn) continue;
    if (best == nullptr || route.prefixLength > best->prefixLength ||
        (route.prefixLength == best->prefixLength && route.metric < best->metric)) {
      best = &route;
    }
  }
  return best;
}

// lwIP's gateway of a device: its IPv4 default route of the lowest metric.
// IPv6 next hops lwIP remembers per destination are forgotten.
void ApplyRoutes(KitDevice& device) {
  if (DualMode()) nd6_clear_destination_cache();
  const Route* best = nullptr;
  for (const Route& route : Routes()) {
    if (route.device == &device && !route.ipv6 && route.prefixLength == 0 &&
        (best == nullptr || route.metric < best->metric)) {
      best = &route;
    }
  }
  netif_set_gw(&device.netif, best != nullptr ? &best->gateway4 : IP4_ADDR_ANY4);
}

// A route from the caller's addresses; false when they do not make one.
bool MakeRoute(KitDevice& device, const struct sockaddr* destination, int destinationLength, int prefixLength,
               const struct sockaddr* gateway, int gatewayLength, Route& route) {
  route.device = &device;
  route.prefixLength = prefixLength;
  uint32_t scope = 0;
  if (KitToIp4(destination, destinationLength, route.destination4)) {
    route.ipv6 = false;
    return prefixLength >= 0 && prefixLength <= 32 && KitToIp4(gateway, gatewayLength, route.gateway4) &&
           !ip4_addr_isany_val(route.gateway4);
  }
  if (KitToIp6(destination, destinationLength, route.destination6, scope)) {
    route.ipv6 = true;
    if (prefixLength < 0 || prefixLength > 128 || !KitToIp6(gateway, gatewayLength, route.gateway6, scope) ||
        ip6_addr_isany(&route.gateway6)) {
      return false;
    }
    ip6_addr_assign_zone(&route.gateway6, IP6_UNICAST, &device.netif);
    return true;
  }
  return false;
}

bool SameRoute(const Route& a, const Route& b) {
  if (a.device != b.device || a.ipv6 != b.ipv6 || a.prefixLength != b.prefixLength) return false;
  if (a.ipv6) {
    return Matches6(a, b.destination6) && ip6_addr_cmp_zoneless(&a.gateway6, &b.gateway6);
  }
  return Matches4(a, b.destination4) && ip4_addr_cmp(&a.gateway4, &b.gateway4);
}

void FillEntry(const Route& route, fns_route_entry& entry) {
  entry = fns_route_entry{};
  if (route.ipv6) {
    Ip6ToKit(route.destination6, 0, entry.rt_destination.in6);
    const uint32_t scope = ip6_addr_islinklocal(&route.gateway6) ? netif_get_index(&route.device->netif) : 0;
    Ip6ToKit(route.gateway6, scope, entry.rt_gateway.in6);
    entry.rt_destination_length = entry.rt_gateway_length = sizeof(sockaddr_in6);
  } else {
    fns_ndp_address converted{};
    Ip4ToKit(route.destination4, converted);
    entry.rt_destination.in4 = converted.na_address.in4;
    Ip4ToKit(route.gateway4, converted);
    entry.rt_gateway.in4 = converted.na_address.in4;
    entry.rt_destination_length = entry.rt_gateway_length = sizeof(sockaddr_in);
  }
  entry.rt_prefix_length = route.prefixLength;
  entry.rt_kind = FNS_ROUTE_STATIC;
  entry.rt_metric = route.metric;
}

// The IPv4 subnet of an up interface, as a route of kind 1.
bool SubnetEntry(const KitDevice& device, fns_route_entry& entry) {
  const ip4_addr_t* address = netif_ip4_addr(&device.netif);
  if (!Usable(device) || ip4_addr_isany_val(*address)) return false;
  entry = fns_route_entry{};
  ip4_addr_t network;
  ip4_addr_get_network(&network, address, netif_ip4_netmask(&device.netif));
  fns_ndp_address converted{};
  Ip4ToKit(network, converted);
  entry.rt_destination.in4 = converted.na_address.in4;
  entry.rt_destination_length = sizeof(sockaddr_in);
  entry.rt_prefix_length = device.record.ndp_addresses[0].na_prefix_length;
  entry.rt_kind = FNS_ROUTE_INTERFACE;
  return true;
}

}  // namespace

ForcedIp4Route::ForcedIp4Route(struct netif* netif) { gForcedRoute = netif; }

ForcedIp4Route::~ForcedIp4Route() { gForcedRoute = nullptr; }

}  // namespace fusionkit

using namespace fusionkit;

extern "C" {

struct netif* fusionkit_ip4_route(const struct ip4_addr* destination) {
  if (gForcedRoute != nullptr) return gForcedRoute;
  const Route* route = BestRoute(false, nullptr, [&](const Route& r) { return Matches4(r, *destination); });
  return route != nullptr ? &route->device->netif : nullptr;
}

const struct ip4_addr* fusionkit_ip4_gateway(struct netif* netif, const struct ip4_addr* destination) {
  const Route* route = BestRoute(false, netif, [&](const Route& r) { return Matches4(r, *destination); });
  return route != nullptr && route->prefixLength > 0 ? &route->gateway4 : nullptr;
}

struct netif* fusionkit_ip6_route(const struct ip6_addr* source, const struct ip6_addr* destination) {
  (void)source;
  const Route* route = BestRoute(true, nullptr, [&](const Route& r) { return Matches6(r, *destination); });
  return route != nullptr ? &route->device->netif : nullptr;
}

const struct ip6_addr* fusionkit_ip6_gateway(struct netif* netif, const struct ip6_addr* destination) {
  const Route* route = BestRoute(true, netif, [&](const Route& r) { return Matches6(r, *destination); });
  return route != nullptr ? &route->gateway6 : nullptr;
}

int fnsIpInstallStaticRoute(const char* name, const struct sockaddr* destination, int destinationLength,
                            int prefixLength, const struct sockaddr* gateway, int gatewayLength, int metric,
                            int reserved1, int reserved2) {
  (void)reserved1;
  (void)reserved2;
  KitLockGuard lock;
  KitDevice* device = FindDevice(name);
  if (device == nullptr) return 6;
  Route route;
  if (metric < 0 ||
      !MakeRoute(*device, destination, destinationLength, prefixLength, gateway, gatewayLength, route)) {
    return FNS_EINVAL;
  }
  for (const Route& existing : Routes()) {
    if (SameRoute(existing, route)) return 17;  // exists
  }
  if (Routes().size() >= kMaxRoutes) return FNS_ENOSPC;
  route.metric = metric;
  Routes().push_back(route);
  ApplyRoutes(*device);
  return 0;
}

int fnsIpRemoveStaticRoute(const char* name, const struct sockaddr* destination, int destinationLength,
                           int prefixLength, const struct sockaddr* gateway, int gatewayLength, int reserved1,
                           int reserved2) {
  (void)reserved1;
  (void)reserved2;
  KitLockGuard lock;
  KitDevice* device = FindDevice(name);
  if (device == nullptr) return 6;
  Route route;
  if (!MakeRoute(*device, destination, destinationLength, prefixLength, gateway, gatewayLength, route)) {
    return FNS_EINVAL;
  }
  for (auto it = Routes().begin(); it != Routes().end(); ++it) {
    if (SameRoute(*it, route)) {
      Routes().erase(it);
      ApplyRoutes(*device);
      return 0;
    }
  }
  return FNS_EADDRNOTAVAIL;
}

int fnsIpGetRoutingTable(fns_route_table* table) {
  if (table == nullptr || table->rt_count < 0) return FNS_EINVAL;
  KitLockGuard lock;
  std::vector<fns_route_entry> entries;
  std::vector<const char*> names;
  for (const auto& device : Devices()) {
    fns_route_entry entry;
    if (SubnetEntry(*device, entry)) {
      entries.push_back(entry);
      names.push_back(device->record.ndp_name);
    }
  }
  for (const Route& route : Routes()) {
    fns_route_entry entry;
    FillEntry(route, entry);
    entries.push_back(entry);
    names.push_back(route.device->record.ndp_name);
  }
  if (table->rt_entries == nullptr) {
    table->rt_count = static_cast<int32_t>(entries.size());
    return 0;
  }
  const size_t count = std::min(entries.size(), static_cast<size_t>(table->rt_count));
  for (size_t i = 0; i < count; ++i) {
    table->rt_entries[i] = entries[i];
    table->rt_entries[i].rt_interface = strdup(names[i]);
    if (table->rt_entries[i].rt_interface == nullptr) {
      table->rt_count = static_cast<int32_t>(i);
      fnsIpFreeRoutingTable(table);
      return FNS_ENOMEM;
    }
  }
  table->rt_count = static_cast<int32_t>(count);
  return 0;
}

void fnsIpFreeRoutingTable(fns_route_table* table) {
  if (table == nullptr || table->rt_entries == nullptr) return;
  for (int32_t i = 0; i < table->rt_count; ++i) {
    std::free(table->rt_entries[i].rt_interface);
    table->rt_entries[i].rt_interface = nullptr;
  }
}

int fnsIfDeleteRouters(const char* name, int flags) {
  (void)flags;
  KitLockGuard lock;
  KitDevice* device = FindDevice(name);
  if (device == nullptr) return 6;
  Routes().remove_if([&](const Route& route) { return route.device == device && route.prefixLength == 0; });
  ApplyRoutes(*device);
  // Routers learned from router advertisements.
  for (int i = 0; i < LWIP_ND6_NUM_ROUTERS; ++i) {
    nd6_router_list_entry& router = default_router_list[i];
    if (router.neighbor_entry != nullptr && router.neighbor_entry->netif == &device->netif) {
      router = nd6_router_list_entry{};
    }
  }
  return 0;
}

}  // extern "C"
