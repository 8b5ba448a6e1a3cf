#pragma once
// The socket numbering both proxy sides speak (the kit's, which the host
// side's table maps), and one integer option write.
#include <cstdint>

#include "ipstack/proxy/tSocketApi.h"

namespace nKELVRNIPSTACK_23_8 {
namespace nProxySocket {

inline constexpr int32_t kFamilyIpv4 = 2;
inline constexpr int32_t kFamilyIpv6 = 10;
inline constexpr int32_t kSocketLevel = 13;
inline constexpr int32_t kReceiveBuffer = 258;
inline constexpr int32_t kSendBuffer = 259;
inline constexpr int32_t kNonBlocking = 260;
inline constexpr int32_t kPendingError = 262;
inline constexpr int32_t kLinger = 263;
inline constexpr int32_t kReuseAddress = 264;
inline constexpr int32_t kTcpLevel = 6;
inline constexpr int32_t kNoDelay = 1;
inline constexpr int32_t kShutdownBoth = 2;
inline constexpr int32_t kAddressLength = 128;

// Sets an integer option; a failure throws its status.
void SetInt(const tSocketApi& api, int64_t s, int32_t level, int32_t option, int32_t value);

}  // namespace nProxySocket
}  // namespace nKELVRNIPSTACK_23_8
