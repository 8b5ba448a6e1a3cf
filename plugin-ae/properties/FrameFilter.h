#pragma once
// The frame filter: packet-filter expressions, comma-separated, compiled
// with libpcap into one program of 8-byte BPF instructions that the port's
// data object applies; several expressions each follow a marker
// instruction (code 0xFFFF, k = the expression's instruction count). The
// session keeps the text it was given; the listing prints the program the
// data object holds. The caller holds the session mutex around each call.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"

class iDobEnsIF;

namespace nVORNPLUGIN_AE100 {

inline constexpr uint16_t kFilterMarkerCode = 0xFFFF;
inline constexpr int kFilterLinkTypeEthernet = 1;
inline constexpr uint32_t kFilterNetmaskUnknown = 0xFFFFFFFF;

// One instruction as libpcap lays it out.
struct tFilterInstruction {
  uint16_t code;
  uint8_t jt;
  uint8_t jf;
  uint32_t k;
};
static_assert(sizeof(tFilterInstruction) == 8);

// The program of `text`: commas at either end dropped; an empty rest gives
// an empty program; an expression that does not compile records 0xBFF6325B.
std::vector<tFilterInstruction> CompileFrameFilter(const std::string& text, cEnsStatus& status,
                                                   uint32_t snapshotLength, int linkType, bool optimise,
                                                   uint32_t netmask);

// The listing of the data object's program: "Filter Index: n" before each
// expression of several, then libpcap's line of each instruction, numbered
// from 0 within its expression; one line each, newline-terminated.
void FrameFilterListing(std::string& text, iDobEnsIF& dob, cEnsStatus& status);

// Session properties. `storedText` is the session's frame-filter text.
// qvPropSession_EnetFrameFilter:
void SetFrameFilter(iDobEnsIF& dob, std::string& storedText, uint32_t size, const void* value, cEnsStatus& status);
void GetFrameFilterSize(iDobEnsIF& dob, const std::string& storedText, uint32_t& size, cEnsStatus& status);
void GetFrameFilter(iDobEnsIF& dob, const std::string& storedText, uint32_t size, void* buffer, cEnsStatus& status);
// qvPropSession_EnetFrameFilterProgram (its get is the data object's):
void SetFrameFilterProgram(iDobEnsIF& dob, std::string& storedText, uint32_t size, const void* value,
                           cEnsStatus& status);
// qvPropSession_EnetFrameFilterListing (read-only):
void GetFrameFilterListingSize(iDobEnsIF& dob, uint32_t& size, cEnsStatus& status);
void GetFrameFilterListing(iDobEnsIF& dob, uint32_t size, void* buffer, cEnsStatus& status);
void SetFrameFilterListing(iDobEnsIF& dob, cEnsStatus& status);

}  // namespace nVORNPLUGIN_AE100
