#pragma once
// Splitting one caller buffer into per-signal blocks, as the single-buffer
// forms of the waveform and XY calls do.
#include <cstdint>
#include <vector>

namespace kelvrnpi {

// Bytes each of n entries is given: size / n (0 when n is 0).
inline uint32_t BytesPerEntry(uint32_t size, uint32_t n) { return n == 0 ? 0 : size / n; }
// Distance between two entries' blocks: BytesPerEntry rounded down to 8.
inline uint32_t EntryStride(uint32_t size, uint32_t n) { return BytesPerEntry(size, n) & ~7u; }

// Pointers to the n blocks of a buffer laid out with EntryStride; null
// pointers for a null buffer.
template <class T>
std::vector<T*> SplitIntoBlocks(T* buffer, uint32_t size, uint32_t n) {
    std::vector<T*> blocks(n, nullptr);
    if (buffer == nullptr) return blocks;
    const uint32_t stride = EntryStride(size, n) / sizeof(T);
    for (uint32_t i = 0; i < n; ++i) blocks[i] = buffer + static_cast<uint64_t>(i) * stride;
    return blocks;
}

// Pointers to the n blocks of q elements each (block i at element i x q).
template <class T>
std::vector<T*> SplitIntoEqualBlocks(T* buffer, uint32_t q, uint32_t n) {
    std::vector<T*> blocks(n, nullptr);
    if (buffer == nullptr) return blocks;
    for (uint32_t i = 0; i < n; ++i) blocks[i] = buffer + static_cast<uint64_t>(i) * q;
    return blocks;
}

}  // namespace kelvrnpi
