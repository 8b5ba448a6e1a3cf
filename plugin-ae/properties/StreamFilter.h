#pragma once
// The stream (AVB) receive filter: callers read and write 28-byte records
// with the destination MAC address as text; the data object takes 12-byte
// hardware records with the address as bytes. The caller holds the session
// mutex around each call.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"

class iDobEnsIF;

namespace nVORNPLUGIN_AE100 {

inline constexpr uint32_t kReceiveFilterRecordSize = 28;
inline constexpr uint32_t kReceiveFilterHardwareSize = 12;
inline constexpr uint32_t kReceiveFilterMacTextSize = 21;

// A MAC address parsed from its text: six hexadecimal fields of one or two
// digits separated by colons, nothing after them.
struct tMACAddress {
  uint8_t bytes[6] = {};
  // False for a malformed text (or one longer than 18 characters).
  bool Parse(const char* text, size_t length);
};

namespace nKELVRNAE100 {
// One entry as the session converts it.
struct tAvbFilterConfig {
  bool first = false, second = false, third = false;  // flag bits 2, 0 and 1
  uint8_t mac[6] = {};
  uint16_t value16 = 0;
  uint8_t value8 = 0;
};
}  // namespace nKELVRNAE100

// qvPropSession_IntfEnetEptReceiveFilter:
void SetReceiveFilter(iDobEnsIF& dob, uint32_t size, const void* records, cEnsStatus& status);
void GetReceiveFilter(iDobEnsIF& dob, uint32_t size, void* buffer, cEnsStatus& status);
void GetReceiveFilterSize(iDobEnsIF& dob, uint32_t& size, cEnsStatus& status);

}  // namespace nVORNPLUGIN_AE100
