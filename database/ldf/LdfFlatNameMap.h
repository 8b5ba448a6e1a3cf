#pragma once
// Name-keyed entries in one block, in strcmp order of the names: two words
// an entry where a tree spends a node and an allocation. Entries added in
// name order are appended; many added in any order are appended unordered
// and put in order once. A parse that appends finds its entries meanwhile
// through a ToInternedIndex. `Entries` is the block: a vector, or one that
// holds few entries in place.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kelvornldf {

template <class V, class Entries = std::vector<std::pair<const char*, V>>>
class ToFlatNameMap {
public:
    using mapped_type = V;
    using value_type = std::pair<const char*, V>;
    using iterator = typename Entries::iterator;
    using const_iterator = typename Entries::const_iterator;

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void reserve(std::size_t count) { entries_.reserve(count); }

    // Lookups see the entries appended unordered only once they are ordered.
    iterator find(const char* name) {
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
        const iterator at = lowerBound(name);
        if (at != entries_.end() && std::strcmp(at->first, name) == 0) return {at, false};
        return {entries_.insert(at, value_type(name, std::move(value))), true};
    }
    V& operator[](const char* name) { return emplace(name, V{}).first->second; }
    void erase(iterator at) { entries_.erase(at); }

    // Appends `name`, known not to be held, without ordering.
    void AppendUnordered(const char* name, V value) { entries_.emplace_back(name, std::move(value)); }
    // Puts what was appended unordered in place: the run in order is kept,
    // the rest sorted and merged into it.
    void Order() {
        const auto byName = [](const value_type& a, const value_type& b) { return std::strcmp(a.first, b.first) < 0; };
        const iterator middle = std::is_sorted_until(entries_.begin(), entries_.end(), byName);
        if (middle == entries_.end()) return;
        std::stable_sort(middle, entries_.end(), byName);
        std::inplace_merge(entries_.begin(), middle, entries_.end(), byName);
        entries_.shrink_to_fit();
    }

private:
    iterator lowerBound(const char* name) {
        return std::lower_bound(entries_.begin(), entries_.end(), name,
                                [](const value_type& entry, const char* key) { return std::strcmp(entry.first, key) < 0; });
    }

    Entries entries_;
};

// Positions of a flat map's entries by interned name while a parse appends
// to the map unordered: one 4-byte slot an entry, at most half full. Every
// name the map holds must be interned in one pool (equal texts, one
// pointer); the map is changed only through Append meanwhile.
class ToInternedIndex {
public:
    // The entry of `name`, ordered or not; end() if none.
    template <class Map>
    typename Map::iterator Find(Map& map, const char* name) {
        if (slots_.empty()) Reindex(map, map.size() + 1);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = slotOf(name) & mask; slots_[i]; i = (i + 1) & mask) {
            const auto at = map.begin() + (slots_[i] - 1);
            if (at->first == name) return at;
        }
        return map.end();
    }
    // Appends `name`, known not to be held; false when the map has as many
    // entries as the index can tell apart.
    template <class Map>
    bool Append(Map& map, const char* name, typename Map::mapped_type value) {
        if (map.size() >= kMaxEntries) return false;
        if (slots_.empty() || 2 * (map.size() + 1) > slots_.size()) Reindex(map, map.size() + 1);
        map.AppendUnordered(name, std::move(value));
        Place(map, map.size() - 1);
        return true;
    }

private:
    static constexpr std::size_t kMaxEntries = std::numeric_limits<std::uint32_t>::max() / 4;

    static std::size_t slotOf(const char* name) {
        std::uint64_t h = reinterpret_cast<std::uintptr_t>(name) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
        return static_cast<std::size_t>(h);
    }
    // Room for `count` entries at most half the slots.
    template <class Map>
    void Reindex(const Map& map, std::size_t count) {
        std::size_t slots = 16;
        while (slots < 2 * count) slots *= 2;
        slots_.assign(slots, 0);
        for (std::size_t i = 0; i < map.size(); ++i) Place(map, i);
    }
    template <class Map>
    void Place(const Map& map, std::size_t position) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = slotOf(map.begin()[position].first) & mask;
        while (slots_[i]) i = (i + 1) & mask;
        slots_[i] = static_cast<std::uint32_t>(position + 1);
    }

    // Positions + 1; 0: empty.
    std::vector<std::uint32_t> slots_;
};

}  // namespace kelvornldf
