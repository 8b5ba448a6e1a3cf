// The kit's network devices: the list, lookups, the device records kept in
// step with lwIP, and the callbacks t_clock delivers.
#include "simulation/fusionkit/KitDevices.h"

#include <cstring>

extern "C" {
#include "lwip/autoip.h"
#include "lwip/err.h"
#include "netif/ethernet.h"
#include "lwip/ip_addr.h"
}

namespace fusionkit {
namespace {

// Devices live as long as the process: lwIP's interface list and timers
// keep pointing at them. Made on first use.
std::list<std::unique_ptr<KitDevice>>& DeviceList() {
  static auto* devices = new std::list<std::unique_ptr<KitDevice>>;
  return *devices;
}

// Each entry pairs a device name with a call. The name is there so that DropCallbacks can withdraw
// one device's calls; the order of queueing is the order of delivery.
std::deque<std::pair<std::string, std::function<void()>>>& CallbackQueue() {
  static auto* callbacks = new std::deque<std::pair<std::string, std::function<void()>>>;
  return *callbacks;
}

uint8_t PrefixOfMask(const ip4_addr_t& mask) {
  const uint32_t bits = lwip_ntohl(ip4_addr_get_u32(&mask));
  uint8_t n = 0;
  while (n < 32 && (bits & (0x80000000u >> n)) != 0) ++n;
  return n;
}

// Auto-IPv4 bound or lost an address: the user hears of it from t_clock.
void NoteAutoIpChange(KitDevice& device) {
  const struct autoip* autoip = netif_autoip_data(&device.netif);
  const ip4_addr_t address = *netif_ip4_addr(&device.netif);
  const std::string name = device.record.ndp_name;
  // Only the address that auto-IPv4 itself chose counts as bound; one set by fnsIfAddAddress
  // differs from llipaddr and is not reported here.
  if (autoip != nullptr && !ip4_addr_isany_val(address) && ip4_addr_cmp(&address, &autoip->llipaddr)) {
    device.autoipBound = true;
    if (fns_autoip_address_fn report = device.autoipAddress) {
      const uint32_t value = ip4_addr_get_u32(&address);
      // Name and address are captured by value, so the queued call needs nothing from the device
      // when it runs.
      QueueCallback(name, [report, name, value] { report(name.c_str(), value); });
    }
  } else if (ip4_addr_isany_val(address) && device.autoipBound) {
    // Cleared whether or not a callback is set, so one loss is reported at most once until an
    // address is bound again.
    device.autoipBound = false;
    if (fns_autoip_event_fn lost = device.autoipLost) {
      QueueCallback(name, [lost] { lost(); });
    }
  }
}

// lwIP calls this for every interface, also for ones that are not in the kit's list; those are
// skipped. A device still inside RegisterDevice is not in the list yet either, which is why
// RegisterDevice syncs the record itself.
void OnNetifChange(struct netif* netif, netif_nsc_reason_t reason, const netif_ext_callback_args_t*) {
  KitDevice* device = FindDevice(netif);
  if (device == nullptr) return;
  // The reason is a bit mask that can name several changes at once, so it is tested with & and not
  // compared.
  if ((reason & LWIP_NSC_IPV4_ADDRESS_CHANGED) != 0 && device->autoipStarted) {
    NoteAutoIpChange(*device);
  }
  SyncRecord(*device);
}

NETIF_DECLARE_EXT_CALLBACK(gNetifCallback)

}  // namespace

const std::list<std::unique_ptr<KitDevice>>& Devices() { return DeviceList(); }

// Stored names end in a zero within FNS_IFNAMSIZ characters, so a longer name matches nothing, not
// even a device that shares its first characters.
KitDevice* FindDevice(const char* name) {
  if (name == nullptr) return nullptr;
  for (const auto& device : DeviceList()) {
    if (std::strncmp(device->record.ndp_name, name, FNS_IFNAMSIZ) == 0) return device.get();
  }
  return nullptr;
}

// Matches by address, not by content: the record is embedded in its KitDevice, so a copy of a
// record finds nothing.
KitDevice* FindDevice(const fns_netdev* record) {
  for (const auto& device : DeviceList()) {
    if (&device->record == record) return device.get();
  }
  return nullptr;
}

KitDevice* FindDevice(const struct netif* netif) {
  for (const auto& device : DeviceList()) {
    if (&device->netif == netif) return device.get();
  }
  return nullptr;
}

// Takes ownership at once: on an error return the device is destroyed with the parameter, so
// whatever already points at it must be undone first. It joins the list last, when nothing can
// fail on the lwIP side any more.
int RegisterDevice(std::unique_ptr<KitDevice> device, const char* name, netif_init_fn init) {
  static bool callbackAdded = false;
  if (!callbackAdded) {
    // gNetifCallback is a single node in lwIP's callback list and may be linked in only once,
    // hence the static flag.
    netif_add_ext_callback(&gNetifCallback, OnNetifChange);
    callbackAdded = true;
  }
  if (FindDevice(name) != nullptr) return FNS_ENOMEM;  // the name is taken
  // The reference stays valid after the std::move below, since only the pointer moves and not the
  // device.
  KitDevice& d = *device;
  std::strncpy(d.record.ndp_name, name, FNS_IFNAMSIZ - 1);
  if (netif_add(&d.netif, IP4_ADDR_ANY4, IP4_ADDR_ANY4, IP4_ADDR_ANY4, &d, init, ethernet_input) == nullptr) {
    return FNS_ENOMEM;
  }
  if (const int error = AddInterface(name, &d.netif, nullptr); error != 0) {
    // lwIP already holds a pointer to d.netif; returning without this would leave it pointing at
    // freed memory.
    netif_remove(&d.netif);
    return error;
  }
  DeviceList().push_back(std::move(device));
  SyncRecord(d);
  return 0;
}

// Rebuilds the record from the interface's current state, so it can be called at any time and as
// often as wanted. Addresses are packed from entry 0, the IPv4 one first, and the entries after
// the last stay zero.
void SyncRecord(KitDevice& d) {
  fns_netdev& r = d.record;
  r.ndp_mtu = d.netif.mtu;
  std::memcpy(r.ndp_link_address, d.netif.hwaddr, sizeof(r.ndp_link_address));
  r.ndp_link_address_length = d.netif.hwaddr_len;
  // Two conditions: the interface is up, and its up event has been delivered (or no callback waits
  // for it). Until then the record reads down.
  r.ndp_state = d.reportedUp && d.upDelivered ? FNS_IF_STATE_UP : FNS_IF_STATE_DOWN;
  r.ndp_index = netif_get_index(&d.netif);
  std::memset(r.ndp_addresses, 0, sizeof(r.ndp_addresses));
  size_t n = 0;
  if (!ip4_addr_isany_val(*netif_ip4_addr(&d.netif))) {
    fns_ndp_address& entry = r.ndp_addresses[n++];
    Ip4ToKit(*netif_ip4_addr(&d.netif), entry);
    entry.na_flags = FNS_ADDR_IPV4;
    entry.na_prefix_length = PrefixOfMask(*netif_ip4_netmask(&d.netif));
  }
  for (int i = 0; i < LWIP_IPV6_NUM_ADDRESSES && n < FNS_NDP_ADDRESSES; ++i) {
    const u8_t state = netif_ip6_addr_state(&d.netif, i);
    // Tentative addresses pass this test and are listed with FNS_ADDR_TENTATIVE; only empty slots
    // are skipped.
    if (ip6_addr_isinvalid(state)) continue;
    const ip6_addr_t* address = netif_ip6_addr(&d.netif, i);
    fns_ndp_address& entry = r.ndp_addresses[n++];
    const uint32_t scope = ip6_addr_islinklocal(address) ? netif_get_index(&d.netif) : 0;
    Ip6ToKit(*address, scope, entry.na_address.in6);
    const Ipv6Slot& slot = d.ipv6Slots[i];
    // lwIP can put another address into a slot the kit once filled, so the slot counts only if the
    // address still matches. Otherwise the address is taken as autoconfigured with a 64-bit
    // prefix.
    const bool ours = slot.used && ip6_addr_cmp_zoneless(&slot.address, address);
    const unsigned origin = ours ? slot.flags : unsigned{FNS_ADDR_AUTOCONF};
    const unsigned tentative = ip6_addr_istentative(state) ? unsigned{FNS_ADDR_TENTATIVE} : 0u;
    entry.na_flags = static_cast<uint16_t>(FNS_ADDR_IPV6 | origin | tentative);
    entry.na_prefix_length = ours ? slot.prefixLength : 64;
  }
  const struct autoip* autoip = netif_autoip_data(&d.netif);
  r.ndp_autoip = d.autoipStarted ? const_cast<struct autoip*>(autoip) : nullptr;
  r.ndp_autoip_state = (d.autoipStarted && autoip != nullptr) ? int32_t{autoip->state} : int32_t{FNS_AUTOIP_OFF};
}

// Acts on changes only: a call that finds the same state queues no event. Up needs all three:
// brought up by the user, lwIP's interface up, and link up.
void UpdateUpState(KitDevice& d) {
  const bool up = d.adminUp && netif_is_up(&d.netif) && netif_is_link_up(&d.netif);
  if (up != d.reportedUp) {
    d.reportedUp = up;
    // With no callback there is nothing to wait for and up counts as delivered at once. With one,
    // this stays false until the queued call has run; going down clears it as well.
    d.upDelivered = up && d.events == nullptr;
    if (fns_if_event_fn events = d.events) {
      const std::string name = d.record.ndp_name;
      const int event = up ? FNS_IF_EVENT_UP : FNS_IF_EVENT_DOWN;
      QueueCallback(name, [events, name, event] {
        events(name.c_str(), event);
        // Delivered under the global lock (t_clock): the device is still
        // there unless the callback removed it.
        KitDevice* device = FindDevice(name.c_str());
        // The interface may have gone down between queueing and delivery; reportedUp is then false
        // and the record must stay down.
        if (device != nullptr && event == FNS_IF_EVENT_UP && device->reportedUp) {
          device->upDelivered = true;
          SyncRecord(*device);
        }
      });
    }
  }
  SyncRecord(d);
}

void QueueCallback(const std::string& name, std::function<void()> call) {
  CallbackQueue().emplace_back(name, std::move(call));
}

void DropCallbacks(const std::string& name) {
  for (auto it = CallbackQueue().begin(); it != CallbackQueue().end();) {
    // Erasing from a deque invalidates the other iterators, so the loop goes on from the one erase
    // returns.
    it = it->first == name ? CallbackQueue().erase(it) : it + 1;
  }
}

void DeliverCallbacks() {
  while (!CallbackQueue().empty()) {
    // The entry is moved out and popped before the call, so the callback may itself queue or drop
    // entries. Calls it queues run in this same loop.
    std::function<void()> call = std::move(CallbackQueue().front().second);
    CallbackQueue().pop_front();
    call();  // an exception leaves the rest for the next tick
  }
}

void RefreshRecords() {
  for (const auto& device : DeviceList()) SyncRecord(*device);
}

int KitErrorFromLwip(err_t error) {
  switch (error) {
    case ERR_OK: return 0;
    case ERR_MEM: return FNS_ENOMEM;
    case ERR_BUF: return FNS_ENOBUFS;
    case ERR_RTE: return FNS_EHOSTUNREACH;
    case ERR_USE: return FNS_EADDRINUSE;
    case ERR_ALREADY: return FNS_EALREADY;
    case ERR_IF: return FNS_ENETDOWN;
    case ERR_VAL:
    case ERR_ARG: return FNS_EINVAL;
    // Results without a kit number of their own become 5, "input/output error" in fclStrerror.
    default: return 5;
  }
}

bool KitToIp4(const struct sockaddr* address, int length, ip4_addr_t& out) {
  // The size is cast to int so that a negative length fails here instead of turning into a huge
  // unsigned value.
  if (address == nullptr || length < static_cast<int>(sizeof(sockaddr_in))) return false;
  uint16_t family;
  std::memcpy(&family, address, sizeof(family));
  if (family != FNS_AF_INET) return false;
  sockaddr_in in;
  std::memcpy(&in, address, sizeof(in));
  // Both sides hold the address in network byte order, so it is copied without a swap.
  ip4_addr_set_u32(&out, in.sin_addr.s_addr);
  return true;
}

bool KitToIp6(const struct sockaddr* address, int length, ip6_addr_t& out, uint32_t& scope) {
  if (address == nullptr || length < static_cast<int>(sizeof(sockaddr_in6))) return false;
  uint16_t family;
  std::memcpy(&family, address, sizeof(family));
  if (family != FNS_AF_INET6) return false;
  sockaddr_in6 in;
  std::memcpy(&in, address, sizeof(in));
  // Clearing the whole struct also clears lwIP's zone, if it has one. The scope goes back
  // separately and the caller decides on the zone.
  std::memset(&out, 0, sizeof(out));
  std::memcpy(out.addr, &in.sin6_addr, sizeof(out.addr));
  scope = in.sin6_scope_id;
  return true;
}

void Ip4ToKit(const ip4_addr_t& address, fns_ndp_address& out) {
  sockaddr_in& in = out.na_address.in4;
  std::memset(&in, 0, sizeof(in));
  in.sin_family = FNS_AF_INET;
  in.sin_addr.s_addr = ip4_addr_get_u32(&address);
}

void Ip6ToKit(const ip6_addr_t& address, uint32_t scope, struct sockaddr_in6& out) {
  std::memset(&out, 0, sizeof(out));
  out.sin6_family = FNS_AF_INET6;
  std::memcpy(&out.sin6_addr, address.addr, sizeof(out.sin6_addr));
  out.sin6_scope_id = scope;
}

}  // namespace fusionkit
