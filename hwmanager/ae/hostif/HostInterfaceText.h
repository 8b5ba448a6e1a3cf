#pragma once
// The three port texts the host answers for an automotive-Ethernet port:
// the IPv4 address and the name of the host network interface that carries
// the port's MAC address, and its description (always empty).
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvrnhm_ae_1_0 {

// Status location of the lookup and the text copy.
inline constexpr uint32_t kFileIdHostInterface = 3;
// Reported size of every answer: the longest IPv4 text or interface name
// with its NUL.
inline constexpr uint32_t kHostTextSize = 16;

inline constexpr uint32_t kHostSelectorIpV4 = 0x031000EB;
inline constexpr uint32_t kHostSelectorName = 0x031000EC;
inline constexpr uint32_t kHostSelectorDescription = 0x031000ED;

// Writes 16 to `returned`; a null buffer or a status holding an error ends
// there. Otherwise looks the MAC up among the host's interfaces and copies
// the selected text ("0.0.0.0" / empty when none matches); a buffer under
// 16 bytes gives 0xBFF6308E.
void LookUpHostInterfaceText(const uint8_t (&mac)[6], uint32_t selector, void* buffer, uint32_t bufferSize,
                             uint32_t* returned, cEnsStatus& status);

// Copies `text` with its NUL: a text longer than `reportedSize` - 1 is an
// internal error, a buffer smaller than `reportedSize` 0xBFF6308E; then
// nothing is copied.
void CopyTextToBuffer(const char* text, void* buffer, uint32_t bufferSize, uint32_t reportedSize,
                      cEnsStatus& status);

}  // namespace kelvrnhm_ae_1_0
