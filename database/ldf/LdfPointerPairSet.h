#pragma once
// A set of pointer pairs in one open-addressing table: two words a pair, no
// node per entry.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kelvornldf {

class ToPointerPairSet {
public:
    // Adds (first, second); false when the pair was there already. `first`
    // is never null.
    bool Insert(const void* first, const void* second);
    bool Contains(const void* first, const void* second) const;
    std::size_t Size() const { return count_; }
    // Room for `count` pairs without growing.
    void Reserve(std::size_t count) { Grow(count); }
    // Empties the set and gives its memory back.
    void Release();

private:
    using Pair = std::pair<const void*, const void*>;
    void Place(const Pair& pair);
    // Room for `count` pairs at most half the slots.
    void Grow(std::size_t count);

    std::vector<Pair> slots_;
    std::size_t count_ = 0;
};

}  // namespace kelvornldf
