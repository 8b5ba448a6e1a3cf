// Permanent ARP entries (kept by the kit and entered again whenever lwIP's
// table lost them with the link), connections to a neighbour that does not
// answer (ARP or neighbour discovery gave up), and auto-IPv4 over lwIP's
// AutoIP.
#include "simulation/fusionkit/KitDevices.h"

#include <cstring>

extern "C" {
#include "lwip/autoip.h"
#include "lwip/etharp.h"
#include "lwip/priv/api_msg.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcp.h"
}

namespace fusionkit {
namespace {

// The error callback of the connection being given up (under the core lock).
tcp_err_fn gGivenUp = nullptr;

// The socket's connection ends through its own error path, as aborted; its
// connect (blocking or not) then reads unreachable. The kit's TCP
// connections all belong to sockets (netconns).
void ReportUnreachable(void* arg, err_t) {
  auto* conn = static_cast<struct netconn*>(arg);
  struct api_msg* waiting = conn != nullptr && conn->state == NETCONN_CONNECT ? conn->current_msg : nullptr;
  if (gGivenUp != nullptr) gGivenUp(arg, ERR_ABRT);
  if (conn == nullptr) return;
  conn->pending_err = ERR_RTE;
  if (waiting != nullptr) waiting->err = ERR_RTE;
}

// A connection being made to `address`, or null.
struct tcp_pcb* ConnectingTo(const ip_addr_t& address) {
  for (struct tcp_pcb* pcb = tcp_active_pcbs; pcb != nullptr; pcb = pcb->next) {
    if (pcb->state == SYN_SENT && ip_addr_cmp_zoneless(&pcb->remote_ip, &address)) return pcb;
  }
  return nullptr;
}

// The neighbour at `address` did not answer: a connection being made to it
// fails as unreachable at once (as on Linux), instead of after its SYN
// retries.
void FailConnectionsTo(const ip_addr_t& address) {
  while (struct tcp_pcb* pcb = ConnectingTo(address)) {
    gGivenUp = pcb->errf;
    pcb->errf = ReportUnreachable;
    tcp_abandon(pcb, 0);
    gGivenUp = nullptr;
  }
}

}  // namespace

int AddStaticArpEntry(KitDevice& device, const PermanentArp& entry) {
  // lwIP files a static entry under the interface that routes the address.
  ForcedIp4Route route(&device.netif);
  struct eth_addr hardware = entry.hardware;
  return KitErrorFromLwip(etharp_add_static_entry(&entry.address, &hardware));
}

}  // namespace fusionkit

using namespace fusionkit;

extern "C" {

void fusionkit_arp_failed(struct netif* netif, const struct ip4_addr* address) {
  (void)netif;
  ip_addr_t given;
  ip_addr_copy_from_ip4(given, *address);
  FailConnectionsTo(given);
}

void fusionkit_nd6_failed(struct netif* netif, const struct ip6_addr* address) {
  (void)netif;
  ip_addr_t given;
  ip_addr_copy_from_ip6(given, *address);
  FailConnectionsTo(given);
}

int fnsArpCacheAddPermanent(const char* name, const void* hardwareAddress, int family, const void* address,
                            int addressLength) {
  if (hardwareAddress == nullptr || address == nullptr || family != FNS_AF_INET ||
      addressLength != static_cast<int>(sizeof(uint32_t))) {
    return FNS_EINVAL;
  }
  PermanentArp entry;
  uint32_t value;
  std::memcpy(&value, address, sizeof(value));
  ip4_addr_set_u32(&entry.address, value);
  std::memcpy(entry.hardware.addr, hardwareAddress, ETH_HWADDR_LEN);
  if (ip4_addr_isany_val(entry.address) || ip4_addr_ismulticast(&entry.address) ||
      ip4_addr_cmp(&entry.address, IP4_ADDR_BROADCAST)) {
    return FNS_EINVAL;
  }
  KitLockGuard lock;
  KitDevice* device = FindDevice(name);
  if (device == nullptr) return 6;
  if (const int error = AddStaticArpEntry(*device, entry); error != 0) return error;
  for (PermanentArp& kept : device->permanentArp) {
    if (ip4_addr_cmp(&kept.address, &entry.address)) {
      kept = entry;
      return 0;
    }
  }
  device->permanentArp.push_back(entry);
  return 0;
}

int fnsAutoIpv4Conf(const char* name, int flags, fns_autoip_address_fn address, fns_autoip_event_fn lost) {
  (void)flags;
  KitLockGuard lock;
  KitDevice* device = FindDevice(name);
  if (device == nullptr) return 6;
  if (address == nullptr) return FNS_EINVAL;
  if (device->autoipStarted) return FNS_EALREADY;
  if (!netif_is_up(&device->netif)) return FNS_ENETDOWN;
  device->autoipAddress = address;
  device->autoipLost = lost;
  device->autoipStarted = true;
  if (const err_t error = autoip_start(&device->netif); error != ERR_OK) {
    device->autoipStarted = false;
    device->autoipAddress = nullptr;
    device->autoipLost = nullptr;
    return KitErrorFromLwip(error);
  }
  SyncRecord(*device);
  return 0;
}

}  // extern "C"
