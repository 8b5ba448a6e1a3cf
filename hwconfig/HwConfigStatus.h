#pragma once
// Status words of the hardware-configuration store: component 10 and the
// source-file ids its failures are recorded with.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvrnhc {

inline constexpr uint32_t kComponent = 10;

namespace fileid {
inline constexpr uint32_t kDevice = 1;
inline constexpr uint32_t kSession = 2;
inline constexpr uint32_t kPort = 3;
inline constexpr uint32_t kExports = 4;
inline constexpr uint32_t kPathExports = 5;
inline constexpr uint32_t kSessionManager = 7;
inline constexpr uint32_t kReader = 8;
inline constexpr uint32_t kFileAccess = 9;
inline constexpr uint32_t kProtocolCheck = 11;
inline constexpr uint32_t kStorage = 12;
inline constexpr uint32_t kSessionStatus = 13;
}  // namespace fileid

// Throw nZOVURA000::cExceptionBase with a product code, an internal error or
// a platform code.
[[noreturn]] void ThrowError(uint32_t fileId, uint32_t line, int32_t code);
[[noreturn]] void ThrowInternal(uint32_t fileId, uint32_t line);
[[noreturn]] void ThrowSystem(uint32_t fileId, uint32_t line, int32_t platformCode);

// Call only inside a catch handler: records the exception in flight into
// `status`. A status exception gives its own status, lack of memory
// 0xBFF63010, anything else an internal error at (fileId, line).
void RecordCurrentException(cEnsStatus& status, uint32_t fileId, uint32_t line) noexcept;

}  // namespace kelvrnhc
