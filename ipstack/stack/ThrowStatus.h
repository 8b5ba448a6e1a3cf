#pragma once
// Raising a status code as kelerr::Exception.
#include <cstdint>

#include "foundation/status/kelerrStatus.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

// Throws kelerr::Exception holding `code` with its source location.
[[noreturn]] void ThrowStatus(int32_t code, const kelerr::SourceLocation& location);

}  // namespace nKELVRNIPSTACK_LIB_23_8
