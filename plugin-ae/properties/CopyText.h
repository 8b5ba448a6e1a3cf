#pragma once
// Copies a text with its terminating zero into a caller's buffer.
#include <cstdint>
#include <string>

#include "foundation/ensStatus/cEnsStatus.h"

namespace nVORNPLUGIN_AE100 {

// A null buffer records an internal error, a size below the length + 1
// 0xBFF6308E (with `fileId` and `line`).
void CopyTextOut(const std::string& text, uint32_t size, void* buffer, cEnsStatus& status, uint32_t fileId,
                 uint32_t line);

}  // namespace nVORNPLUGIN_AE100
