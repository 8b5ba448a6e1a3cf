// Addresses of kit interfaces, netmasks and source-address selection. lwIP
// holds one IPv4 address per interface: a second one is refused (12).
#include "simulation/fusionkit/KitDevices.h"

#include <cstring>

extern "C" {
#include "lwip/ip4.h"
#include "lwip/ip6.h"
#include "lwip/ip6_addr.h"
}

namespace fusionkit {
namespace {

// The result 0 marks an unsupported family; both mask functions use it as their family check.
int AddressBytes(int family) {
  switch (family) {
    case FNS_AF_INET: return 4;
    case FNS_AF_INET6: return 16;
    default: return 0;
  }
}

ip4_addr_t Ip4Mask(int prefixLength) {
  ip4_addr_t mask;
  const uint32_t bits = prefixLength == 0 ? 0 : 0xFFFFFFFFu << (32 - prefixLength);
  ip4_addr_set_u32(&mask, lwip_htonl(bits));
  return mask;
}

int AddIpv4(KitDevice& device, const ip4_addr_t& address, int prefixLength) {
  if (prefixLength > 32 || ip4_addr_isany_val(address) || ip4_addr_ismulticast(&address)) return FNS_EINVAL;
  const ip4_addr_t current = *netif_ip4_addr(&device.netif);
  // Adding the current address again is allowed and sets its mask anew; only a different one is
  // refused.
  if (!ip4_addr_isany_val(current) && !ip4_addr_cmp(&current, &address)) return FNS_ENOMEM;
  const ip4_addr_t mask = Ip4Mask(prefixLength);
  // The gateway is handed back as it is, because netif_set_addr sets all three values.
  netif_set_addr(&device.netif, &address, &mask, netif_ip4_gw(&device.netif));
  return 0;
}

int AddIpv6(KitDevice& device, const ip6_addr_t& address, int prefixLength, bool detectDuplicates) {
  if (!DualMode()) return FNS_EPFNOSUPPORT;
  if (prefixLength > 128 || ip6_addr_isany(&address) || ip6_addr_ismulticast(&address)) return FNS_EINVAL;
  ip6_addr_t zoned = address;
  // A link-local address is compared together with its zone, so without this step the match below
  // could miss one that is already there.
  ip6_addr_assign_zone(&zoned, IP6_UNICAST, &device.netif);
  if (netif_get_ip6_addr_match(&device.netif, &zoned) >= 0) return FNS_EADDRINUSE;
  s8_t index = -1;
  if (netif_add_ip6_address(&device.netif, &zoned, &index) != ERR_OK || index < 0) return FNS_ENOMEM;
  // The slot has the same index as lwIP's own, which is how SyncRecord pairs them. It is filled
  // after lwIP has the address, so the caller has to sync the record again afterwards.
  Ipv6Slot& slot = device.ipv6Slots[index];
  slot.address = zoned;
  slot.prefixLength = static_cast<uint8_t>(prefixLength);
  slot.flags = 0;
  slot.used = true;
  // lwIP starts a new address as tentative and probes for duplicates; setting it to preferred
  // makes it usable at once.
  if (!detectDuplicates) netif_ip6_addr_set_state(&device.netif, index, IP6_ADDR_PREFERRED);
  return 0;
}

}  // namespace
}  // namespace fusionkit

using namespace fusionkit;

extern "C" {

int fnsIfAddAddress(const char* name, const struct sockaddr* address, int length, int prefixLength, int options,
                    int reserved) {
  (void)reserved;
  // Only the lower bound is checked here; the upper one depends on the family and is left to
  // AddIpv4 and AddIpv6.
  if (prefixLength < 0) return FNS_EINVAL;
  KitLockGuard lock;
  KitDevice* device = FindDevice(name);
  if (device == nullptr) return 6;
  ip4_addr_t v4;
  ip6_addr_t v6;
  uint32_t scope = 0;
  // Stays in place when the address is null, too short or of another family, as neither conversion
  // below then succeeds.
  int result = FNS_EINVAL;
  if (KitToIp4(address, length, v4)) {
    result = AddIpv4(*device, v4, prefixLength);
  } else if (KitToIp6(address, length, v6, scope)) {
    result = AddIpv6(*device, v6, prefixLength, (options & FNS_IF_ADDR_NO_DAD) == 0);
  }
  SyncRecord(*device);
  return result;
}

int fnsIfRemoveAddress(const char* name, const struct sockaddr* address, int length, int prefixLength,
                       int reserved) {
  (void)prefixLength;
  (void)reserved;
  KitLockGuard lock;
  KitDevice* device = FindDevice(name);
  if (device == nullptr) return 6;
  ip4_addr_t v4;
  ip6_addr_t v6;
  uint32_t scope = 0;
  int result = FNS_EADDRNOTAVAIL;
  if (KitToIp4(address, length, v4)) {
    if (!ip4_addr_isany_val(v4) && ip4_addr_cmp(netif_ip4_addr(&device->netif), &v4)) {
      netif_set_addr(&device->netif, IP4_ADDR_ANY4, IP4_ADDR_ANY4, netif_ip4_gw(&device->netif));
      result = 0;
    }
  } else if (KitToIp6(address, length, v6, scope)) {
    ip6_addr_assign_zone(&v6, IP6_UNICAST, &device->netif);
    const s8_t index = netif_get_ip6_addr_match(&device->netif, &v6);
    if (index >= 0) {
      netif_ip6_addr_set_state(&device->netif, index, IP6_ADDR_INVALID);
      // Forgets the prefix and flags, so that an address lwIP later puts in this slot is not
      // described by them.
      device->ipv6Slots[index] = Ipv6Slot{};
      result = 0;
    }
  } else {
    // A malformed address is told apart from a valid one the interface does not have, which gives
    // FNS_EADDRNOTAVAIL.
    result = FNS_EINVAL;
  }
  SyncRecord(*device);
  return result;
}

void fnsIpMaskFromPrefixLen(int family, void* mask, int size, int prefixLength, int* err) {
  err = ErrorSlot(err);
  const int bytes = AddressBytes(family);
  if (bytes == 0 || mask == nullptr || size < bytes || prefixLength < 0 || prefixLength > bytes * 8) {
    *err = FNS_EINVAL;
    return;
  }
  uint8_t* out = static_cast<uint8_t*>(mask);
  for (int i = 0; i < bytes; ++i) {
    // The one bits left for this byte and those after it. A prefix of 20 gives 20, 12, 4 and -4,
    // so the bytes are FF, FF, F0 and 00.
    const int ones = prefixLength - i * 8;
    out[i] = ones >= 8 ? 0xFF : ones <= 0 ? 0 : static_cast<uint8_t>(0xFF << (8 - ones));
  }
  *err = 0;
}

// Failure returns -1, since 0 is a valid prefix length (an all-zero mask).
int fnsIpMaskToPrefixLen(int family, const void* mask, int* err) {
  err = ErrorSlot(err);
  const int bytes = AddressBytes(family);
  if (bytes == 0 || mask == nullptr) {
    *err = FNS_EINVAL;
    return -1;
  }
  const uint8_t* in = static_cast<const uint8_t*>(mask);
  int prefix = 0;
  bool ended = false;
  for (int bit = 0; bit < bytes * 8; ++bit) {
    const bool one = (in[bit / 8] & (0x80 >> (bit % 8))) != 0;
    if (one && ended) {
      *err = FNS_EINVAL;  // not a contiguous mask
      return -1;
    }
    if (one) ++prefix;
    ended = ended || !one;
  }
  *err = 0;
  return prefix;
}

// Only the family tells how much of peer is read, so it must point at a full sockaddr_in or
// sockaddr_in6. length is the room in source on entry and the size written on success.
int fnsDnsRslvSelectSource(const struct sockaddr* peer, struct sockaddr* source, int* length) {
  if (peer == nullptr || source == nullptr || length == nullptr) return FNS_EINVAL;
  KitLockGuard lock;
  ip4_addr_t v4;
  ip6_addr_t v6;
  uint32_t scope = 0;
  if (KitToIp4(peer, static_cast<int>(sizeof(sockaddr_in)), v4)) {
    if (*length < static_cast<int>(sizeof(sockaddr_in))) return FNS_EINVAL;
    struct netif* netif = ip4_route(&v4);
    // A route alone is not enough: an interface that has no IPv4 address yet cannot supply a
    // source.
    if (netif == nullptr || ip4_addr_isany_val(*netif_ip4_addr(netif))) return FNS_ENETUNREACH;
    fns_ndp_address out{};
    Ip4ToKit(*netif_ip4_addr(netif), out);
    std::memcpy(source, &out.na_address.in4, sizeof(sockaddr_in));
    *length = sizeof(sockaddr_in);
    return 0;
  }
  if (KitToIp6(peer, static_cast<int>(sizeof(sockaddr_in6)), v6, scope)) {
    if (*length < static_cast<int>(sizeof(sockaddr_in6))) return FNS_EINVAL;
    // The scope id serves as lwIP's zone, matching the interface index that SyncRecord and the
    // result below put into scope ids. Without one, the choice of interface is left to ip6_route.
    if (ip6_addr_has_scope(&v6, IP6_UNKNOWN) && scope != 0) ip6_addr_set_zone(&v6, static_cast<u8_t>(scope));
    struct netif* netif = ip6_route(IP6_ADDR_ANY6, &v6);
    const ip_addr_t* chosen = netif != nullptr ? ip6_select_source_address(netif, &v6) : nullptr;
    if (chosen == nullptr) return FNS_ENETUNREACH;
    const ip6_addr_t* address = ip_2_ip6(chosen);
    sockaddr_in6 out;
    Ip6ToKit(*address, ip6_addr_islinklocal(address) ? netif_get_index(netif) : 0, out);
    std::memcpy(source, &out, sizeof(out));
    *length = sizeof(sockaddr_in6);
    return 0;
  }
  return FNS_EINVAL;
}

}  // extern "C"
