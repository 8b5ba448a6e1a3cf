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

#ifdef __cplusplus
extern "C" {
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

#ifdef __cplusplus
}
#endif

#endif /* KELVRNIPSTACK_H */
