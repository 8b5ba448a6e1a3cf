#pragma once
// The calling thread's last status: replaced by every framed export,
// freed when the thread ends.
#include "foundation/status/kelerrStatus.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

// Code 0 and "{}", then a copy of `status` when its code is not 0.
void SetLastStatus(const kelerr::Status& status) noexcept;
// Code 0 and "{}".
void ClearLastStatus() noexcept;
// Merges the last status into `status` (an error it holds stays).
void GetLastStatus(kelerr::Status& status) noexcept;
// The last status's code; 0 in a thread that has none.
int32_t GetLastStatusCode() noexcept;

}  // namespace nKELVRNIPSTACK_LIB_23_8
