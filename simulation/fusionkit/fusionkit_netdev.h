#pragma once
// The TCP/IP kit's network devices, interfaces, VLANs, addresses, routes,
// ARP and auto-IPv4 (included by fusionkit.h). Interface names are at most
// FNS_IFNAMSIZ - 1 characters; a device's record begins with its name, so a
// device may stand wherever an interface name is asked for.
#include <stdint.h>
#include <netinet/in.h>
#include <sys/socket.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct fns_netdev fns_netdev;
typedef struct fns_packet fns_packet;

// One fragment of a packet after its head part.
typedef struct fns_packet_frag {
  uint8_t* frag_data;
  uint32_t frag_length;
} fns_packet_frag;

// A frame the kit hands to a device's transmit callback: the head part
// (pkt_data_start, pkt_head_length bytes), then the fragments in order. A
// packet without fragments is pkt_data_start to pkt_data_end. It stays the
// kit's until fnsNetDevTxComplete reports it sent.
struct fns_packet {
  uint8_t* pkt_head;
  uint16_t pkt_head_length;
  uint8_t* pkt_data_start;
  uint8_t* pkt_data_end;
  uint16_t pkt_frag_count;
  fns_packet_frag* pkt_frags;
  fns_netdev* pkt_device;
  void* pkt_kit;  // the kit's own
};

// Device callbacks: 0 done, 5 refused or failed.
typedef int (*fns_netdev_open_fn)(fns_netdev* device);
typedef int (*fns_netdev_close_fn)(fns_netdev* device);
typedef int (*fns_netdev_transmit_fn)(fns_packet* packet);
typedef int (*fns_netdev_control_fn)(fns_netdev* device, int code, void* argument);
// The kit's link-layer routine a device descriptor names.
typedef int (*fns_netdev_link_fn)(fns_netdev* device, fns_packet* packet);

// Control codes the kit sends to a device.
enum {
  FNS_NETDEV_ADD_MULTICAST = 0x6505,    // argument: 6-byte multicast address
  FNS_NETDEV_DELETE_MULTICAST = 0x6506, // argument: 6-byte multicast address
  FNS_NETDEV_HOLD_TRANSMIT = 0x650D,    // argument: 1 byte, 1 hold, 0 release
};

// Device descriptor of fnsNetDevCreate (88 bytes, zeroed by the caller).
enum { FNS_NETDEV_LINK_ETHERNET = 1, FNS_NETDEV_TYPE_ETHERNET = 9 };
typedef struct fns_netdev_desc {
  char nd_name[20];                  // at most 15 characters are used
  uint16_t nd_link;                  // FNS_NETDEV_LINK_ETHERNET
  void* nd_user[2];                  // the two user words
  uint16_t nd_type;                  // FNS_NETDEV_TYPE_ETHERNET
  fns_netdev_open_fn nd_open;
  fns_netdev_close_fn nd_close;
  fns_netdev_link_fn nd_link_routine;  // en_scomm
  fns_netdev_transmit_fn nd_transmit;
  fns_netdev_control_fn nd_control;
} fns_netdev_desc;

// One entry of a device's address table.
enum {
  FNS_ADDR_IPV4 = 0x1,
  FNS_ADDR_IPV6 = 0x4,
  FNS_ADDR_LINK_LOCAL = 0x8,    // the kit's own IPv6 link-local address
  FNS_ADDR_TENTATIVE = 0x80,    // duplicate detection still running
  FNS_ADDR_AUTOCONF = 0x100,    // from stateless auto-configuration
};
typedef struct fns_ndp_address {
  union {
    struct sockaddr sa;
    struct sockaddr_in in4;
    struct sockaddr_in6 in6;
  } na_address;  // kit socket address (kit family numbers)
  uint16_t na_flags;
  uint8_t na_prefix_length;
} fns_ndp_address;

// Auto-IPv4 states of a device.
enum {
  FNS_AUTOIP_OFF = 0,
  FNS_AUTOIP_PROBING = 1,
  FNS_AUTOIP_ANNOUNCING = 2,
  FNS_AUTOIP_BOUND = 3,
};

// The network-device record (ll_dev_2_ndp), kept in step with the kit's
// interface under the global lock. ndp_flags, ndp_limit and ndp_setting
// belong to the device's open callback; the kit reads nothing else of them.
enum { FNS_NDP_ADDRESSES = 8, FNS_IF_STATE_DOWN = 0, FNS_IF_STATE_UP = 2 };
struct fns_netdev {
  char ndp_name[FNS_IFNAMSIZ];
  uint32_t ndp_flags;
  int32_t ndp_limit;
  uint8_t ndp_setting;
  uint32_t ndp_mtu;
  uint8_t ndp_link_address[6];
  uint8_t ndp_link_address_length;
  int32_t ndp_state;            // FNS_IF_STATE_UP while up with link
  uint32_t ndp_index;           // interface index
  fns_ndp_address ndp_addresses[FNS_NDP_ADDRESSES];
  void* ndp_autoip;             // null until auto-IPv4 was started
  int32_t ndp_autoip_state;     // FNS_AUTOIP_*
  void* ndp_user[2];            // the descriptor's user words
};

// Devices.
FNS_API fns_netdev* fnsNetDevCreate(const fns_netdev_desc* descriptor, int* err);
FNS_API int en_scomm(fns_netdev* device, fns_packet* packet);
FNS_API void* fnsNetDevAllocBuffer(fns_netdev* device, int size, int* err);
FNS_API void fnsNetDevFreeBuffer(fns_netdev* device, void* buffer);
// Takes over a buffer of fnsNetDevAllocBuffer holding a received frame of
// `length` bytes; on an error the buffer stays the caller's.
FNS_API int fnsNetDevUpcall(fns_netdev* device, void* buffer, int length);
// One more packet of the device sent (the oldest outstanding one).
FNS_API int fnsNetDevTxComplete(fns_netdev* device);
FNS_API int fnsNetDevIsUp(fns_netdev* device);
FNS_API int fnsNetDevIsDown(fns_netdev* device);
FNS_API int fnsNetDevSetLinkAddress(fns_netdev* device, const void* address, int length);
FNS_API fns_netdev* ll_dev_2_ndp(const char* name);

// Interfaces. The event callback gets FNS_IF_EVENT_UP once the interface is
// up with link and FNS_IF_EVENT_DOWN when it goes down; events are delivered
// from t_clock.
enum { FNS_IF_NO_AUTOCONF = 0x4 };
enum { FNS_IF_EVENT_UP = 5, FNS_IF_EVENT_DOWN = 8 };
typedef void (*fns_if_event_fn)(const char* name, int event);
typedef struct fns_if_params {
  int32_t ifp_mtu;  // 0: the device's
  uint8_t ifp_reserved[24];
} fns_if_params;
FNS_API int fnsIfBringUp(const char* name, int flags, fns_if_event_fn callback, const fns_if_params* params);
FNS_API int fnsIfBringDown(const char* name, int flags);
// A VLAN interface `name` on `parent` (null: the interface `name` itself
// becomes tagged).
FNS_API int fnsIfJoin802_1Q_VLAN(const char* name, uint16_t id, uint8_t priority, int flags, const char* parent);

// Addresses. Option FNS_IF_ADDR_NO_DAD skips duplicate detection.
enum { FNS_IF_ADDR_NO_DAD = 0x2 };
FNS_API int fnsIfAddAddress(const char* name, const struct sockaddr* address, int length, int prefixLength,
                            int options, int reserved);
FNS_API int fnsIfRemoveAddress(const char* name, const struct sockaddr* address, int length, int prefixLength,
                               int reserved);
FNS_API void fnsIpMaskFromPrefixLen(int family, void* mask, int size, int prefixLength, int* err);
FNS_API int fnsIpMaskToPrefixLen(int family, const void* mask, int* err);
// The local address the kit would send from towards `peer`.
FNS_API int fnsDnsRslvSelectSource(const struct sockaddr* peer, struct sockaddr* source, int* length);

// Routes.
enum { FNS_ROUTE_INTERFACE = 1, FNS_ROUTE_STATIC = 4 };
typedef struct fns_route_entry {
  union {
    struct sockaddr sa;
    struct sockaddr_in in4;
    struct sockaddr_in6 in6;
  } rt_destination;
  int32_t rt_destination_length;
  int32_t rt_prefix_length;
  char* rt_interface;  // attached by the kit; fnsIpFreeRoutingTable frees it
  union {
    struct sockaddr sa;
    struct sockaddr_in in4;
    struct sockaddr_in6 in6;
  } rt_gateway;
  int32_t rt_gateway_length;
  int32_t rt_kind;
  int32_t rt_metric;
} fns_route_entry;
// rt_count: in, the room of rt_entries; out, the routes there are (with
// entries) or the routes written.
typedef struct fns_route_table {
  int32_t rt_count;
  fns_route_entry* rt_entries;
} fns_route_table;
FNS_API int fnsIpInstallStaticRoute(const char* name, const struct sockaddr* destination, int destinationLength,
                                    int prefixLength, const struct sockaddr* gateway, int gatewayLength,
                                    int metric, int reserved1, int reserved2);
FNS_API int fnsIpRemoveStaticRoute(const char* name, const struct sockaddr* destination, int destinationLength,
                                   int prefixLength, const struct sockaddr* gateway, int gatewayLength,
                                   int reserved1, int reserved2);
FNS_API int fnsIpGetRoutingTable(fns_route_table* table);
FNS_API void fnsIpFreeRoutingTable(fns_route_table* table);
FNS_API int fnsIfDeleteRouters(const char* name, int flags);

// ARP and auto-IPv4.
FNS_API int fnsArpCacheAddPermanent(const char* name, const void* hardwareAddress, int family,
                                    const void* address, int addressLength);
typedef void (*fns_autoip_address_fn)(const char* name, uint32_t address);
typedef void (*fns_autoip_event_fn)(void);
// Reports each address chosen (network order) from t_clock; `lost` is
// called when the interface gives its address up.
FNS_API int fnsAutoIpv4Conf(const char* name, int flags, fns_autoip_address_fn address, fns_autoip_event_fn lost);

#ifdef __cplusplus
}
#endif
