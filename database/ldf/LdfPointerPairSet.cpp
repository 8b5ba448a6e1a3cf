/*
 * Stores pairs in a power-of-two table with linear probing, where a null first marks a free slot.
 * Insert checks for the pair, grows the table if needed and then places it. At most half the slots
 * are filled, so each probe meets a free one.
 */
#include "database/ldf/LdfPointerPairSet.h"

namespace kelvornldf {

namespace {

std::size_t hashPair(const void* first, const void* second) {
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(first) * 0x9E3779B97F4A7C15ull;
    h ^= reinterpret_cast<std::uintptr_t>(second) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    h ^= h >> 29;
    return static_cast<std::size_t>(h * 0xBF58476D1CE4E5B9ull);
}

}  // namespace

void ToPointerPairSet::Place(const Pair& pair) {
    const std::size_t mask = slots_.size() - 1;
    // The mask replaces a modulo: with 64 slots, 63 steps on to 0.
    for (std::size_t i = hashPair(pair.first, pair.second) & mask;; i = (i + 1) & mask) {
        if (!slots_[i].first) {
            slots_[i] = pair;
            return;
        }
    }
}

bool ToPointerPairSet::Contains(const void* first, const void* second) const {
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hashPair(first, second) & mask; slots_[i].first; i = (i + 1) & mask) {
        if (slots_[i].first == first && slots_[i].second == second) return true;
    }
    return false;
}

bool ToPointerPairSet::Insert(const void* first, const void* second) {
    if (Contains(first, second)) return false;
    // The 33rd pair needs 66 slots, so a table of 64 grows to 128.
    if ((count_ + 1) * 2 > slots_.size()) Grow(count_ + 1);
    Place(Pair(first, second));
    ++count_;
    return true;
}

void ToPointerPairSet::Grow(std::size_t count) {
    std::size_t size = 64;
    while (size < count * 2) size *= 2;
    if (size <= slots_.size()) return;
    std::vector<Pair> old(size, Pair(nullptr, nullptr));
    old.swap(slots_);
    for (const Pair& pair : old) {
        // Slots depend on the table size, so each pair is placed anew.
        if (pair.first) Place(pair);
    }
}

void ToPointerPairSet::Release() {
    std::vector<Pair>().swap(slots_);
    count_ = 0;
}

}  // namespace kelvornldf
