#pragma once
// The TCP/IP kit's IKE and IPsec calls (included by fusionkit.h). This kit
// checks the IKE credentials and records policies, suites, selectors and SA
// parameters, but negotiates nothing and carries no IPsec traffic: bringing
// a policy up fails with FNS_EIPSEC_UNAVAILABLE.
#include <stdint.h>
#include <sys/socket.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { FNS_EIPSEC_UNAVAILABLE = 2100 };

// X.509 credentials: PEM texts with their lengths; the key is encrypted
// with the NUL-terminated pass phrase.
typedef struct fns_ike_credentials {
  const uint8_t* ike_ca_cert;
  uint32_t ike_ca_cert_length;
  const uint8_t* ike_cert;
  uint32_t ike_cert_length;
  const uint8_t* ike_key;
  uint32_t ike_key_length;
  const char* ike_pass_phrase;
} fns_ike_credentials;

typedef struct fns_ipsec_address fns_ipsec_address;  // an address object
typedef uintptr_t fns_ike_policy;                    // 0: none
typedef uintptr_t fns_ipsec_policy;                  // 0: none

// A traffic selector: protocol, no ports.
typedef struct fns_ipsec_selector {
  int32_t sel_protocol;
  uint16_t sel_local_port;
  uint16_t sel_remote_port;
} fns_ipsec_selector;

// SA parameters (40 bytes).
typedef struct fns_ike_sa_info {
  uint32_t sa_lifetime_seconds;
  uint32_t sa_lifetime_kbytes;
  uint32_t sa_replay_window;
  uint32_t sa_flags;
  uint32_t sa_pfs_group;
  uint8_t sa_reserved[20];
} fns_ike_sa_info;

FNS_API int fnsIkeWithX509Initialize(const char* name, int flags, void* buffer, int bufferSize, int port,
                                     int identityType, const char* identity, int identityLength,
                                     const fns_ike_credentials* credentials);
// The four IKE routines: each blocks while IKE is initialised.
FNS_API int fnsIkeRcvDaemon(void* argument);
FNS_API int fnsIkeSendDaemon(void* argument);
FNS_API int fnsIkeClockTick(void* argument);
FNS_API int fnsIKESACreateTask(void* argument);

FNS_API fns_ipsec_address* fnsIPsecIPsecIPAddrNew(const struct sockaddr* address, int length, int prefixLength,
                                                  int* err);
FNS_API void fnsIPsecIPsecIPAddrDelete(fns_ipsec_address* address);

FNS_API fns_ike_policy fnsIkePolicyNew(int mode, int lifetimeSeconds, int lifetimeKbytes, int flags, int* err);
FNS_API int fnsIkePolicyDel(fns_ike_policy policy);
FNS_API int fnsIkeSuiteAdd(fns_ike_policy policy, int group, int authentication, int encryption, int keyLength,
                           int integrity, int integrityLength, int prf);
FNS_API int fnsIkeSuiteDel(fns_ike_policy policy, int group, int authentication, int encryption, int keyLength,
                           int integrity, int integrityLength, int prf);
FNS_API int fnsIkePeerToPolicyMapNew(fns_ike_policy policy, const fns_ipsec_address* peer, int authentication,
                                     int flags1, int flags2, int identityType, int* err);

FNS_API int fnsIPsecInitProtoSelectorNoPorts(int protocol, fns_ipsec_selector* selector);
FNS_API int fnsIkeIPsecSAInfoInit(fns_ike_sa_info* info, int lifetimeSeconds, int lifetimeKbytes,
                                  int replayWindow, int flags, int pfsGroup);
FNS_API fns_ipsec_policy fnsIkeIPsecTransportPolicyNew(int direction, const fns_ike_sa_info* info,
                                                       const fns_ipsec_address* local,
                                                       const fns_ipsec_address* peer,
                                                       const fns_ipsec_selector* selector, int encrypt,
                                                       int esp, int ah, int* err);
FNS_API int fnsIkeIPsecPolicyEnable(fns_ipsec_policy policy);
FNS_API int fnsIkeIPsecPolicyDel(fns_ipsec_policy policy);
FNS_API int fnsIkeIPsecSuiteAdd(fns_ipsec_policy policy, int ahAuthentication, int ahAuthenticationLength,
                                int espEncryption, int espKeyLength, int espAuthentication,
                                int espAuthenticationLength, int compression, int priority);
FNS_API int fnsIkeIPsecPolicyBringUp(fns_ipsec_policy policy);

#ifdef __cplusplus
}
#endif
