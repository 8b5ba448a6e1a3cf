#pragma once
// Object-id blob that the session plug-in passes when it creates a hardware
// data object; copied unchanged into the create request.
#include <cstddef>
#include <cstdint>

namespace kelvrnpi {

struct tMessageAddress {
  static constexpr uint32_t kMaxDataBytes = 16;

  uint16_t wordCount = 0;             // 32-bit data words
  uint16_t reserved = 0;
  uint8_t data[kMaxDataBytes] = {};   // whole 32-bit words
  uint32_t totalLength = 4;           // data bytes plus 4
};

static_assert(sizeof(tMessageAddress) == 24);
static_assert(offsetof(tMessageAddress, data) == 4);
static_assert(offsetof(tMessageAddress, totalLength) == 20);

}  // namespace kelvrnpi
