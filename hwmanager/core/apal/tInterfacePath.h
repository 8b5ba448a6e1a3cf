#pragma once
// Device-node path of one device interface, as read from its
// "interfacePath" file.
#include <cstddef>
#include <cstdint>

namespace nKELAPAL000 {

struct tInterfacePath {
  static constexpr size_t kCapacity = 256;  // at most 255 characters and the NUL

  char text[kCapacity] = {};
  uint64_t size = kCapacity;  // bytes of the buffer
  uint64_t used = 0;          // bytes used, NUL included
};

}  // namespace nKELAPAL000
