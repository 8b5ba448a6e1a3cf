// Kit interfaces: bringing them up and down, and 802.1Q VLANs.
#include "simulation/fusionkit/KitDevices.h"

#include <cstring>
#include <new>

extern "C" {
#include "lwip/etharp.h"
#include "lwip/ip6_addr.h"
}

namespace fusionkit {
namespace {

// The smallest MTU that IPv4 allows a link to have.
constexpr int kMinMtu = 68;
// The largest value that fits lwIP's 16-bit mtu fields, so the casts in fnsIfBringUp lose nothing.
constexpr int kMaxMtu = 0xFFFF;
// 802.1Q reserves 4095; id 0 means no VLAN and is refused separately.
constexpr uint16_t kMaxVlanId = 4094;
// The priority has three bits in the tag. With fusionkit_vlan_set's shift by 13, priority 7 and id
// 4094 make 61438, which still fits 16 bits.
constexpr uint8_t kMaxPriority = 7;

// Calls a device callback; an exception counts as a failure (5).
template <typename Callback, typename... Args>
int Guarded(Callback callback, Args... args) {
  // An absent callback counts as success; a VLAN on a parent has none.
  if (callback == nullptr) return 0;
  try {
    return callback(args...) == 0 ? 0 : 5;
  } catch (...) {
    return 5;
  }
}

// The interface's own link-local address, from its link address (IPv6
// needs one to reach its neighbours); `autoconfig` adds addresses from
// router advertisements.
void StartIpv6(KitDevice& device, bool autoconfig) {
  if (!DualMode()) return;
  netif_set_ip6_autoconfig_enabled(&device.netif, autoconfig ? 1 : 0);
  // Slot 0 is kept for the link-local address. It is made only when the slot is empty, so bringing
  // the interface up again keeps the address and its state.
  if (ip6_addr_isinvalid(netif_ip6_addr_state(&device.netif, 0))) {
    netif_create_ip6_linklocal_address(&device.netif, 1);
    Ipv6Slot& slot = device.ipv6Slots[0];
    ip6_addr_copy(slot.address, *netif_ip6_addr(&device.netif, 0));
    slot.prefixLength = 64;
    slot.flags = FNS_ADDR_LINK_LOCAL;
    slot.used = true;
  }
}

}  // namespace

int ApplyPermanentArp(KitDevice& device) {
  for (PermanentArp& entry : device.permanentArp) {
    if (const int error = AddStaticArpEntry(device, entry); error != 0) return error;
  }
  return 0;
}

}  // namespace fusionkit

using namespace fusionkit;

extern "C" {

int fnsIfBringUp(const char* name, int flags, fns_if_event_fn callback, const fns_if_params* params) {
  const int mtu = params != nullptr ? params->ifp_mtu : 0;
  // An MTU of 0, or no params at all, keeps the current one.
  if (mtu != 0 && (mtu < kMinMtu || mtu > kMaxMtu)) return FNS_EINVAL;
  KitLockGuard lock;
  KitDevice* device = FindDevice(name);
  if (device == nullptr) return 6;
  if (mtu != 0) {
    device->netif.mtu = static_cast<u16_t>(mtu);
    device->netif.mtu6 = static_cast<u16_t>(mtu);
  }
  // nd_open runs only on the change from down to up. If it fails, adminUp stays false and a later
  // call tries again; a call on an interface already up just replaces the callback and settings.
  if (!device->adminUp && Guarded(device->descriptor.nd_open, &device->record) != 0) return 5;
  // Must be set before UpdateUpState, which decides by it whether an event is queued or up counts
  // as delivered at once.
  device->events = callback;
  StartIpv6(*device, (flags & FNS_IF_NO_AUTOCONF) == 0);
  device->adminUp = true;
  netif_set_up(&device->netif);
  // lwIP clears an interface's ARP entries when it goes down, so the permanent ones are entered
  // again at each bring-up.
  ApplyPermanentArp(*device);
  UpdateUpState(*device);
  return 0;
}

int fnsIfBringDown(const char* name, int flags) {
  (void)flags;
  KitLockGuard lock;
  KitDevice* device = FindDevice(name);
  if (device == nullptr) return 6;
  // Keeps nd_close paired with nd_open: a second bring-down does nothing and succeeds.
  if (!device->adminUp) return 0;
  // No event reaches the caller any more, not even the down event.
  device->events = nullptr;
  DropCallbacks(device->record.ndp_name);
  device->adminUp = false;
  netif_set_down(&device->netif);
  // With events already null this only updates reportedUp and the record; nothing is queued.
  UpdateUpState(*device);
  return Guarded(device->descriptor.nd_close, &device->record);
}

int fnsIfJoin802_1Q_VLAN(const char* name, uint16_t id, uint8_t priority, int flags, const char* parentName) {
  (void)flags;
  // The length test makes sure the name fits the record with its ending zero, so RegisterDevice
  // never shortens it.
  if (name == nullptr || name[0] == '\0' || strnlen(name, FNS_IFNAMSIZ) >= FNS_IFNAMSIZ || id == 0 ||
      id > kMaxVlanId || priority > kMaxPriority) {
    return FNS_EINVAL;
  }
  KitLockGuard lock;
  if (parentName == nullptr) {
    // The interface itself joins the VLAN.
    KitDevice* device = FindDevice(name);
    if (device == nullptr) return 6;
    device->tagged = true;
    device->vlanId = id;
    device->vlanPriority = priority;
    return 0;
  }
  KitDevice* parent = FindDevice(parentName);
  if (parent == nullptr) return 6;
  // VLANs do not nest: the parent must send untagged frames of its own.
  if (parent->parent != nullptr || parent->tagged) return FNS_EINVAL;
  if (FindDevice(name) != nullptr) return FNS_ENOMEM;  // the name is taken
  for (const auto& each : Devices()) {
    // An id must be unique per parent only; id 100 may exist on two different parents.
    if (each->parent == parent && each->vlanId == id) return FNS_EADDRINUSE;
  }
  std::unique_ptr<KitDevice> vlan(new (std::nothrow) KitDevice);
  if (vlan == nullptr) return FNS_ENOMEM;
  vlan->parent = parent;
  vlan->tagged = true;
  vlan->vlanId = id;
  vlan->vlanPriority = priority;
  // Kept because the std::move below empties vlan; after success the device list owns the object.
  KitDevice* created = vlan.get();
  if (const int error = RegisterDevice(std::move(vlan), name, InitKitNetif); error != 0) return error;
  // A new VLAN takes over the parent's link state as it is now; without this it would stay
  // link-down on a parent already connected.
  if (netif_is_link_up(&parent->netif)) netif_set_link_up(&created->netif);
  SyncRecord(*created);
  return 0;
}

}  // extern "C"
