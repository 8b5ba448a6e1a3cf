#pragma once
// The status record every request of the automotive-Ethernet boards carries
// to the driver and back.
#include <cstddef>
#include <cstdint>

namespace nKELAPAL000 {
struct tStatus;
}

namespace kelvrnhm_ae_1_0 {

struct tDriverStatus {
  static constexpr size_t kFileChars = 23;

  int32_t code = 0;  // 0 success, negative error, positive warning
  uint32_t line = 0;
  char file[kFileChars + 1] = {};  // base name of the failing source file

  bool IsFatal() const { return code < 0; }
  void Clear() { *this = tDriverStatus{}; }
  // Stores code, line and the base name of `sourceFile` (cut to 23 characters).
  void Set(int32_t newCode, uint32_t newLine, const char* sourceFile);
};

static_assert(sizeof(tDriverStatus) == 32);
static_assert(offsetof(tDriverStatus, file) == 8);

// Folds a failed platform call into `status` unless it already holds an
// error: the platform code, and for a full platform record its line and the
// base name of its source file.
void MergePlatformStatus(tDriverStatus& status, const nKELAPAL000::tStatus& platform);

}  // namespace kelvrnhm_ae_1_0
