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

}  // namespace fusionkit
