/*
 * Builds one Ethernet device with a VLAN on top in the kit, keeps it for the life of the process,
 * and passes frames up through it. Device has to succeed before Deliver is called, since Deliver
 * uses the pointer unchecked. Reassembly state outlives a single Deliver, so an input ends with
 * ExpireFragments. Deliver and ExpireFragments take the kit lock themselves.
 */
#include "KitFuzzDevice.h"

#include <cstring>

#include "simulation/fusionkit/KitInternal.h"

extern "C" {
#include "lwip/ip4_frag.h"
#include "lwip/ip6_frag.h"
}

extern "C" const char kelsdbg_componentName[] = "kelvrntcpip";

namespace kitfuzz {
namespace {

int Transmit(fns_packet* packet) { return fnsNetDevTxComplete(packet->pkt_device); }

fns_netdev* MakeDevice() {
  if (fnsInitStackDualMode() != 0) return nullptr;
  fns_netdev_desc d{};
  std::strcpy(d.nd_name, "fuzz0");
  d.nd_link = FNS_NETDEV_LINK_ETHERNET;
  d.nd_type = FNS_NETDEV_TYPE_ETHERNET;
  d.nd_link_routine = en_scomm;
  d.nd_transmit = Transmit;
  int err = 0;
  fns_netdev* device = fnsNetDevCreate(&d, &err);
  if (device == nullptr) return nullptr;
  const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 1};
  fnsNetDevSetLinkAddress(device, mac, 6);
  fnsIfBringUp("fuzz0", 0, nullptr, nullptr);
  fnsNetDevIsUp(device);
  // The VLAN names fuzz0 as its parent, so fuzz0 has to be created first.
  fnsIfJoin802_1Q_VLAN("fuzz0.5", 5, 0, 0, "fuzz0");
  fnsIfBringUp("fuzz0.5", 0, nullptr, nullptr);
  sockaddr_in v4{};
  v4.sin_family = FNS_AF_INET;
  v4.sin_addr.s_addr = htonl(0x0A000001);  // 10.0.0.1
  fnsIfAddAddress("fuzz0", reinterpret_cast<sockaddr*>(&v4), sizeof(v4), 24, FNS_IF_ADDR_NO_DAD, 0);
  v4.sin_addr.s_addr = htonl(0x0A050001);  // 10.5.0.1
  fnsIfAddAddress("fuzz0.5", reinterpret_cast<sockaddr*>(&v4), sizeof(v4), 24, FNS_IF_ADDR_NO_DAD, 0);
  sockaddr_in6 v6{};
  v6.sin6_family = FNS_AF_INET6;
  v6.sin6_addr.s6_addr[0] = 0x20;
  v6.sin6_addr.s6_addr[1] = 0x01;
  v6.sin6_addr.s6_addr[15] = 1;
  fnsIfAddAddress("fuzz0", reinterpret_cast<sockaddr*>(&v6), sizeof(v6), 64, FNS_IF_ADDR_NO_DAD, 0);
  return device;
}

}  // namespace

fns_netdev* Device() {
  // Initialised once; a failed attempt is remembered as null and not retried.
  static fns_netdev* device = MakeDevice();
  return device;
}

void Deliver(fns_netdev* device, const uint8_t* frame, size_t size) {
  if (size > 1600) return;
  fusionkit::KitLockGuard lock;
  int err = 0;
  // Allocates the full 1600 bytes whatever the frame's size, which the check above keeps within
  // that.
  void* buffer = fnsNetDevAllocBuffer(device, 1600, &err);
  if (buffer == nullptr) return;
  std::memcpy(buffer, frame, size);
  // A nonzero result leaves the buffer with the caller, which then frees it; on 0 the kit has
  // taken it over.
  if (fnsNetDevUpcall(device, buffer, static_cast<int>(size)) != 0) fnsNetDevFreeBuffer(device, buffer);
}

void ExpireFragments() {
  fusionkit::KitLockGuard lock;
  // A datagram's timer counts down to 0 and the tick after frees it.
  for (int i = 0; i <= IP_REASS_MAXAGE; ++i) ip_reass_tmr();
  for (int i = 0; i <= IPV6_REASS_MAXAGE; ++i) ip6_reass_tmr();
}

}  // namespace kitfuzz
