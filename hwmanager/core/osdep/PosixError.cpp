/*
 * Turns a system error number into an exception with its text and a coarse code.
 */
#include "hwmanager/core/osdep/PosixError.h"

#include <cerrno>
#include <cstring>

namespace kel::vbx::osdep {

PosixError::PosixError(int line, const char* file) : PosixError(line, file, errno) {}

PosixError::PosixError(int line, const char* file, int errorNumber)
    : OSException(line, file), errorNumber_(errorNumber) {
  char buffer[256];
  // The GNU strerror_r returns the text, which need not be in buffer.
  message_ = ::strerror_r(errorNumber, buffer, sizeof buffer);
}

uint32_t PosixError::GetErrorCode() const noexcept {
  if (errorNumber_ == 0) return 0;
  if (errorNumber_ == ENOENT) return kCodeNotFound;
  return kCodeOther;
}

}  // namespace kel::vbx::osdep
