/*
 * Hands a string out as a zero-terminated text through a caller's sized buffer, writing either the
 * whole text or nothing.
 */
#include "plugin-ae/properties/CopyText.h"

#include <cstring>

#include "plugin-ae/common/PiaeIds.h"

namespace nVORNPLUGIN_AE100 {

void CopyTextOut(const std::string& text, uint32_t size, void* buffer, cEnsStatus& status, uint32_t fileId,
                 uint32_t line) {
  if (status.IsFatal()) return;
  if (buffer == nullptr) {
    status.SetInternalError(kPiaeComponent, fileId, line);
    return;
  }
  // Widened to 64 bits so that adding the zero cannot wrap; "abc" needs a size of 4.
  if (uint64_t(size) < uint64_t(text.size()) + 1) {
    status.SetError(kPiaeComponent, fileId, line, kelvornErrBufferTooSmall);
    return;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

}  // namespace nVORNPLUGIN_AE100
