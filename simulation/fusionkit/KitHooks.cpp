// lwIP's 802.1Q hooks: received frames reach lwIP without their tag (the
// device's input takes it off and picks the VLAN); a VLAN's frames go out
// tagged with its id and priority.
#include "simulation/fusionkit/KitDevices.h"

extern "C" {
#include "lwip/prot/ethernet.h"
}

extern "C" {

int fusionkit_vlan_check(struct netif* netif, const struct eth_hdr* ethhdr, const struct eth_vlan_hdr* vlanhdr) {
  (void)netif;
  (void)ethhdr;
  (void)vlanhdr;
  return 0;  // a frame still tagged has no taker
}

int fusionkit_vlan_set(struct netif* netif, struct pbuf* p, const struct eth_addr* src, const struct eth_addr* dst,
                       unsigned short eth_type) {
  (void)p;
  (void)src;
  (void)dst;
  (void)eth_type;
  const fusionkit::KitDevice* device = fusionkit::FindDevice(netif);
  if (device == nullptr || !device->tagged) return -1;  // send untagged
  return device->vlanPriority << 13 | device->vlanId;
}

}  // extern "C"
