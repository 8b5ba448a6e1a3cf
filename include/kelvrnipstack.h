/*
 * IP-stack client library (libkelvrnipstack): the types of its stack and
 * socket functions.
 *
 * Constants (address families, socket types, protocols, option levels and
 * names, flags) are the API's own numbering; the host-stack back end
 * translates them into the host's.
 */
#ifndef KELVRNIPSTACK_H
#define KELVRNIPSTACK_H

#include <stdint.h>

#include "kelvrnipstackStatus.h"

/* A status record of the caller's: the code and its JSON detail (for
   instance {"error_constant": ..., "file": ..., "line": ..., "component": ...,
   "internal_error": {...}}), as qvIpStackGetExtendedErrorInfo fills it, in C
   and C++ the struct below. The caller sets it up as {0, 0, its own
   reallocation callback, NULL} and frees it by calling that callback with
   size 0. The callback (record, size) answers true when done: size 0 frees
   json and sets it to NULL and capacity to 0; a size not above capacity
   keeps the buffer; a larger size gives json a buffer of exactly size bytes
   that holds the old text (or "{}" when json is NULL), zero bytes after it
   and 'J' in its last byte, and sets capacity to size. */
#ifdef __cplusplus
#if __has_include("foundation/status/kelerrStatus.h")
#define QVIPSTACK_OWN_STATUS /* the library's own sources: their status class */
namespace kelerr {
class Status;
}
typedef kelerr::Status qvStatus_t;
#endif
extern "C" {
#define QVIPSTACK_BOOL bool
#else
#define QVIPSTACK_BOOL _Bool
#endif
#ifndef QVIPSTACK_OWN_STATUS
typedef struct qvStatus_t qvStatus_t;
struct qvStatus_t {
    int32_t code;      /* 0 none, negative error, positive warning */
    uint32_t capacity; /* bytes of the json buffer, 0 when there is none */
    QVIPSTACK_BOOL (*reallocate)(qvStatus_t* status, uint32_t size);
    char* json;        /* the detail text; NULL reads as "{}" */
};
#endif

/* Stack handle: -2 the host operating system's stack, product stacks 1, 2, 3
   and so on in the order this process creates or opens them. */
typedef int64_t qvIpStackRef_t;

/* Socket address: the 16-bit family first (0 unspecified, 2 IPv4, 10 IPv6),
   the rest laid out as the host's socket address (16 bytes for IPv4, 28 for
   IPv6). */
typedef struct qvsockaddr {
    uint16_t sa_family;
    char sa_data[14];
} qvsockaddr;

/* Capacity of a descriptor set. */
#define QV_FD_SETSIZE 64

/* Descriptor set of qvselect: a list of socket ids, the first fd_count valid. */
typedef struct qvfd_set {
    uint32_t fd_count;
    int64_t fd_array[QV_FD_SETSIZE];
} qvfd_set;

/* Time-out of qvselect. */
typedef struct qvtimeval {
    int64_t tv_sec;
    int32_t tv_usec;
} qvtimeval;

/* Address-information node (the layout of the POSIX addrinfo record), in the
   API's numbering. */
typedef struct qvaddrinfo {
    int32_t ai_flags;
    int32_t ai_family;
    int32_t ai_socktype;
    int32_t ai_protocol;
    uint32_t ai_addrlen;
    qvsockaddr* ai_addr;
    char* ai_canonname;
    struct qvaddrinfo* ai_next;
} qvaddrinfo;

/* Stack information: a chain of VLANs, each with its chains of IP addresses
   and gateways, freed at once by the library's free call. */
typedef struct qvIpAddressInfo_t {
    struct qvIpAddressInfo_t* next; /* null after the last */
    int32_t family;                 /* 2 IPv4, 10 IPv6 */
    const char* address;
    const char* netmask;
    uint32_t prefixLength;
} qvIpAddressInfo_t;

typedef struct qvGatewayInfo_t {
    struct qvGatewayInfo_t* next; /* null after the last */
    int32_t family;
    const char* address;
} qvGatewayInfo_t;

typedef struct qvVlanInfo_t {
    struct qvVlanInfo_t* next; /* null after the last */
    const char* vornInterfaceName;
    const char* vlanName;
    const char* macAddress;
    uint32_t mtu;
    int32_t operationalStatus;
    uint32_t ifIndex;
    qvIpAddressInfo_t* ipAddresses;     /* null when the VLAN has no address */
    qvGatewayInfo_t* gatewayAddresses;  /* null when it has no gateway */
} qvVlanInfo_t;

/* Numbering of the socket calls (the stack's own; the host-stack back end
   maps it to the host's). */
#define QV_AF_UNSPEC 0
#define QV_AF_INET 2
#define QV_AF_INET6 10
#define QV_SOCK_STREAM 1
#define QV_SOCK_DGRAM 2
#define QV_SOCK_RAW 3
#define QV_IPPROTO_IP 0
#define QV_IPPROTO_TCP 6
#define QV_IPPROTO_UDP 8
#define QV_IPPROTO_IPV6 12
#define QV_SOL_SOCKET 13
#define QV_SHUT_RD 0
#define QV_SHUT_WR 1
#define QV_SHUT_RDWR 2
#define QV_MSG_WAITALL 2
/* Options of level QV_IPPROTO_IP */
#define QV_IP_ADD_MEMBERSHIP 3
#define QV_IP_DROP_MEMBERSHIP 4
#define QV_IP_MULTICAST_IF 5
#define QV_IP_MULTICAST_TTL 6
/* Options of level QV_IPPROTO_TCP */
#define QV_TCP_NODELAY 1
/* Options of level QV_IPPROTO_IPV6 */
#define QV_IPV6_ADD_MEMBERSHIP 12
#define QV_IPV6_DROP_MEMBERSHIP 13
#define QV_IPV6_MULTICAST_IF 14
#define QV_IPV6_MULTICAST_HOPS 15
#define QV_IPV6_V6ONLY 16
/* Options of level QV_SOL_SOCKET */
#define QV_SO_NREAD 257     /* bytes waiting in the receive queue (product stacks) */
#define QV_SO_RCVBUF 258
#define QV_SO_SNDBUF 259
#define QV_SO_NONBLOCK 260  /* 32-bit value: non-zero switches non-blocking mode on */
#define QV_SO_BINDTODEVICE 261
#define QV_SO_ERROR 262
#define QV_SO_LINGER 263    /* two 32-bit values: on/off and seconds */
#define QV_SO_REUSEADDR 264
#define QV_SO_OPTION_521 521 /* a product-stack socket option without host counterpart */

#define QVIPSTACK_API __attribute__((visibility("default")))

/* After fork: the product stacks and their sockets stay the parent's. In the
   child every call with a product stack handle or socket id the parent held
   answers kelvrnipstackErrUnknownStack (-13009) and acts on nothing of the
   parent's, and the child's exit detaches and closes nothing of them. A
   child may open a stack by its name (qvIpStackOpen) or create one, and then
   works on its own connections; the host stack (handle -2) and its sockets
   stay usable in both, as the host's descriptors are. */

/* Stacks. Each returns its status and keeps it as the thread's last status. */
QVIPSTACK_API int32_t qvIpStackCreate(const char* stackName, const char* configurationJson,
                                      qvIpStackRef_t* stackRef);
QVIPSTACK_API int32_t qvIpStackOpen(const char* stackName, qvIpStackRef_t* stackRef);
QVIPSTACK_API int32_t qvIpStackGetExistingSession(const char* stackName, qvIpStackRef_t* stackRef);
QVIPSTACK_API int32_t qvIpStackClear(qvIpStackRef_t stackRef);
QVIPSTACK_API int32_t qvIpStackGetNumberOfStacks(int32_t* count);
QVIPSTACK_API int32_t qvIpStackGetNumberOfSockets(int32_t* count);
QVIPSTACK_API int32_t qvIpStackGetIpStackFromSocket(int64_t socketId, qvIpStackRef_t* stackRef);

/* Properties, IPsec, IPC self-tests and stack information. */
QVIPSTACK_API int32_t qvIpStackGetProperty(qvIpStackRef_t stackRef, uint32_t propertyId, void* buffer,
                                           uint64_t* size);
QVIPSTACK_API int32_t qvNetIfGetProperty(qvIpStackRef_t stackRef, uint32_t ifIndex, uint32_t propertyId,
                                         void* buffer, uint64_t* size);
QVIPSTACK_API int32_t qvNetIfSetProperty(qvIpStackRef_t stackRef, uint32_t ifIndex, uint32_t propertyId,
                                         const void* data, uint64_t size);
QVIPSTACK_API int32_t qvNetIfAddIPsecPolicy(qvIpStackRef_t stackRef, uint32_t ifIndex, const char* address,
                                            uint32_t mode, int64_t* policyContext);
QVIPSTACK_API int32_t qvNetIfStartIPsecPolicy(qvIpStackRef_t stackRef, uint32_t ifIndex,
                                              const int64_t* policyContext);
QVIPSTACK_API int32_t qvIpStackTestIpcWrite(qvIpStackRef_t stackRef, uint32_t mode, const void* data,
                                            uint64_t length);
QVIPSTACK_API int32_t qvIpStackTestIpcRead(qvIpStackRef_t stackRef, uint32_t mode, void* buffer, uint64_t size,
                                           uint64_t* bytesRead);
QVIPSTACK_API int32_t qvIpStackGetInfo(qvIpStackRef_t stackRef, int32_t infoVersion, qvVlanInfo_t** info);
QVIPSTACK_API int32_t qvIpStackFreeInfo(qvVlanInfo_t* info);

/* Sockets: ids from 1 upward, never reused; -1 on failure, the status in
   the thread's last status. */
QVIPSTACK_API int64_t qvsocket(qvIpStackRef_t stackRef, int32_t domain, int32_t type, int32_t protocol);
QVIPSTACK_API int64_t qvaccept(int64_t socketId, qvsockaddr* address, int32_t* addressLength);
QVIPSTACK_API int32_t qvbind(int64_t socketId, const qvsockaddr* address, int32_t addressLength);
QVIPSTACK_API int32_t qvconnect(int64_t socketId, const qvsockaddr* address, int32_t addressLength);
QVIPSTACK_API int32_t qvlisten(int64_t socketId, int32_t backlog);
QVIPSTACK_API int32_t qvsendto(int64_t socketId, const void* data, int32_t length, int32_t flags,
                               const qvsockaddr* to, int32_t toLength);
QVIPSTACK_API int32_t qvsend(int64_t socketId, const void* data, int32_t length, int32_t flags);
QVIPSTACK_API int32_t qvrecvfrom(int64_t socketId, void* buffer, int32_t length, int32_t flags, qvsockaddr* from,
                                 int32_t* fromLength);
QVIPSTACK_API int32_t qvrecv(int64_t socketId, void* buffer, int32_t length, int32_t flags);
QVIPSTACK_API int32_t qvsetsockopt(int64_t socketId, int32_t level, int32_t option, const void* value,
                                   int32_t length);
QVIPSTACK_API int32_t qvgetsockopt(int64_t socketId, int32_t level, int32_t option, void* value, int32_t* length);
QVIPSTACK_API int32_t qvgetsockname(int64_t socketId, qvsockaddr* address, int32_t* addressLength);
QVIPSTACK_API int32_t qvgetpeername(int64_t socketId, qvsockaddr* address, int32_t* addressLength);
QVIPSTACK_API int32_t qvshutdown(int64_t socketId, int32_t how);
QVIPSTACK_API int32_t qvclose(int64_t socketId);
/* The last status code, socket errors (-13999 to -13800) as positive numbers. */
QVIPSTACK_API int32_t qvgetlasterrornum(void);

/* Selection over the sockets of one stack; count is ignored. */
QVIPSTACK_API int32_t qvselect(int32_t count, qvfd_set* readSet, qvfd_set* writeSet, qvfd_set* exceptSet,
                               const qvtimeval* timeout);
QVIPSTACK_API int32_t qvfd_isset(int64_t socketId, const qvfd_set* set);

/* Address conversion and name resolution by the stack behind the handle. */
QVIPSTACK_API uint32_t qvinet_addr(qvIpStackRef_t stackRef, const char* text);
QVIPSTACK_API char* qvinet_ntoa(qvIpStackRef_t stackRef, uint32_t address);
QVIPSTACK_API int32_t qvinet_aton(qvIpStackRef_t stackRef, const char* text, uint32_t* address);
QVIPSTACK_API const char* qvinet_ntop(qvIpStackRef_t stackRef, int32_t family, const void* address, char* buffer,
                                      int32_t size);
QVIPSTACK_API int32_t qvinet_pton(qvIpStackRef_t stackRef, int32_t family, const char* text, void* address);
QVIPSTACK_API int32_t qvgetaddrinfo(qvIpStackRef_t stackRef, const char* node, const char* service,
                                    const qvaddrinfo* hints, qvaddrinfo** result);
QVIPSTACK_API void qvfreeaddrinfo(qvaddrinfo* list);
QVIPSTACK_API int32_t qvgetnameinfo(qvIpStackRef_t stackRef, const qvsockaddr* address, int32_t addressLength,
                                    char* host, int32_t hostSize, char* service, int32_t serviceSize,
                                    int32_t flags);

/* High-level TCP helpers: address texts (an interface index, a VLAN name or
   a numeric address for the local side), time-outs in ms (-1 waits without
   limit). Sockets they open are bound, non-blocking and have the stack's
   default buffer sizes; a failed call leaves no socket and *socketId -1.
   Receive modes: 1 the whole length, 2 the whole length at once, 3 up to
   and including the first CR LF, 4 what has arrived. */
QVIPSTACK_API int32_t qvsocket_tcp_connect_highlevel(qvIpStackRef_t stackRef, const char* localAddress,
                                                     uint16_t localPort, const char* remoteAddress,
                                                     uint16_t remotePort, int32_t timeoutMs, int64_t* socketId);
QVIPSTACK_API int32_t qvsocket_tcp_listen_highlevel(qvIpStackRef_t stackRef, const char* localAddress,
                                                    uint16_t localPort, int32_t backlog, int64_t* socketId,
                                                    uint16_t* port);
/* The peer's address text is cut to remoteAddressSize - 1 and terminated. */
QVIPSTACK_API int32_t qvsocket_tcp_accept_highlevel(int64_t listeningId, int32_t timeoutMs, int64_t* socketId,
                                                    char* remoteAddress, uint64_t remoteAddressSize,
                                                    uint16_t* remotePort);
QVIPSTACK_API int32_t qvsocket_tcp_recv_highlevel(int64_t socketId, void* buffer, int32_t length, int32_t mode,
                                                  int32_t timeoutMs, int32_t* received);
QVIPSTACK_API int32_t qvsocket_tcp_send_highlevel(int64_t socketId, const void* data, int32_t length,
                                                  int32_t timeoutMs, int32_t* sent);
/* A nonzero abort resets the connection instead of closing it. */
QVIPSTACK_API int32_t qvsocket_tcp_close_highlevel(int64_t socketId, uint8_t abort);

/* High-level UDP helpers. Multicast flags: 1 prepares sending to the group
   (outgoing interface, time to live), 2 joins it. Operation of add/drop:
   1 joins, 2 leaves. */
QVIPSTACK_API int32_t qvsocket_udp_open_highlevel(qvIpStackRef_t stackRef, const char* localAddress,
                                                  uint16_t localPort, int64_t* socketId, uint16_t* port);
QVIPSTACK_API int32_t qvsocket_udp_open_multicast_highlevel(qvIpStackRef_t stackRef, const char* localAddress,
                                                            uint16_t localPort, int32_t flags,
                                                            const char* groupAddress, uint8_t ttl,
                                                            int64_t* socketId, uint16_t* port);
QVIPSTACK_API int32_t qvsocket_udp_multicast_adddrop_highlevel(int64_t socketId, const char* localAddress,
                                                               const char* groupAddress, int32_t operation);
QVIPSTACK_API int32_t qvsocket_udp_send_highlevel(int64_t socketId, const void* data, int32_t length,
                                                  const char* remoteAddress, uint16_t remotePort,
                                                  int32_t timeoutMs);
/* -13878 when the sender's text does not fit (the datagram is consumed). */
QVIPSTACK_API int32_t qvsocket_udp_recv_highlevel(int64_t socketId, void* buffer, int32_t length, int32_t timeoutMs,
                                                  int32_t* received, char* senderAddress,
                                                  uint64_t senderAddressSize, uint16_t* senderPort);

/* Waits until the interface (an index, a VLAN name, or an IPv4 or IPv6
   address to appear) is ready; null or "" waits for every interface. The
   time-out is in ms, -1 waits without limit; -13860 when it runs out,
   -13003 when the text names nothing of the stack. */
QVIPSTACK_API int32_t qvIpStackWaitForInterface(qvIpStackRef_t stackRef, const char* interfaceText,
                                                int32_t timeoutMs);

/* Requests to the service daemon. The all-stacks description is JSON
   (format 0) or a text table (format 1), freed with
   qvIpStackFreeAllStacksInfoStr. Only the low byte of enable counts. */
QVIPSTACK_API int32_t qvIpStackGetAllStacksInfoStr(uint32_t format, char** text);
QVIPSTACK_API void qvIpStackFreeAllStacksInfoStr(char* text);
QVIPSTACK_API int32_t qvIpStackTestCreateStacksFromService(const char* interfaceName, const void* reserved,
                                                           int32_t count);
QVIPSTACK_API int32_t qvIpStackEnableDefaultStack(const char* interfaceName, const void* reserved, int32_t enable);

/* Extended error information and error texts. None of these changes the
   thread's last status. */
/* Merges the thread's last status into the record: 0, or -1 for a null
   record or a detail that could not be copied. */
QVIPSTACK_API int32_t qvIpStackGetExtendedErrorInfo(qvStatus_t* status);
/* The status's text, cut to size - 1 and terminated: 0, -13022 for a missing
   or too small buffer, -13023 when cut, -13007 for a null status. */
QVIPSTACK_API int32_t qvIpStackGetExtendedErrorString(const qvStatus_t* status, char* buffer, uint64_t size);
/* The same in the language "eng", "fra", "deu" or "jpn" (others: English). */
QVIPSTACK_API int32_t qvIpStackGetExtendedErrorStringVZ(const qvStatus_t* status, const char* languageCode,
                                                        char* buffer, uint64_t size);
/* The text of the thread's last status; returns the buffer. */
QVIPSTACK_API char* qvgetlasterrorstr(char* buffer, int32_t size);
/* The text of the code (either sign), always terminated; null for a missing
   buffer or a size below 2. */
QVIPSTACK_API char* qvstrerr_r(int32_t code, char* buffer, int32_t size);
/* Sets the toggle "debugInformation" for the rest of the process (nonzero
   is on). */
QVIPSTACK_API void qvOverrideDebugToggle(uint8_t value);

#ifdef __cplusplus
}
#endif

#endif /* KELVRNIPSTACK_H */
