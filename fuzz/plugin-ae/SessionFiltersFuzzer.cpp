// Caller texts of the automotive-Ethernet session filters: the first byte
// chooses the reader, the rest is its text. Frame-filter texts are compiled
// as the session compiles them (a program must be well-formed: every marker
// counts the instructions of its expression exactly); MAC texts of
// stream-filter records are parsed, and a parsed address printed and parsed
// again must give the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin-ae/properties/FrameFilter.h"
#include "plugin-ae/properties/StreamFilter.h"

using namespace nVORNPLUGIN_AE100;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    if (text.size() > 512) return 0;  // libpcap's compiler is slow on long texts
    cEnsStatus status;
    const auto program = CompileFrameFilter(text.c_str(), status, 1500, kFilterLinkTypeEthernet, true,
                                            kFilterNetmaskUnknown);
    if (status.IsFatal() && !program.empty()) std::abort();
    if (!program.empty() && program[0].code == kFilterMarkerCode) {
      for (size_t i = 0; i < program.size(); i += program[i].k + 1)
        if (program[i].code != kFilterMarkerCode || program[i].k == 0 || program[i].k > program.size() - i - 1)
          std::abort();
    }
    return 0;
  }
  tMACAddress mac;
  if (!mac.Parse(text.data(), text.size())) return 0;
  char printed[18];
  std::snprintf(printed, sizeof printed, "%02X:%02X:%02X:%02X:%02X:%02X", mac.bytes[0], mac.bytes[1], mac.bytes[2],
                mac.bytes[3], mac.bytes[4], mac.bytes[5]);
  tMACAddress again;
  if (!again.Parse(printed, 17) || std::memcmp(again.bytes, mac.bytes, 6) != 0) std::abort();
  return 0;
}
