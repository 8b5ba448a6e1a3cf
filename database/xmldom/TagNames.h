#pragma once
// Element names of an input shortened before Expat sees it (Expat pays for
// every byte of a name, in the start tag and again in the end tag): each
// distinct name of three or more ASCII name characters gets an alias of one
// or two characters that no name of the input spells, written over it in
// every tag. Names map one to one onto aliases, so the tags pair up as they
// did; the parser turns an alias back into the name as written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvorndb::xmlparse {

class TagNames {
public:
    static constexpr std::uint32_t kKept = UINT32_MAX;

    // The id of the name at `name` (added when new), or kKept when the name
    // stays as written: shorter than three or longer than 256 bytes, or not
    // only ASCII name characters. Eight bytes from its start are readable.
    std::uint32_t Add(const char* name, std::size_t length);
    // Notes a name of one or two bytes as written, which no alias may spell.
    void AddShort(const char* name, std::size_t length);
    // Chooses the aliases, once every name is added.
    void Assign();
    // The alias of a name id (empty when the name stays as written).
    std::string_view Alias(std::uint32_t id) const;
    std::size_t NameLength(std::uint32_t id) const { return names_[id].size(); }
    static constexpr std::size_t kNoAlias = SIZE_MAX;
    // The number of the alias `name` (below AliasCount()), or kNoAlias.
    std::size_t AliasNumber(const char* name) const;
    std::size_t AliasCount() const { return byCandidate_.size(); }
    // The name alias `number` stands for.
    const char* NameOfAlias(std::size_t number) const { return names_[byCandidate_[number]].c_str(); }
    // The name `name` stands for, or null when it is no alias.
    const char* Original(const char* name) const {
        const std::size_t number = AliasNumber(name);
        return number == kNoAlias ? nullptr : NameOfAlias(number);
    }
    void Clear();

private:
    // A name by its length and its first and last eight bytes (all of it up
    // to sixteen bytes).
    struct Key {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        std::uint32_t length = 0;
        bool operator==(const Key&) const = default;
    };
    struct Slot {
        Key key;
        std::uint32_t id = kKept;
    };
    struct AliasText {
        char text[2] = {0, 0};
        std::uint8_t length = 0;
    };
    void Grow();

    std::vector<std::string> names_;
    std::vector<std::uint32_t> uses_;
    std::vector<AliasText> aliases_;  // length 0: none
    std::vector<Slot> table_;           // open addressing, power of two
    // Names of one or two characters, which no alias may spell.
    std::vector<bool> shortNames_;
    // Candidate index -> name id.
    std::vector<std::uint32_t> byCandidate_;
};

}  // namespace kelvorndb::xmlparse
