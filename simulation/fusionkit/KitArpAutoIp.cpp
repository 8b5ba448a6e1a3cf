// Permanent ARP entries (kept by the kit and entered again whenever lwIP's
// table lost them with the link) and auto-IPv4 over lwIP's AutoIP.
#include "simulation/fusionkit/KitDevices.h"

#include <cstring>

extern "C" {
#include "lwip/autoip.h"
#include "lwip/etharp.h"
}

namespace fusionkit {

int AddStaticArpEntry(KitDevice& device, const PermanentArp& entry) {
  // lwIP files a static entry under the interface that routes the address.
  ForcedIp4Route route(&device.netif);
  struct eth_addr hardware = entry.hardware;
  return KitErrorFromLwip(etharp_add_static_entry(&entry.address, &hardware));
}

}  // namespace fusionkit

using namespace fusionkit;

extern "C" {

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
