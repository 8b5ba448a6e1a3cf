#pragma once
// Test hooks of the kit's IKE and IPsec calls: what was called with which
// values and handles, in call order.
#include <cstdint>
#include <string>
#include <vector>

namespace fusionkit {

struct IpsecCall {
  std::string function;
  std::vector<long long> values;   // the numeric arguments
  std::vector<std::string> texts;  // interface, identity, addresses as text
  uintptr_t handle = 0;            // the object made or worked on
};

std::vector<IpsecCall> IpsecCalls();

// Ends IKE: the IKE routines return, the record is emptied and IKE may be
// initialised again.
void StopIke();
// The IKE routines that run (wait for the stop) now.
int RunningIkeRoutines();

// Fault switches: the next call of `function` (fnsIPsecIPsecIPAddrNew,
// fnsIkePolicyNew, fnsIkeSuiteAdd, fnsIkePeerToPolicyMapNew or
// fnsIkeIPsecSuiteAdd) fails with FNS_ENOMEM and makes nothing; "" clears it.
void FailNextIpsecCall(const std::string& function);
// With `accept` a policy is brought up (no traffic flows all the same);
// without it (the start) the bring-up fails with FNS_EIPSEC_UNAVAILABLE.
void AcceptPolicyBringUp(bool accept);

// The objects made and not deleted yet.
struct IpsecObjects {
  size_t addresses = 0;
  size_t ikePolicies = 0;
  size_t ikeSuites = 0;
  size_t ipsecPolicies = 0;
  bool operator==(const IpsecObjects&) const = default;
};
IpsecObjects LiveIpsecObjects();

}  // namespace fusionkit
