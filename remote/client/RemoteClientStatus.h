#pragma once
// Where the remote client reports from, and the conversion of the exception
// in flight into the status an export returns.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"

namespace nVORNRAPIC100 {

using nZOVURA000::cExceptionBase;

inline constexpr uint32_t kRemoteClientComponent = 29;
inline constexpr uint32_t kPathGetterFileId = 1;
inline constexpr uint32_t kExportsFileId = 2;
inline constexpr char kComponentName[] = "kelvornc";

// Call only inside a catch handler: cExceptionBase gives its status word's
// code, kelerr::Exception its record's code, anything else
// kelvornErrRemoteCall.
int32_t StatusFromCurrentException() noexcept;

}  // namespace nVORNRAPIC100
