#pragma once
// Status locations and driver codes of the hardware-manager core.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"

namespace kelvrnhm {

// Component of every status the hardware manager raises.
inline constexpr uint32_t kComponent = 2;

// Source-file ids of the core's modules.
inline constexpr uint32_t kFileIdAccessor = 1;       // device requests with busy retry
inline constexpr uint32_t kFileIdCommandStream = 29;
inline constexpr uint32_t kFileIdNamedMutex = 52;
inline constexpr uint32_t kFileIdRequestProxy = 88;
inline constexpr uint32_t kFileIdDataObject = 90;
inline constexpr uint32_t kFileIdMemoryTables = 91;

// Marks `status` with an internal error at `line` of source file `FileId`.
template <uint32_t FileId>
void InternalError(cEnsStatus& status, uint32_t line) {
  status.SetInternalError(kComponent, FileId, line);
}

// Driver status code: busy, the request may be repeated.
inline constexpr int32_t kDriverBusy = 21;

// Product codes of the data objects.
inline constexpr int32_t kErrReadNotSupported = 84;       // Read on an object that cannot read
inline constexpr int32_t kErrNoResponseTable = 85;        // HasNewData without response table
inline constexpr int32_t kErrPropertyNotSettable = 86;    // device/port property, interface value
inline constexpr int32_t kErrEventDataSize = 88;          // event data over 64 bytes or not whole words
inline constexpr int32_t kErrTableNotCommitted = 131;     // table read before commit

}  // namespace kelvrnhm
