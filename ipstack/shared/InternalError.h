#pragma once
// The "internal_error" member that records a lower layer's failure in a
// status detail: {"code": id, "string": message, "api": layer}.
#include <cstdint>

#include "foundation/status/kelerrStatus.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

// Appends "internal_error" at the top level of the status's detail.
void AppendInternalError(kelerr::Status& status, int code, const char* message, const char* api);

// Throws a fresh status with `code` at `location` and the lower layer's
// failure as "internal_error".
[[noreturn]] void ThrowWithInternalError(int32_t code, const kelerr::SourceLocation& location, int internalCode,
                                         const char* message, const char* api);

}  // namespace nKELVRNIPSTACK_LIB_23_8
