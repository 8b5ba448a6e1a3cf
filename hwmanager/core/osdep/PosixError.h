#pragma once
// Operating-system error records of kel::vbx::osdep.
#include <cstdint>
#include <string>

#include "foundation/vbx/core/vbxException.h"

namespace kel::vbx::osdep {

// An error number of the system with its text (strerror). Code 0 for error
// number 0, 7 for ENOENT, 42 for every other.
class PosixError : public OSException {
 public:
  static constexpr uint32_t kCodeOther = 42;
  static constexpr uint32_t kCodeNotFound = 7;

  // With the current errno.
  PosixError(int line, const char* file);
  PosixError(int line, const char* file, int errorNumber);

  int ErrorNumber() const noexcept { return errorNumber_; }
  const char* what() const noexcept override { return message_.c_str(); }
  uint32_t GetErrorCode() const noexcept override;

 private:
  int errorNumber_;
  std::string message_;
};

}  // namespace kel::vbx::osdep
