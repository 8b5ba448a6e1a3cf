#pragma once
// Memory and size rules shared by every kel::vbx container.
#include <cstddef>
#include <cstdint>

namespace kel::vbx {

// malloc / realloc that throw std::bad_alloc instead of returning null
// (SafeRealloc to size 0 may return null). SafeFree ignores null.
void* SafeMalloc(size_t size);
void* SafeRealloc(void* block, size_t size);
void SafeFree(void* block) noexcept;

// Size checks; each throws exception::OutOfRange.
// A size that must fit 32 bits.
uint32_t CheckedSize32(uint64_t size);
// length + 1 (room for a terminator), which must fit 32 bits.
uint32_t CheckedPlusOne(uint32_t length);
// count * elementSize, which must fit 32 bits.
uint32_t CheckedByteCount(uint64_t count, size_t elementSize);
// A value that must fit an int (results of comparisons).
int CheckedInt(int64_t value);

}  // namespace kel::vbx
