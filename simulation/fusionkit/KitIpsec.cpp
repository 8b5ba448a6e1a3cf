// IKE and IPsec of the kit: the X.509 credentials are checked with mbed TLS
// (certificate issued by the CA, key decrypted with the pass phrase and
// matching the certificate); address objects, policies, suites, selectors
// and SA parameters are recorded with their handles. Nothing is negotiated
// and no IPsec traffic flows: a policy cannot be brought up unless a test
// switches that on.
#include "simulation/fusionkit/KitDevices.h"
#include "simulation/fusionkit/KitIpsecRecord.h"

#include <arpa/inet.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include <mbedtls/pk.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/x509_crt.h>

// Keeps the simulated IKE and IPsec objects in one state behind one mutex. A call that works on an
// object first looks its handle or pointer up there, may then be made to fail by a test switch,
// and on success usually appends an entry to the call record that tests read back. Addresses are
// heap objects known by pointer, while policies are numbers from a shared counter. The four IKE
// routines need a successful fnsIkeWithX509Initialize, then block until StopIke wakes them.
struct fns_ipsec_address {
  int family;  // kit family
  // An IPv4 address takes the first 4 bytes and the other 12 stay zero.
  uint8_t bytes[16];
  int prefixLength;
};

namespace fusionkit {
namespace {

struct IkeState {
  // Guards all the fields below; the IKE routines also wait on stopped with it.
  std::mutex mutex;
  std::condition_variable stopped;
  bool initialised = false;
  std::string interface;
  std::vector<uint8_t> caCert, cert, key;
  std::vector<IpsecCall> calls;
  // The live addresses, so that a pointer from a caller can be checked without reading through it.
  std::set<const fns_ipsec_address*> addresses;
  std::map<uintptr_t, std::vector<std::vector<long long>>> ikePolicies;  // with their suites
  std::map<uintptr_t, bool> ipsecPolicies;                               // enabled
  // Starts at 1 because 0 is what the policy calls return on failure. IKE and IPsec policies draw
  // from the same counter, so a handle of one kind is not found among the other.
  uintptr_t nextHandle = 1;
  std::string failNext;          // the function whose next call fails
  bool acceptBringUp = false;
  int runningRoutines = 0;
};

IkeState& State() {
  static IkeState* state = new IkeState;  // IKE routines may outlive static destruction
  return *state;
}

std::string AddressText(const fns_ipsec_address& address) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(address.family == FNS_AF_INET ? AF_INET : AF_INET6, address.bytes, text, sizeof(text));
  return text;
}

// Whether this call of `function` is the one set to fail; the switch is
// used up then. The caller holds the state's mutex.
bool FailsNow(IkeState& state, const char* function) {
  // Other functions leave the switch armed: set for fnsIkeSuiteAdd, it survives any number of
  // fnsIkePolicyNew calls.
  if (state.failNext != function) return false;
  state.failNext.clear();
  return true;
}

// Appends to the call record; the caller holds the state's mutex. A handle of 0 stands for a call
// that has no object.
void Record(IkeState& state, const char* function, std::vector<long long> values, uintptr_t handle = 0,
            std::vector<std::string> texts = {}) {
  state.calls.push_back(IpsecCall{function, std::move(values), std::move(texts), handle});
}

// A PEM text as mbed TLS wants it: NUL-terminated, the NUL counted.
std::vector<unsigned char> PemText(const uint8_t* data, uint32_t length) {
  std::vector<unsigned char> text(data, data + length);
  text.push_back('\0');
  return text;
}

// 0 when the credentials hold together, else a kit error.
int CheckCredentials(const fns_ike_credentials& credentials) {
  // Null or empty parts are refused here, before PemText copies from the pointers.
  if (credentials.ike_ca_cert == nullptr || credentials.ike_ca_cert_length == 0 || credentials.ike_cert == nullptr ||
      credentials.ike_cert_length == 0 || credentials.ike_key == nullptr || credentials.ike_key_length == 0) {
    return FNS_EINVAL;
  }
  mbedtls_x509_crt ca, cert;
  mbedtls_pk_context key;
  // All three are initialised before anything can fail, so the frees at the end are valid
  // whichever check stops the chain.
  mbedtls_x509_crt_init(&ca);
  mbedtls_x509_crt_init(&cert);
  mbedtls_pk_init(&key);
  const auto caText = PemText(credentials.ike_ca_cert, credentials.ike_ca_cert_length);
  const auto certText = PemText(credentials.ike_cert, credentials.ike_cert_length);
  const auto keyText = PemText(credentials.ike_key, credentials.ike_key_length);
  const char* pass = credentials.ike_pass_phrase != nullptr ? credentials.ike_pass_phrase : "";
  uint32_t verifyFlags = 0;
  int result = 0;
  // The checks run left to right and stop at the first failure, so the pair check and the
  // verification see only parsed objects. A certificate parse can also return a positive count of
  // certificates it could not read; comparing with 0 refuses that too.
  if (mbedtls_x509_crt_parse(&ca, caText.data(), caText.size()) != 0 ||
      mbedtls_x509_crt_parse(&cert, certText.data(), certText.size()) != 0 ||
      mbedtls_pk_parse_key(&key, keyText.data(), keyText.size(), reinterpret_cast<const unsigned char*>(pass),
                           std::strlen(pass)) != 0 ||
      mbedtls_pk_check_pair(&cert.pk, &key) != 0 ||
      mbedtls_x509_crt_verify(&cert, &ca, nullptr, nullptr, &verifyFlags, nullptr, nullptr) != 0) {
    result = FNS_EINVAL;
  }
  mbedtls_pk_free(&key);
  mbedtls_x509_crt_free(&cert);
  mbedtls_x509_crt_free(&ca);
  return result;
}

// Looks the pointer up by value and does not read through it, so callers must run this before they
// use the address. The caller holds the state's mutex.
bool ValidAddress(const IkeState& state, const fns_ipsec_address* address) {
  return address != nullptr && state.addresses.count(address) != 0;
}

int RunIkeRoutine() {
  IkeState& state = State();
  std::unique_lock<std::mutex> lock(state.mutex);
  if (!state.initialised) return FNS_EINVAL;
  ++state.runningRoutines;
  // The wait gives the mutex up, so other calls go on while routines block here; the condition
  // guards against spurious wake-ups.
  state.stopped.wait(lock, [&] { return !state.initialised; });
  // The mutex is held again here, so once RunningIkeRoutines gives 0 after a stop, the routines
  // that were waiting have woken.
  --state.runningRoutines;
  return 0;
}

}  // namespace

std::vector<IpsecCall> IpsecCalls() {
  IkeState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Returns a copy made under the mutex, so calls made later do not change what the test holds.
  return state.calls;
}

void FailNextIpsecCall(const std::string& function) {
  IkeState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // There is one switch: setting it again replaces a failure that is still pending.
  state.failNext = function;
}

void AcceptPolicyBringUp(bool accept) {
  IkeState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.acceptBringUp = accept;
}

IpsecObjects LiveIpsecObjects() {
  IkeState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  IpsecObjects live;
  live.addresses = state.addresses.size();
  live.ikePolicies = state.ikePolicies.size();
  // Suites are counted over all policies: two policies with 2 and 1 suites give 3.
  for (const auto& [handle, suites] : state.ikePolicies) live.ikeSuites += suites.size();
  live.ipsecPolicies = state.ipsecPolicies.size();
  return live;
}

int RunningIkeRoutines() {
  IkeState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.runningRoutines;
}

// Addresses, policies, the handle counter and the test switches outlive the stop, so
// LiveIpsecObjects still shows what the caller did not delete.
void StopIke() {
  IkeState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.initialised = false;
  // Must come before the clear, which sets the size to 0 but leaves the key bytes in the vector's
  // memory.
  mbedtls_platform_zeroize(state.key.data(), state.key.size());
  state.caCert.clear();
  state.cert.clear();
  state.key.clear();
  state.calls.clear();
  state.stopped.notify_all();
}

}  // namespace fusionkit

using namespace fusionkit;

extern "C" {

int fnsIkeWithX509Initialize(const char* name, int flags, void* buffer, int bufferSize, int port, int identityType,
                             const char* identity, int identityLength, const fns_ike_credentials* credentials) {
  // The identity must be exactly as long as stated. Looking one byte further catches a longer
  // text: "abc" with length 2 measures 3 and is refused, as is length 5, which also measures 3.
  if (name == nullptr || credentials == nullptr || identity == nullptr || identityLength <= 0 ||
      strnlen(identity, static_cast<size_t>(identityLength) + 1) != static_cast<size_t>(identityLength) ||
      bufferSize < 0 || (buffer == nullptr && bufferSize > 0) || port < 0 || port > 0xFFFF) {
    return FNS_EINVAL;
  }
  {
    // The braces release the kit lock before the state's mutex is taken, so this call does not
    // hold both at once.
    KitLockGuard kitLock;
    if (FindDevice(name) == nullptr) return 6;
  }
  IkeState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.initialised) return FNS_EALREADY;
  // Runs before any field changes, so after refused credentials IKE is still uninitialised and the
  // call can be repeated.
  if (const int error = CheckCredentials(*credentials); error != 0) return error;
  state.initialised = true;
  state.interface = name;
  state.caCert.assign(credentials->ike_ca_cert, credentials->ike_ca_cert + credentials->ike_ca_cert_length);
  state.cert.assign(credentials->ike_cert, credentials->ike_cert + credentials->ike_cert_length);
  state.key.assign(credentials->ike_key, credentials->ike_key + credentials->ike_key_length);
  // The record gets the numbers, the interface name and the identity; the credentials stay out of
  // it.
  Record(state, "fnsIkeWithX509Initialize", {flags, bufferSize, port, identityType, identityLength}, 0,
         {name, identity});
  return 0;
}

// The four routines share one body and ignore their argument: they return FNS_EINVAL at once when
// IKE is not initialised, else 0 after the stop.
int fnsIkeRcvDaemon(void*) { return RunIkeRoutine(); }
int fnsIkeSendDaemon(void*) { return RunIkeRoutine(); }
int fnsIkeClockTick(void*) { return RunIkeRoutine(); }
int fnsIKESACreateTask(void*) { return RunIkeRoutine(); }

fns_ipsec_address* fnsIPsecIPsecIPAddrNew(const struct sockaddr* address, int length, int prefixLength, int* err) {
  err = ErrorSlot(err);
  *err = FNS_EINVAL;
  ip4_addr_t v4;
  ip6_addr_t v6;
  uint32_t scope = 0;
  fns_ipsec_address made{};
  made.prefixLength = prefixLength;
  // The IPv4 reading is tried first and decides the prefix limit: a prefix length of 64 is refused
  // for IPv4 but accepted for IPv6.
  if (KitToIp4(address, length, v4)) {
    if (prefixLength < 0 || prefixLength > 32) return nullptr;
    made.family = FNS_AF_INET;
    std::memcpy(made.bytes, &v4, sizeof(v4));
  } else if (KitToIp6(address, length, v6, scope)) {
    if (prefixLength < 0 || prefixLength > 128) return nullptr;
    made.family = FNS_AF_INET6;
    std::memcpy(made.bytes, v6.addr, sizeof(made.bytes));
  } else {
    return nullptr;
  }
  IkeState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Placed after the argument checks, so a call with a bad address or prefix does not use up the
  // switch.
  if (FailsNow(state, "fnsIPsecIPsecIPAddrNew")) {
    *err = FNS_ENOMEM;
    return nullptr;
  }
  // The state owns the object from here on; fnsIPsecIPsecIPAddrDelete frees it.
  fns_ipsec_address* object = new fns_ipsec_address(made);
  state.addresses.insert(object);
  Record(state, "fnsIPsecIPsecIPAddrNew", {made.family, prefixLength}, reinterpret_cast<uintptr_t>(object),
         {AddressText(made)});
  *err = 0;
  return object;
}

void fnsIPsecIPsecIPAddrDelete(fns_ipsec_address* address) {
  IkeState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Erasing first makes the set decide: a null, foreign or already deleted pointer is not found,
  // and nothing is freed or recorded.
  if (state.addresses.erase(address) == 0) return;
  Record(state, "fnsIPsecIPsecIPAddrDelete", {}, reinterpret_cast<uintptr_t>(address));
  delete address;
}

fns_ike_policy fnsIkePolicyNew(int mode, int lifetimeSeconds, int lifetimeKbytes, int flags, int* err) {
  err = ErrorSlot(err);
  if (lifetimeSeconds < 0 || lifetimeKbytes < 0) {
    *err = FNS_EINVAL;
    return 0;
  }
  IkeState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (FailsNow(state, "fnsIkePolicyNew")) {
    *err = FNS_ENOMEM;
    return 0;
  }
  const uintptr_t handle = state.nextHandle++;
  // The lookup alone creates the entry, with an empty suite list; that makes the handle valid for
  // the calls below.
  state.ikePolicies[handle];
  Record(state, "fnsIkePolicyNew", {mode, lifetimeSeconds, lifetimeKbytes, flags}, handle);
  *err = 0;
  return handle;
}

int fnsIkePolicyDel(fns_ike_policy policy) {
  IkeState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // The policy's suites go with its entry, so they need no separate delete.
  if (state.ikePolicies.erase(policy) == 0) return FNS_EINVAL;
  Record(state, "fnsIkePolicyDel", {}, policy);
  return 0;
}

int fnsIkeSuiteAdd(fns_ike_policy policy, int group, int authentication, int encryption, int keyLength,
                   int integrity, int integrityLength, int prf) {
  IkeState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  auto it = state.ikePolicies.find(policy);
  if (it == state.ikePolicies.end()) return FNS_EINVAL;
  // An unknown policy has returned already, so it leaves the switch armed for the next valid call.
  if (FailsNow(state, "fnsIkeSuiteAdd")) return FNS_ENOMEM;
  // A suite is its seven values in argument order, the order fnsIkeSuiteDel compares in. Equal
  // suites are not merged: adding one twice stores two.
  std::vector<long long> suite{group, authentication, encryption, keyLength, integrity, integrityLength, prf};
  it->second.push_back(suite);
  Record(state, "fnsIkeSuiteAdd", suite, policy);
  return 0;
}

int fnsIkeSuiteDel(fns_ike_policy policy, int group, int authentication, int encryption, int keyLength,
                   int integrity, int integrityLength, int prf) {
  IkeState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  auto it = state.ikePolicies.find(policy);
  if (it == state.ikePolicies.end()) return FNS_EINVAL;
  const std::vector<long long> suite{group, authentication, encryption, keyLength, integrity, integrityLength, prf};
  for (auto s = it->second.begin(); s != it->second.end(); ++s) {
    if (*s == suite) {
      // Removes the first match and leaves duplicates in place. The erase invalidates the
      // iterator, so the loop must not continue after it.
      it->second.erase(s);
      Record(state, "fnsIkeSuiteDel", suite, policy);
      return 0;
    }
  }
  return FNS_EINVAL;
}

int fnsIkePeerToPolicyMapNew(fns_ike_policy policy, const fns_ipsec_address* peer, int authentication, int flags1,
                             int flags2, int identityType, int* err) {
  err = ErrorSlot(err);
  IkeState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.ikePolicies.count(policy) == 0 || !ValidAddress(state, peer)) {
    *err = FNS_EINVAL;
    return -1;
  }
  if (FailsNow(state, "fnsIkePeerToPolicyMapNew")) {
    *err = FNS_ENOMEM;
    return -1;
  }
  // The mapping lives in the record alone, with the peer as text, so the peer address may be
  // deleted afterwards.
  Record(state, "fnsIkePeerToPolicyMapNew", {authentication, flags1, flags2, identityType}, policy,
         {AddressText(*peer)});
  *err = 0;
  return 0;
}

int fnsIPsecInitProtoSelectorNoPorts(int protocol, fns_ipsec_selector* selector) {
  // The range is that of the 8-bit protocol field in an IP header.
  if (selector == nullptr || protocol < 0 || protocol > 255) return FNS_EINVAL;
  *selector = fns_ipsec_selector{protocol, 0, 0};
  IkeState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  Record(state, "fnsIPsecInitProtoSelectorNoPorts", {protocol});
  return 0;
}

// Fills the caller's structure without touching the shared state or the record; its values are
// recorded when fnsIkeIPsecTransportPolicyNew receives the structure.
int fnsIkeIPsecSAInfoInit(fns_ike_sa_info* info, int lifetimeSeconds, int lifetimeKbytes, int replayWindow,
                          int flags, int pfsGroup) {
  if (info == nullptr || lifetimeSeconds < 0 || lifetimeKbytes < 0 || replayWindow < 0) return FNS_EINVAL;
  *info = fns_ike_sa_info{};
  info->sa_lifetime_seconds = static_cast<uint32_t>(lifetimeSeconds);
  info->sa_lifetime_kbytes = static_cast<uint32_t>(lifetimeKbytes);
  info->sa_replay_window = static_cast<uint32_t>(replayWindow);
  // Flags and group are not range-checked: -1 is stored as 0xFFFFFFFF.
  info->sa_flags = static_cast<uint32_t>(flags);
  info->sa_pfs_group = static_cast<uint32_t>(pfsGroup);
  return 0;
}

fns_ipsec_policy fnsIkeIPsecTransportPolicyNew(int direction, const fns_ike_sa_info* info,
                                               const fns_ipsec_address* local, const fns_ipsec_address* peer,
                                               const fns_ipsec_selector* selector, int encrypt, int esp, int ah,
                                               int* err) {
  err = ErrorSlot(err);
  IkeState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // The order matters: both addresses are known to be live before their families are read. Mixing
  // an IPv4 with an IPv6 end is refused.
  if (info == nullptr || selector == nullptr || !ValidAddress(state, local) || !ValidAddress(state, peer) ||
      local->family != peer->family) {
    *err = FNS_EINVAL;
    return 0;
  }
  const uintptr_t handle = state.nextHandle++;
  // A new policy starts disabled until fnsIkeIPsecPolicyEnable.
  state.ipsecPolicies[handle] = false;
  // The values of info and selector are copied into the record, so the caller may reuse both
  // structures after the call.
  Record(state, "fnsIkeIPsecTransportPolicyNew",
         {direction, info->sa_lifetime_seconds, info->sa_lifetime_kbytes, info->sa_replay_window, info->sa_flags,
          info->sa_pfs_group, selector->sel_protocol, encrypt, esp, ah},
         handle, {AddressText(*local), AddressText(*peer)});
  *err = 0;
  return handle;
}

int fnsIkeIPsecPolicyEnable(fns_ipsec_policy policy) {
  IkeState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  auto it = state.ipsecPolicies.find(policy);
  if (it == state.ipsecPolicies.end()) return FNS_EINVAL;
  // Enabling a policy again succeeds as well and adds another entry to the record.
  it->second = true;
  Record(state, "fnsIkeIPsecPolicyEnable", {}, policy);
  return 0;
}

int fnsIkeIPsecPolicyDel(fns_ipsec_policy policy) {
  IkeState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.ipsecPolicies.erase(policy) == 0) return FNS_EINVAL;
  Record(state, "fnsIkeIPsecPolicyDel", {}, policy);
  return 0;
}

int fnsIkeIPsecSuiteAdd(fns_ipsec_policy policy, int ahAuthentication, int ahAuthenticationLength,
                        int espEncryption, int espKeyLength, int espAuthentication, int espAuthenticationLength,
                        int compression, int priority) {
  IkeState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.ipsecPolicies.count(policy) == 0) return FNS_EINVAL;
  if (FailsNow(state, "fnsIkeIPsecSuiteAdd")) return FNS_ENOMEM;
  // The suite is kept in the record alone; the ikeSuites count of LiveIpsecObjects does not
  // include it.
  Record(state, "fnsIkeIPsecSuiteAdd",
         {ahAuthentication, ahAuthenticationLength, espEncryption, espKeyLength, espAuthentication,
          espAuthenticationLength, compression, priority},
         policy);
  return 0;
}

int fnsIkeIPsecPolicyBringUp(fns_ipsec_policy policy) {
  IkeState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Checked before the switch, so an unknown handle gives FNS_EINVAL even while bring-ups are
  // accepted.
  if (state.ipsecPolicies.count(policy) == 0) return FNS_EINVAL;
  return state.acceptBringUp ? 0 : FNS_EIPSEC_UNAVAILABLE;
}

}  // extern "C"
