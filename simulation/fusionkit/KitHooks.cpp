// lwIP's 802.1Q hooks: frames carry no tag unless a VLAN device asks for one.
#include "simulation/fusionkit/KitInternal.h"

extern "C" {
#include "lwip/netif.h"
#include "lwip/prot/ethernet.h"
}

extern "C" {

int fusionkit_vlan_check(struct netif* netif, const struct eth_hdr* ethhdr, const struct eth_vlan_hdr* vlanhdr) {
  (void)netif;
  (void)ethhdr;
  (void)vlanhdr;
  return 0;  // tagged frames have no taker yet
}

int fusionkit_vlan_set(struct netif* netif, struct pbuf* p, const struct eth_addr* src, const struct eth_addr* dst,
                       unsigned short eth_type) {
  (void)netif;
  (void)p;
  (void)src;
  (void)dst;
  (void)eth_type;
  return -1;  // send untagged
}

}  // extern "C"
