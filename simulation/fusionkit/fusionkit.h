#pragma once
// The TCP/IP stack kit: the interface the kit binding and the stack process
// call. Numbering is the kit's own (below); socket addresses have the Linux
// layout with the kit's family numbers in the 16-bit family field.
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>

#define FNS_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Address families, socket types and protocols.
enum {
  FNS_AF_UNSPEC = 0,
  FNS_AF_INET = 1,
  FNS_AF_INET6 = 2,
};
enum {
  FNS_SOCK_STREAM = 1,
  FNS_SOCK_DGRAM = 2,
  FNS_SOCK_RAW = 3,
};
enum {
  FNS_IPPROTO_IP = 0,
  FNS_IPPROTO_TCP = 6,
  FNS_IPPROTO_UDP = 17,
  FNS_IPPROTO_IPV6 = 41,
};

// Send and receive flags.
enum {
  FNS_MSG_PEEK = 0x02,
  FNS_MSG_WAITALL = 0x80,
  FNS_MSG_DONTWAIT = 0x4000,
};

// Option levels and options.
enum {
  FNS_SOL_IP = 0,
  FNS_SOL_TCP = 6,
  FNS_SOL_UDP = 17,
  FNS_SOL_IPV6 = 41,
  FNS_SOL_SOCKET = 0xffff,
};
enum {
  FNS_IP_ADD_MEMBERSHIP = 11,
  FNS_IP_DROP_MEMBERSHIP = 12,
  FNS_IP_MULTICAST_IF = 13,
  FNS_IP_MULTICAST_TTL = 15,
  FNS_TCP_NODELAY = 2,
  FNS_IPV6_MULTICAST_IF = 1,
  FNS_IPV6_MULTICAST_HOPS = 2,
  FNS_IPV6_ADD_MEMBERSHIP = 4,
  FNS_IPV6_DROP_MEMBERSHIP = 5,
  FNS_IPV6_V6ONLY = 6,
  FNS_SO_LINGER = 6,
  FNS_SO_REUSEADDR = 10,
  FNS_SO_ERROR = 20,
  FNS_SO_NONBLOCK = 23,
  FNS_SO_RCVBUF = 25,
  FNS_SO_RXDATA = 26,
  FNS_SO_SNDBUF = 27,
  FNS_SO_BINDTODEVICE = 35,
  // The kit's own: charges a TCP socket's connection to an owner
  // (fns_charge), also after the socket's close.
  FNS_SO_CHARGE = 0x7c01,
};

// FNS_SO_CHARGE: the connection counts for `owner` (not 0); of what the
// owner's closed sockets leave (connections that still finish, or wait in
// TIME-WAIT), the kit keeps at most `leftovers`, and of what the closed
// sockets of every owner together leave at most `together`. The oldest of
// those that deliver nothing any more end first, silently; then the oldest
// that still finish, with a reset.
typedef struct fns_charge {
  uint32_t owner;
  int32_t leftovers;
  int32_t together;
} fns_charge;

// Socket control requests.
enum {
  FNS_FIONREAD = 0x667f,
  FNS_FIONBIO = 0x667e,
};

// Shut-down directions.
enum {
  FNS_SHUT_RD = 0,
  FNS_SHUT_WR = 1,
  FNS_SHUT_RDWR = 2,
};

// Error numbers: those below 64 keep the Linux meaning; the network errors
// count from 2001.
enum {
  FNS_ENOMEM = 12,
  FNS_EINVAL = 22,
  FNS_ENFILE = 23,
  FNS_ENOSPC = 28,
  FNS_EPIPE = 32,
  FNS_EAGAIN = 63,
  FNS_EINPROGRESS = 2001,
  FNS_EALREADY = 2002,
  FNS_EDESTADDRREQ = 2003,
  FNS_EMSGSIZE = 2004,
  FNS_EPROTOTYPE = 2005,
  FNS_ENOPROTOOPT = 2006,
  FNS_EPROTONOSUPPORT = 2007,
  FNS_ESOCKTNOSUPPORT = 2008,
  FNS_EOPNOTSUPP = 2009,
  FNS_EPFNOSUPPORT = 2010,
  FNS_EADDRINUSE = 2012,
  FNS_EADDRNOTAVAIL = 2013,
  FNS_ENETDOWN = 2014,
  FNS_ENETUNREACH = 2015,
  FNS_ENETRESET = 2016,
  FNS_ECONNABORTED = 2017,
  FNS_ECONNRESET = 2018,
  FNS_ENOBUFS = 2019,
  FNS_EISCONN = 2020,
  FNS_ENOTCONN = 2021,
  FNS_ESHUTDOWN = 2022,
  FNS_ETIMEDOUT = 2023,
  FNS_ECONNREFUSED = 2024,
  FNS_EHOSTDOWN = 2026,
  FNS_EHOSTUNREACH = 2027,
};

// Resolver errors; FNS_EAI_SYSTEM leaves the reason as the last error.
enum {
  FNS_EAI_ADDRFAMILY = 5,
  FNS_EAI_AGAIN = 6,
  FNS_EAI_BADFLAGS = 7,
  FNS_EAI_FAIL = 8,
  FNS_EAI_FAMILY = 9,
  FNS_EAI_MEMORY = 10,
  FNS_EAI_NODATA = 11,
  FNS_EAI_NONAME = 12,
  FNS_EAI_SERVICE = 13,
  FNS_EAI_SOCKTYPE = 14,
  FNS_EAI_SYSTEM = 15,
  FNS_EAI_OVERFLOW = 16,
  FNS_EAI_PROTOCOL = 17,
};

// Resolver flags.
enum {
  FNS_AI_PASSIVE = 1,
  FNS_AI_CANONNAME = 2,
  FNS_AI_NUMERICHOST = 4,
  FNS_AI_NUMERICSERV = 8,
};
enum {
  FNS_NI_NUMERICHOST = 1,
  FNS_NI_NUMERICSERV = 2,
  FNS_NI_NAMEREQD = 4,
  FNS_NI_DGRAM = 8,
};

// Descriptor set of select: descriptor d is bit (d % 32) of word (d / 32).
enum { FNS_FD_SET_WORDS = 33, FNS_FD_SETSIZE = FNS_FD_SET_WORDS * 32 };
typedef struct fns_fd_set {
  uint32_t fds_bits[FNS_FD_SET_WORDS];
} fns_fd_set;

typedef struct fclTimeval {
  int64_t tv_sec;
  int64_t tv_usec;
} fclTimeval;

// One entry of a resolver answer; the list is released with fnsFreeAddrInfo.
typedef struct fnsAddrInfo {
  int ai_flags;
  int ai_family;
  int ai_socktype;
  int ai_protocol;
  int ai_addrlen;
  char* ai_canonname;
  struct sockaddr* ai_addr;
  struct fnsAddrInfo* ai_next;
} fnsAddrInfo;

// Start-up (once per process; 2002 afterwards), clock and global lock.
FNS_API int fnsInitStackV4(void);
FNS_API int fnsInitStackDualMode(void);
FNS_API void t_clock(void);
FNS_API int os_critical(void);
FNS_API void os_normal(int state);
FNS_API const char* fclStrerror(int error);
// At the end of the process: waits up to waitMs for TCP connections to
// deliver what they hold and their FIN, then resets every connection not
// done; the count reset.
FNS_API int fnsFinishConnections(int waitMs);

// Sockets: the result of the BSD call; *err receives 0 or a kit error.
int fnsSocket(int domain, int type, int protocol, int* err);
int fnsClose(int s, int* err);
int fnsBind(int s, const struct sockaddr* address, int length, int* err);
int fnsAccept(int s, struct sockaddr* address, int* length, int* err);
int fnsConnect(int s, const struct sockaddr* address, int length, int* err);
int fnsListen(int s, int backlog, int* err);
int fnsRecvFromTo(int s, void* buffer, int length, int flags, struct sockaddr* from, int* fromLength,
                  struct sockaddr* to, int* toLength, int* err);
int fnsSendTo(int s, const void* data, int length, int flags, const struct sockaddr* to, int toLength,
              int* err);
int fnsSetSockOpt(int s, int level, int option, const void* value, int length, int* err);
int fnsGetSockOpt(int s, int level, int option, void* value, int* length, int* err);
int fnsGetSockName(int s, struct sockaddr* address, int* length, int* err);
int fnsGetPeerName(int s, struct sockaddr* address, int* length, int* err);
int fnsShutdown(int s, int how, int* err);
int fnsSelect(int width, fns_fd_set* readSet, fns_fd_set* writeSet, fns_fd_set* exceptSet,
              fclTimeval* timeout, int* err);
int fnsSockAtMark(int s, int* err);
int fnsIoctl(int s, int request, void* argument, int argumentLength, int extra, int* err);

// Interfaces by index and name.
char* fnsIfIndexToName(unsigned int index, char* name, int* err);
unsigned int fnsIfNameToIndex(const char* name, int* err);

// Address texts.
const char* fnsInetNtop(int family, const void* source, char* buffer, unsigned long size, int* err);
int fnsInetPton(int family, const char* text, void* destination, int destinationSize, int* err);
FNS_API uint32_t fnsInetAddr(const char* text);
FNS_API char* fnsInetNtoa(uint32_t address);
FNS_API int fnsInetAton(const char* text, uint32_t* address);

// Resolver.
FNS_API int fnsGetAddrInfo(const char* node, const char* service, const fnsAddrInfo* hints,
                           fnsAddrInfo** result);
FNS_API void fnsFreeAddrInfo(fnsAddrInfo* list);
FNS_API int fnsGetNameInfo(const struct sockaddr* address, int length, char* host, int hostSize,
                           char* service, int serviceSize, int flags);

struct netif;

// Interface table: null-terminated, changed only under the global lock.
enum { FNS_IFNAMSIZ = 16, FNS_MAX_INTERFACES = 64 };
typedef struct fns_ifnet {
  char if_name[FNS_IFNAMSIZ];
  unsigned int if_index;
  struct netif* if_netif;
} fns_ifnet;
fns_ifnet* const* fnsIfTable(void);

// Socket table: slot d describes descriptor d; slot 0 is unused, empty
// slots are null, the table ends at an all-ones pointer. fnsSocketTable
// refreshes the entries from the stack; call it under the global lock.
enum {
  FNS_SO_OPEN = 0x1,
  FNS_SO_CONNECTED = 0x2,
  FNS_SO_TEMP = 0x4,
  FNS_SO_ICLOSE = 0x8,
  FNS_SO_CLOSING = 0x10,
  FNS_SO_RSHUTDOWN = 0x20,
  FNS_SO_WSHUTDOWN = 0x40,
  FNS_SO_LOOPMULTI = 0x400,
  FNS_SO_BLOCKING = 0x8000,
};
typedef struct fns_sockq {
  int gq_inuse;
  uint32_t gq_count;
  int gq_sleeping;
} fns_sockq;
typedef struct fns_socket {
  const void* so_proto;
  uint16_t so_flags;
  int so_type;
  const void* so_svp;
  int so_qpending;
  fns_sockq so_snd;
  fns_sockq so_rcv;
} fns_socket;
#define FNS_SOCKET_TABLE_END ((fns_socket*)~(uintptr_t)0)
fns_socket* const* fnsSocketTable(void);

#ifdef __cplusplus
}
#endif

// Network devices, interfaces, routes and auto-IPv4; IKE and IPsec.
#include "simulation/fusionkit/fusionkit_ipsec.h"
#include "simulation/fusionkit/fusionkit_netdev.h"
