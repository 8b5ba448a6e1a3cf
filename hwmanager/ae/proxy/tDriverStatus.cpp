/*
 * Fills the status record: Set overwrites it, MergePlatformStatus does so only when it holds no
 * error yet.
 */
#include "hwmanager/ae/proxy/tDriverStatus.h"

#include <algorithm>
#include <cstring>

#include "foundation/kelapal/quarks/tStatus.h"

namespace kelvrnhm_ae_1_0 {

void tDriverStatus::Set(int32_t newCode, uint32_t newLine, const char* sourceFile) {
  code = newCode;
  line = newLine;
  // Clearing all 24 bytes first keeps the name NUL-terminated, since at most 23 are copied below.
  std::memset(file, 0, sizeof file);
  if (sourceFile == nullptr) return;
  const char* slash = std::strrchr(sourceFile, '/');
  const char* base = slash != nullptr ? slash + 1 : sourceFile;
  std::memcpy(file, base, std::min(std::strlen(base), static_cast<size_t>(kFileChars)));
}

void MergePlatformStatus(tDriverStatus& status, const nKELAPAL000::tStatus& platform) {
  if (status.IsFatal()) return;
  const auto code = static_cast<int32_t>(static_cast<uint32_t>(platform.code));
  if (platform.IsFullForm()) {
    // One byte longer than the platform's field, so the name ends in a NUL even when it fills that
    // field.
    char source[sizeof platform.file + 1] = {};
    std::memcpy(source, platform.file, sizeof platform.file);
    status.Set(code, static_cast<uint32_t>(platform.line), source);
  } else {
    status.Set(code, 0, nullptr);
  }
}

}  // namespace kelvrnhm_ae_1_0
