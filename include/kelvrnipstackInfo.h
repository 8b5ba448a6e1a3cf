/*
 * Stack information as the IP-stack client library hands it out: a chain of
 * VLANs, each with its chains of IP addresses and gateways. The whole chain
 * is freed at once by the library's free call.
 *
 * Usable from C and C++.
 */
#ifndef KELVRNIPSTACK_INFO_H
#define KELVRNIPSTACK_INFO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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

#endif /* KELVRNIPSTACK_INFO_H */
