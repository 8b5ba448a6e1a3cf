#pragma once
// Reads a stack process's status file into a caller's status.
#include <string_view>

#include "foundation/status/kelerrStatus.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

// `name` is the stack's IPC name (kIpcNamePrefix and the stack name). The
// file's code is offered to `status` by the code rule; when taken, the
// file's second line becomes the detail. Every failure leaves `status` as it
// was and is swallowed. Call it before setting the caller's own code.
void ReadStatusFile(std::string_view name, kelerr::Status& status);

}  // namespace nKELVRNIPSTACK_LIB_23_8
