#pragma once
// The kit's network devices over lwIP interfaces: what the device, interface,
// VLAN, address, route, ARP and auto-IPv4 sources share. Everything here is
// used under the global lock.
#include "simulation/fusionkit/KitInternal.h"

#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

extern "C" {
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/prot/ethernet.h"
}

namespace fusionkit {

// A packet handed to a transmit callback and not yet completed.
struct SentPacket {
  fns_packet packet{};
  std::vector<fns_packet_frag> frags;
  std::vector<std::vector<uint8_t>> copies;  // of parts that were the caller's data
  struct pbuf* frame = nullptr;  // referenced until completed
};

struct PermanentArp {
  ip4_addr_t address{};
  struct eth_addr hardware{};
};

// What the kit keeps of an IPv6 address slot it filled.
struct Ipv6Slot {
  ip6_addr_t address{};
  uint8_t prefixLength = 0;
  uint16_t flags = 0;  // FNS_ADDR_LINK_LOCAL or 0
  bool used = false;
};

struct KitDevice {
  fns_netdev record{};
  struct netif netif{};
  fns_netdev_desc descriptor{};  // callbacks; none for a VLAN on a parent
  KitDevice* parent = nullptr;   // a VLAN: the device that sends its frames
  bool tagged = false;           // frames carry vlanId and vlanPriority
  uint16_t vlanId = 0;
  uint8_t vlanPriority = 0;
  std::deque<std::unique_ptr<SentPacket>> sent;  // oldest first
  std::unordered_map<void*, struct pbuf*> buffers;  // receive buffers out
  bool adminUp = false;
  bool reportedUp = false;
  // The record reads up once the up event has reached the caller's callback
  // (which configures the addresses), not before.
  bool upDelivered = false;
  fns_if_event_fn events = nullptr;
  std::vector<PermanentArp> permanentArp;
  Ipv6Slot ipv6Slots[LWIP_IPV6_NUM_ADDRESSES];
  bool autoipStarted = false;
  bool autoipBound = false;
  fns_autoip_address_fn autoipAddress = nullptr;
  fns_autoip_event_fn autoipLost = nullptr;
};

// Sets up the lwIP interface of a device (netif_add's init function).
err_t InitKitNetif(struct netif* netif);

// Lookups: null when there is none.
KitDevice* FindDevice(const char* name);
KitDevice* FindDevice(const fns_netdev* record);
KitDevice* FindDevice(const struct netif* netif);
const std::list<std::unique_ptr<KitDevice>>& Devices();

// Registers a new device (and its lwIP interface, set up by `init`) under
// `name`; a kit error.
int RegisterDevice(std::unique_ptr<KitDevice> device, const char* name, netif_init_fn init);

// Brings the record (of one device, of all) in step with the lwIP interface.
void SyncRecord(KitDevice& device);
void RefreshRecords();

// Queues the up (5) or down (8) event when the interface's state changed.
void UpdateUpState(KitDevice& device);

// Callbacks into the kit's user, run by t_clock (under the global lock).
void QueueCallback(const std::string& name, std::function<void()> call);
void DropCallbacks(const std::string& name);
void DeliverCallbacks();

// A lwIP result as a kit error number.
int KitErrorFromLwip(err_t error);

// Enters a permanent ARP entry, or all of the device's again, into lwIP's
// table; a kit error.
int AddStaticArpEntry(KitDevice& device, const PermanentArp& entry);
int ApplyPermanentArp(KitDevice& device);

// While alive, IPv4 destinations that no interface or route claims go to
// `netif`.
class ForcedIp4Route {
 public:
  explicit ForcedIp4Route(struct netif* netif);
  ~ForcedIp4Route();
  ForcedIp4Route(const ForcedIp4Route&) = delete;
  ForcedIp4Route& operator=(const ForcedIp4Route&) = delete;
};

// Kit socket addresses <-> lwIP addresses; false for a bad address.
bool KitToIp4(const struct sockaddr* address, int length, ip4_addr_t& out);
bool KitToIp6(const struct sockaddr* address, int length, ip6_addr_t& out, uint32_t& scope);
void Ip4ToKit(const ip4_addr_t& address, fns_ndp_address& out);
void Ip6ToKit(const ip6_addr_t& address, uint32_t scope, struct sockaddr_in6& out);

// Whether the kit runs IPv6 too.
bool DualMode();

}  // namespace fusionkit
