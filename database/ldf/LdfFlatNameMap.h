#pragma once
// Name-keyed entries in one block, in strcmp order of the names: two words
// an entry where a tree spends a node and an allocation. Entries added in
// name order are appended; a parse that adds them in any order appends them
// unordered, finds them by their interned pointer meanwhile, and puts them
// in order once.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kelvornldf {

template <class V>
class ToFlatNameMap {
public:
    using value_type = std::pair<const char*, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void reserve(std::size_t count) { entries_.reserve(count); }

    iterator find(const char* name) {
        Order();
        const iterator at = lowerBound(name);
        return at != entries_.end() && std::strcmp(at->first, name) == 0 ? at : entries_.end();
    }
    const_iterator find(const char* name) const { return const_cast<ToFlatNameMap*>(this)->find(name); }
    std::size_t count(const char* name) const { return find(name) == end() ? 0 : 1; }
    // Throws std::out_of_range for a name not held.
    const V& at(const char* name) const {
        const const_iterator found = find(name);
        if (found == end()) throw std::out_of_range("no such name");
        return found->second;
    }

    // Adds `name` unless held; a name after the last one costs no shifting.
    std::pair<iterator, bool> emplace(const char* name, V value) {
        Order();
        const iterator at = lowerBound(name);
        if (at != entries_.end() && std::strcmp(at->first, name) == 0) return {at, false};
        const iterator placed = entries_.insert(at, value_type(name, std::move(value)));
        ordered_ = entries_.size();
        return {placed, true};
    }
    V& operator[](const char* name) { return emplace(name, V{}).first->second; }
    void erase(iterator at) {
        Order();
        entries_.erase(at);
        ordered_ = entries_.size();
    }

    // The entry of the interned `name` among every entry, ordered or not
    // (all names held must be interned in the same pool); end() if none.
    iterator FindInterned(const char* name) {
        if (index_.empty()) Reindex(entries_.size() + 1);
        const std::size_t mask = index_.size() - 1;
        for (std::size_t i = slotOf(name) & mask; index_[i]; i = (i + 1) & mask) {
            if (entries_[index_[i] - 1].first == name) return entries_.begin() + (index_[i] - 1);
        }
        return entries_.end();
    }
    // Appends the interned `name`, known not to be held, without ordering;
    // false when the entries cannot be indexed any more.
    bool AppendInterned(const char* name, V value) {
        if (entries_.size() >= kMaxIndexed) return false;
        if (index_.empty() || 2 * (entries_.size() + 1) > index_.size()) Reindex(entries_.size() + 1);
        entries_.emplace_back(name, std::move(value));
        Place(entries_.size() - 1);
        return true;
    }
    // Appends `name`, known not to be held, without ordering: the next
    // lookup or Order puts it in place.
    void AppendUnordered(const char* name, V value) { entries_.emplace_back(name, std::move(value)); }
    // Puts the entries appended unordered in order and drops their index.
    void Order() {
        if (!index_.empty()) std::vector<std::uint32_t>().swap(index_);
        if (ordered_ == entries_.size()) return;
        const auto byName = [](const value_type& a, const value_type& b) { return std::strcmp(a.first, b.first) < 0; };
        const iterator middle = entries_.begin() + static_cast<std::ptrdiff_t>(ordered_);
        std::stable_sort(middle, entries_.end(), byName);
        std::inplace_merge(entries_.begin(), middle, entries_.end(), byName);
        ordered_ = entries_.size();
        entries_.shrink_to_fit();
    }

private:
    static constexpr std::size_t kMaxIndexed = std::numeric_limits<std::uint32_t>::max() / 4;

    static std::size_t slotOf(const char* name) {
        std::uint64_t h = reinterpret_cast<std::uintptr_t>(name) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
        return static_cast<std::size_t>(h);
    }
    iterator lowerBound(const char* name) {
        return std::lower_bound(entries_.begin(), entries_.end(), name,
                                [](const value_type& entry, const char* key) { return std::strcmp(entry.first, key) < 0; });
    }
    // Room for `count` entries at most half the slots.
    void Reindex(std::size_t count) {
        std::size_t slots = 16;
        while (slots < 2 * count) slots *= 2;
        index_.assign(slots, 0);
        for (std::size_t i = 0; i < entries_.size(); ++i) Place(i);
    }
    void Place(std::size_t position) {
        const std::size_t mask = index_.size() - 1;
        std::size_t i = slotOf(entries_[position].first) & mask;
        while (index_[i]) i = (i + 1) & mask;
        index_[i] = static_cast<std::uint32_t>(position + 1);
    }

    std::vector<value_type> entries_;
    // Entries before this position are in name order.
    std::size_t ordered_ = 0;
    // Positions + 1 of the entries by interned pointer while appending.
    std::vector<std::uint32_t> index_;
};

}  // namespace kelvornldf
