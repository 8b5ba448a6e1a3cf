/*
 * Wraps the C allocator and the 32-bit size arithmetic so that failures surface as exceptions
 * rather than null pointers or wrapped sizes.
 */
#include "foundation/vbx/core/vbxMemory.h"

#include <climits>
#include <cstdlib>
#include <new>

#include "foundation/vbx/core/vbxException.h"

namespace kel::vbx {

void* SafeMalloc(size_t size) {
    void* p = std::malloc(size);
    if (!p) throw std::bad_alloc();
    return p;
}

void* SafeRealloc(void* block, size_t size) {
    void* p = std::realloc(block, size);
    // After a failed realloc the old block is still valid and still belongs to the caller.
    if (!p && size != 0) throw std::bad_alloc();
    return p;
}

void SafeFree(void* block) noexcept {
    if (block) std::free(block);
}

uint32_t CheckedSize32(uint64_t size) {
    if (size > 0xFFFFFFFFull) KEL_VBX_THROW(exception::OutOfRange);
    return static_cast<uint32_t>(size);
}

uint32_t CheckedPlusOne(uint32_t length) {
    // The largest length would wrap to 0 when 1 is added.
    if (length == 0xFFFFFFFFu) KEL_VBX_THROW(exception::OutOfRange);
    return length + 1;
}

uint32_t CheckedByteCount(uint64_t count, size_t elementSize) {
    // Dividing the limit avoids an overflowing product; with 4-byte elements up to 1073741823 are
    // accepted.
    if (elementSize != 0 && count > 0xFFFFFFFFull / elementSize)
        KEL_VBX_THROW(exception::OutOfRange);
    return static_cast<uint32_t>(count * elementSize);
}

int CheckedInt(int64_t value) {
    if (value < INT_MIN || value > INT_MAX) KEL_VBX_THROW(exception::OutOfRange);
    return static_cast<int>(value);
}

}  // namespace kel::vbx
