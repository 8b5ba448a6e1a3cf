#pragma once
// Texts of statuses through the error translator.
#include <cstdint>
#include <string>

#include "foundation/status/kelerrStatus.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

// The text of `status` (left unchanged) in language 0-3 (others: English),
// for the Vizaro environment or none. With `debugAllowed` and the debug
// toggle on, the script translator is named and the debug report added.
// A translator failure gives "Unknown error " and the code.
std::string GetStatusErrorText(const kelerr::Status& status, bool vizaro, uint32_t language, bool debugAllowed);

// Writes a NUL at buffer[size - 1] and at most size - 1 bytes of `text`
// zero-padded before it. True when the whole text fitted.
bool CopyErrorText(const std::string& text, char* buffer, uint64_t size) noexcept;

}  // namespace nKELVRNIPSTACK_LIB_23_8
