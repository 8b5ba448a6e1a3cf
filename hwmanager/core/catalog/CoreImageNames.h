#pragma once
// The core's firmware and FPGA image-name tables, indexed by the catalogue
// rows' firmware and FPGA indexes. A build may replace entries of the FPGA
// table in a copy of its own.
#include <cstdint>

namespace kelvrnhm {

inline constexpr uint32_t kFirmwareImageCount = 11;
inline constexpr uint32_t kFpgaImageCount = 16;
extern const char* const kFirmwareImages[kFirmwareImageCount];
extern const char* const kFpgaImages[kFpgaImageCount];

}  // namespace kelvrnhm
