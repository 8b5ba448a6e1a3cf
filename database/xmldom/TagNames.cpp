/*
 * Gives each distinct longer name an id, counts its uses, and hands out the shortest free
 * spellings by frequency. Add and AddShort must have seen the whole input before Assign, which
 * fixes both directions: id to alias for rewriting tags, candidate number to id for reading them
 * back. Ids index the name, use and alias lists alike, and the hash table merely holds them, so
 * its growth leaves them valid.
 */
#include "database/xmldom/TagNames.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

#include "database/xmldom/PlainNameBytes.h"

namespace kelvorndb::xmlparse {

namespace {

// Aliases: one character of kFirst, then two of kFirst and kSecond.
constexpr std::string_view kFirst = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";
constexpr std::string_view kSecond = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_0123456789.-";
// 53 aliases of one character and 53 * 65 of two, 3498 together.
constexpr std::size_t kCandidates = kFirst.size() + kFirst.size() * kSecond.size();
// Longer names stay as written.
constexpr std::size_t kLongestAliased = 256;
constexpr std::size_t kShortKeys = 256 + 256 * 256;
constexpr std::size_t kMostProbes = 16;

using Positions = std::array<std::int16_t, 256>;

constexpr Positions positionsIn(std::string_view alphabet) {
    Positions positions{};
    for (auto& p : positions) p = -1;
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        positions[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int16_t>(i);
    return positions;
}

constexpr Positions kFirstAt = positionsIn(kFirst);
constexpr Positions kSecondAt = positionsIn(kSecond);

// One-byte names take keys 0 to 255 and two-byte names those above: "ab" gives 256 + 97 * 256 + 98
// = 25186. The name must not be empty.
std::size_t shortKey(std::string_view name) {
    const auto c0 = static_cast<unsigned char>(name[0]);
    return name.size() == 1 ? c0 : 256 + c0 * 256u + static_cast<unsigned char>(name[1]);
}

// After the 53 single characters the second character turns fastest: 53 is "AA", 118 is "BA".
// AliasNumber computes the inverse, so the two must change together.
std::string candidate(std::size_t k) {
    if (k < kFirst.size()) return std::string(1, kFirst[k]);
    k -= kFirst.size();
    return {kFirst[k / kSecond.size()], kSecond[k % kSecond.size()]};
}

std::uint64_t hashOf(std::uint64_t head, std::uint64_t tail, std::uint32_t length) {
    std::uint64_t h = (head * 0x9E3779B97F4A7C15ull) ^ (tail + length);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

bool isPlain(const char* name, std::size_t length) {
    if (kPlainNameBytes[static_cast<unsigned char>(name[0])] != 2) return false;
    for (std::size_t i = 1; i < length; ++i)
        if (kPlainNameBytes[static_cast<unsigned char>(name[i])] == 0) return false;
    return true;
}

}  // namespace

// Names of three or more bytes need no such note, as an alias has at most two.
void TagNames::AddShort(const char* name, std::size_t length) {
    if (shortNames_.empty()) shortNames_.resize(kShortKeys);
    shortNames_[shortKey({name, length})] = true;
}

std::uint32_t TagNames::Add(const char* name, std::size_t length) {
    if (length < 3 || length > kLongestAliased) return kKept;
    Key key;
    key.length = static_cast<std::uint32_t>(length);
    std::memcpy(&key.head, name, 8);
    if (length >= 8) {
        std::memcpy(&key.tail, name + length - 8, 8);
    } else {
        // Clears the bytes read beyond a short name, so that what follows it in the input cannot
        // alter the key. On a little-endian machine length 3 shifts by 40 and keeps the low 24
        // bits, the three name bytes.
        key.head &= ~0ull >> (64 - 8 * length);
    }
    const std::uint64_t hash = hashOf(key.head, key.tail, key.length);
    // Keeps at least half the slots free, and creates the first 256 when the table is empty.
    if (names_.size() * 2 >= table_.size()) Grow();
    const std::size_t mask = table_.size() - 1;
    // Names made to share a slot end the search early: a name kept as
    // written in some tags and shortened in others only makes its tags
    // mismatch, and the input is parsed again as it is.
    std::size_t probes = 0;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        if (++probes > kMostProbes) return kKept;
        Slot& slot = table_[i];
        if (slot.id == kKept) {
            // Only a new name is checked: a known one equals a plain name.
            // More names than aliases: the rest stay as written.
            if (names_.size() >= kCandidates || !isPlain(name, length)) return kKept;
            names_.emplace_back(name, length);
            uses_.push_back(1);
            slot = {key, static_cast<std::uint32_t>(names_.size() - 1)};
            return slot.id;
        }
        // Head and tail cover a name of up to 16 bytes. Beyond that the middle is compared too:
        // for 20 bytes, the 4 from offset 8.
        if (slot.key == key &&
            (length <= 16 || std::memcmp(names_[slot.id].data() + 8, name + 8, length - 16) == 0)) {
            ++uses_[slot.id];
            return slot.id;
        }
    }
}

void TagNames::Grow() {
    std::vector<Slot> old = std::move(table_);
    table_.assign(old.empty() ? 256 : old.size() * 2, Slot{});
    const std::size_t mask = table_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.id == kKept) continue;
        // The stored names are distinct, so a free slot is sought without comparing keys.
        std::size_t i = hashOf(slot.key.head, slot.key.tail, slot.key.length) & mask;
        while (table_[i].id != kKept) i = (i + 1) & mask;
        table_[i] = slot;
    }
}

void TagNames::Assign() {
    // The most used names get the one-character aliases.
    std::vector<std::uint32_t> order(names_.size());
    std::iota(order.begin(), order.end(), 0u);
    // Names with equal counts stay in the order they were first added.
    std::stable_sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) { return uses_[a] > uses_[b]; });
    aliases_.assign(names_.size(), AliasText{});
    byCandidate_.assign(kCandidates, kKept);
    std::size_t k = 0;
    for (std::uint32_t id : order) {
        while (k < kCandidates && !shortNames_.empty() && shortNames_[shortKey(candidate(k))]) ++k;
        // Names left over keep an alias of length 0, which Alias returns as an empty view.
        if (k >= kCandidates) break;
        const std::string text = candidate(k);
        AliasText& alias = aliases_[id];
        alias.length = static_cast<std::uint8_t>(text.size());
        std::memcpy(alias.text, text.data(), text.size());
        // Candidates skipped above stay kKept, so AliasNumber does not take a short name of the
        // input for an alias.
        byCandidate_[k++] = id;
    }
}

std::string_view TagNames::Alias(std::uint32_t id) const {
    return id < aliases_.size() ? std::string_view(aliases_[id].text, aliases_[id].length) : std::string_view();
}

// Tests run from left to right and stop at the NUL, so a one-character name is not read past its
// end.
std::size_t TagNames::AliasNumber(const char* name) const {
    const int first = kFirstAt[static_cast<unsigned char>(name[0])];
    if (first < 0) return kNoAlias;
    std::size_t k = static_cast<std::size_t>(first);
    if (name[1] != '\0') {
        const int second = kSecondAt[static_cast<unsigned char>(name[1])];
        if (second < 0 || name[2] != '\0') return kNoAlias;
        k = kFirst.size() + static_cast<std::size_t>(first) * kSecond.size() + static_cast<std::size_t>(second);
    }
    return k < byCandidate_.size() && byCandidate_[k] != kKept ? k : kNoAlias;
}

void TagNames::Clear() {
    names_.clear();
    uses_.clear();
    aliases_.clear();
    table_.clear();
    // Must end up empty, not just reused: AddShort then resizes it with all flags false.
    shortNames_.clear();
    byCandidate_.clear();
}

}  // namespace kelvorndb::xmlparse
