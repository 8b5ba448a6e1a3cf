#pragma once
// One window of device memory mapped from a device node.
#include <cstdint>

namespace nKELAPAL000 {

struct tMappingRecord {
  void* address = nullptr;  // null when nothing is mapped
  uint64_t length = 0;      // bytes
};

}  // namespace nKELAPAL000
