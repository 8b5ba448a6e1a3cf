// Network devices: an lwIP interface per device whose frames go to the
// device's transmit callback as kit packets, and whose received frames come
// in through kit buffers without a copy.
#include "simulation/fusionkit/KitDevices.h"
#include "simulation/fusionkit/KitNetDevRecord.h"

#include <cstddef>
#include <cstring>
#include <new>

extern "C" {
#include "lwip/ethip6.h"
#include "lwip/etharp.h"
#include "lwip/prot/ethernet.h"
}

static_assert(sizeof(fns_netdev_desc) == 88, "device descriptor layout");
static_assert(offsetof(fns_netdev_desc, nd_link) == 20 && offsetof(fns_netdev_desc, nd_user) == 24 &&
                  offsetof(fns_netdev_desc, nd_type) == 40 && offsetof(fns_netdev_desc, nd_open) == 48 &&
                  offsetof(fns_netdev_desc, nd_link_routine) == 64 && offsetof(fns_netdev_desc, nd_control) == 80,
              "device descriptor layout");
static_assert(sizeof(fns_if_params) == 28, "bring-up parameter block");

namespace fusionkit {
namespace {

constexpr int kMaxFrame = 0xFFFF;
constexpr int kEthHeaderSize = 14;  // without lwIP's padding
constexpr uint16_t kVlanType = 0x8100;
constexpr size_t kVlanTagSize = 4;
constexpr size_t kMacPairSize = 12;

// Hands a frame to the device's link routine; the packet keeps a reference
// on the frame until the device completes it.
err_t SendFrame(KitDevice& device, struct pbuf* p) {
  if (device.descriptor.nd_link_routine == nullptr || p->len <= ETH_PAD_SIZE) return ERR_IF;
  std::unique_ptr<SentPacket> sent(new (std::nothrow) SentPacket);
  if (sent == nullptr) return ERR_MEM;
  // A device may send the packet later: parts that point into the caller's
  // data (a socket send's buffer) are copied into memory of the kit's own.
  auto stable = [&](struct pbuf* q) -> uint8_t* {
    if (!PBUF_NEEDS_COPY(q)) return static_cast<uint8_t*>(q->payload);
    sent->copies.emplace_back(static_cast<const uint8_t*>(q->payload),
                              static_cast<const uint8_t*>(q->payload) + q->len);
    return sent->copies.back().data();
  };
  uint8_t* head = nullptr;
  try {
    head = stable(p);
    for (struct pbuf* q = p->next; q != nullptr; q = q->next) {
      if (q->len > 0) sent->frags.push_back({stable(q), q->len});
    }
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
  pbuf_ref(p);
  sent->frame = p;
  fns_packet& packet = sent->packet;
  // The frame begins after lwIP's padding.
  packet.pkt_head = head + ETH_PAD_SIZE;
  packet.pkt_head_length = static_cast<uint16_t>(p->len - ETH_PAD_SIZE);
  packet.pkt_data_start = packet.pkt_head;
  packet.pkt_data_end = packet.pkt_head + packet.pkt_head_length;
  packet.pkt_frag_count = static_cast<uint16_t>(sent->frags.size());
  packet.pkt_frags = sent->frags.empty() ? nullptr : sent->frags.data();
  packet.pkt_device = &device.record;
  packet.pkt_kit = sent.get();
  fns_packet* handed = &packet;
  device.sent.push_back(std::move(sent));
  if (device.descriptor.nd_link_routine(&device.record, handed) == 0) return ERR_OK;
  // Refused: the device keeps nothing of it (unless it completed it already).
  for (auto it = device.sent.begin(); it != device.sent.end(); ++it) {
    if (&(*it)->packet == handed) {
      pbuf_free((*it)->frame);
      device.sent.erase(it);
      break;
    }
  }
  return ERR_IF;
}

err_t LinkOutput(struct netif* netif, struct pbuf* p) {
  // lwIP's timers send reports on interfaces that are down too.
  if (!netif_is_up(netif) || !netif_is_link_up(netif)) return ERR_IF;
  KitDevice* device = static_cast<KitDevice*>(netif->state);
  return SendFrame(device->parent != nullptr ? *device->parent : *device, p);
}

// Multicast filter changes go to the control callback of the sending device.
err_t Control(struct netif* netif, uint8_t (&mac)[6], enum netif_mac_filter_action action) {
  KitDevice* device = static_cast<KitDevice*>(netif->state);
  KitDevice& sender = device->parent != nullptr ? *device->parent : *device;
  if (sender.descriptor.nd_control == nullptr) return ERR_OK;
  const int code = action == NETIF_ADD_MAC_FILTER ? FNS_NETDEV_ADD_MULTICAST : FNS_NETDEV_DELETE_MULTICAST;
  try {
    return sender.descriptor.nd_control(&sender.record, code, mac) == 0 ? ERR_OK : ERR_IF;
  } catch (...) {
    return ERR_IF;
  }
}

err_t Ip4Filter(struct netif* netif, const ip4_addr_t* group, enum netif_mac_filter_action action) {
  const uint32_t address = lwip_ntohl(ip4_addr_get_u32(group));
  uint8_t mac[6] = {0x01, 0x00, 0x5E, static_cast<uint8_t>((address >> 16) & 0x7F),
                    static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
  return Control(netif, mac, action);
}

err_t Ip6Filter(struct netif* netif, const ip6_addr_t* group, enum netif_mac_filter_action action) {
  uint8_t mac[6] = {0x33, 0x33};
  std::memcpy(mac + 2, reinterpret_cast<const uint8_t*>(group->addr) + 12, 4);
  return Control(netif, mac, action);
}

// Hands a received frame to the interface it is for: untagged frames (and
// priority-tagged ones, id 0) to the device unless it is tagged itself,
// tagged ones, with the tag taken off, to the VLAN of their id.
void InputFrame(KitDevice& device, struct pbuf* p) {
  KitDevice* target = &device;
  uint8_t* frame = static_cast<uint8_t*>(p->payload) + ETH_PAD_SIZE;
  if (p->len >= ETH_PAD_SIZE + kEthHeaderSize + kVlanTagSize && (frame[12] << 8 | frame[13]) == kVlanType) {
    const uint16_t id = static_cast<uint16_t>((frame[14] << 8 | frame[15]) & 0x0FFF);
    target = nullptr;
    if (device.tagged ? device.vlanId == id : id == 0) {
      target = &device;
    } else {
      for (const auto& child : Devices()) {
        if (child->parent == &device && child->vlanId == id) target = child.get();
      }
    }
    if (target != nullptr) {
      // The rest moves up over the tag, so the IP header stays aligned.
      const size_t after = p->len - ETH_PAD_SIZE - kMacPairSize - kVlanTagSize;
      std::memmove(frame + kMacPairSize, frame + kMacPairSize + kVlanTagSize, after);
      pbuf_realloc(p, static_cast<u16_t>(p->len - kVlanTagSize));
    }
  } else if (device.tagged) {
    target = nullptr;
  }
  if (target == nullptr || !netif_is_up(&target->netif) || !netif_is_link_up(&target->netif) ||
      target->netif.input(p, &target->netif) != ERR_OK) {
    pbuf_free(p);
  }
}

// Sets the link state of a device and of the VLANs on it.
int SetLink(fns_netdev* record, bool up) {
  KitLockGuard lock;
  KitDevice* device = FindDevice(record);
  if (device == nullptr) return FNS_EINVAL;
  for (const auto& each : Devices()) {
    if (each.get() != device && each->parent != device) continue;
    if (up) {
      netif_set_link_up(&each->netif);
      ApplyPermanentArp(*each);
    } else {
      netif_set_link_down(&each->netif);
    }
    UpdateUpState(*each);
  }
  return 0;
}

// Upcalls refused for a buffer the device does not hold or a length that
// does not fit it (under the global lock).
size_t gRefusedUpcalls = 0;

}  // namespace

size_t RefusedUpcalls() {
  KitLockGuard lock;
  return gRefusedUpcalls;
}

err_t InitKitNetif(struct netif* netif) {
  KitDevice* device = static_cast<KitDevice*>(netif->state);
  netif->name[0] = 'k';
  netif->name[1] = 'd';
  netif->hwaddr_len = ETH_HWADDR_LEN;
  netif->mtu = 1500;
  if (device->parent != nullptr) {
    std::memcpy(netif->hwaddr, device->parent->netif.hwaddr, ETH_HWADDR_LEN);
    netif->mtu = device->parent->netif.mtu;
  }
  netif->mtu6 = netif->mtu;
  netif->flags = NETIF_FLAG_BROADCAST | NETIF_FLAG_ETHARP | NETIF_FLAG_ETHERNET | NETIF_FLAG_IGMP |
                 NETIF_FLAG_MLD6;
  netif->output = etharp_output;
  netif->output_ip6 = ethip6_output;
  netif->linkoutput = LinkOutput;
  netif->igmp_mac_filter = Ip4Filter;
  netif->mld_mac_filter = Ip6Filter;
  // Every IPv6 node takes the link's all-nodes group (router advertisements,
  // unsolicited advertisements, listener queries); lwIP joins it nowhere and
  // leaves it to the device (as its IGMP joins all-systems).
  ip6_addr_t allNodes;
  ip6_addr_set_allnodes_linklocal(&allNodes);
  Ip6Filter(netif, &allNodes, NETIF_ADD_MAC_FILTER);
  return ERR_OK;
}

}  // namespace fusionkit

using namespace fusionkit;

extern "C" {

fns_netdev* fnsNetDevCreate(const fns_netdev_desc* descriptor, int* err) {
  err = ErrorSlot(err);
  *err = 0;
  if (CurrentStartMode() == StartMode::kNone) {
    *err = FNS_ENETDOWN;
    return nullptr;
  }
  if (descriptor == nullptr || descriptor->nd_transmit == nullptr || descriptor->nd_link_routine != en_scomm ||
      descriptor->nd_name[0] == '\0') {
    *err = FNS_EINVAL;
    return nullptr;
  }
  char name[FNS_IFNAMSIZ] = {};
  std::memcpy(name, descriptor->nd_name, strnlen(descriptor->nd_name, FNS_IFNAMSIZ - 1));
  std::unique_ptr<KitDevice> device(new (std::nothrow) KitDevice);
  if (device == nullptr) {
    *err = FNS_ENOMEM;
    return nullptr;
  }
  device->descriptor = *descriptor;
  device->record.ndp_user[0] = descriptor->nd_user[0];
  device->record.ndp_user[1] = descriptor->nd_user[1];
  KitDevice* created = device.get();
  KitLockGuard lock;
  if (const int error = RegisterDevice(std::move(device), name, InitKitNetif); error != 0) {
    *err = error;
    return nullptr;
  }
  return &created->record;
}

int en_scomm(fns_netdev* record, fns_packet* packet) {
  KitLockGuard lock;
  KitDevice* device = FindDevice(record);
  if (device == nullptr || packet == nullptr || device->descriptor.nd_transmit == nullptr) return FNS_EINVAL;
  try {
    return device->descriptor.nd_transmit(packet) == 0 ? 0 : 5;
  } catch (...) {
    return 5;
  }
}

void* fnsNetDevAllocBuffer(fns_netdev* record, int size, int* err) {
  err = ErrorSlot(err);
  *err = 0;
  KitLockGuard lock;
  KitDevice* device = FindDevice(record);
  if (device == nullptr || size <= 0 || size > kMaxFrame - ETH_PAD_SIZE) {
    *err = FNS_EINVAL;
    return nullptr;
  }
  struct pbuf* p = pbuf_alloc(PBUF_RAW, static_cast<u16_t>(size + ETH_PAD_SIZE), PBUF_RAM);
  if (p == nullptr) {
    *err = FNS_ENOBUFS;
    return nullptr;
  }
  void* buffer = static_cast<uint8_t*>(p->payload) + ETH_PAD_SIZE;
  try {
    device->buffers.emplace(buffer, p);
  } catch (const std::bad_alloc&) {
    pbuf_free(p);
    *err = FNS_ENOBUFS;
    return nullptr;
  }
  return buffer;
}

void fnsNetDevFreeBuffer(fns_netdev* record, void* buffer) {
  KitLockGuard lock;
  KitDevice* device = FindDevice(record);
  if (device == nullptr) return;
  auto it = device->buffers.find(buffer);
  if (it == device->buffers.end()) return;
  pbuf_free(it->second);
  device->buffers.erase(it);
}

int fnsNetDevUpcall(fns_netdev* record, void* buffer, int length) {
  GivesWayToWaiters();
  KitLockGuard lock;
  KitDevice* device = FindDevice(record);
  if (device == nullptr) return FNS_EINVAL;
  auto it = device->buffers.find(buffer);
  if (it == device->buffers.end() || length < kEthHeaderSize || length > it->second->tot_len - ETH_PAD_SIZE) {
    ++gRefusedUpcalls;
    return FNS_EINVAL;
  }
  struct pbuf* p = it->second;
  device->buffers.erase(it);
  pbuf_realloc(p, static_cast<u16_t>(length + ETH_PAD_SIZE));
  InputFrame(*device, p);
  return 0;
}

int fnsNetDevTxComplete(fns_netdev* record) {
  KitLockGuard lock;
  KitDevice* device = FindDevice(record);
  if (device == nullptr || device->sent.empty()) return FNS_EINVAL;
  pbuf_free(device->sent.front()->frame);
  device->sent.pop_front();
  return 0;
}

int fnsNetDevIsUp(fns_netdev* record) { return SetLink(record, true); }

int fnsNetDevIsDown(fns_netdev* record) { return SetLink(record, false); }

int fnsNetDevSetLinkAddress(fns_netdev* record, const void* address, int length) {
  KitLockGuard lock;
  KitDevice* device = FindDevice(record);
  if (device == nullptr || address == nullptr || length != ETH_HWADDR_LEN) return FNS_EINVAL;
  std::memcpy(device->netif.hwaddr, address, ETH_HWADDR_LEN);
  SyncRecord(*device);
  return 0;
}

fns_netdev* ll_dev_2_ndp(const char* name) {
  KitLockGuard lock;
  KitDevice* device = FindDevice(name);
  return device != nullptr ? &device->record : nullptr;
}

}  // extern "C"
