#pragma once
// Names as written ("p:local"), from Expat without namespace processing,
// resolved as that processing would resolve them: the element's own
// declarations first, then the expanded "uri:local" name translated by the
// document. What the processing would refuse or treat specially (an unbound
// or reserved prefix, more than one colon, an empty or reserved namespace
// name) is not resolved: the caller parses with namespace processing then.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvorndb::xmlparse {

class cXmlDocument;

class PlainNames {
public:
    // Declares the "xmlns" attributes of an element opened at `depth`;
    // false when namespace processing is needed.
    bool Declare(cXmlDocument& document, const char** attributes, std::size_t depth);
    // Ends the declarations of the element at `depth`.
    void End(cXmlDocument& document, std::size_t depth);
    // "xmlns" or "xmlns:...".
    static bool IsDeclaration(const char* attributeName);

    // The translated name, or null when namespace processing is needed (or
    // memory ran out). An unprefixed element name is in the default
    // namespace, an unprefixed attribute name in none.
    const char* Element(cXmlDocument& document, const char* name) { return Find(document, name, 0, true); }
    const char* Attribute(cXmlDocument& document, const char* name) { return Find(document, name, 1, false); }
    void Clear();
    // Changes whenever translations made before may no longer hold.
    std::uint64_t Generation() const { return generation_; }

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // Name as written -> translated name, while the declarations stay.
    using Cache = std::unordered_map<std::string, const char*, NameHash, std::equal_to<>>;

    const char* Find(cXmlDocument& document, const char* name, int kind, bool element);
    const char* Resolve(cXmlDocument& document, const char* name, bool element);
    void Forget();

    // Per kind (elements, attributes): all names resolved, and the last ones
    // by a cheap hash of the name's end, looked at first.
    Cache names_[2];
    struct Recent {
        std::string_view name;  // views the cache's key
        const char* translated = nullptr;
    };
    static constexpr std::size_t kRecent = 256;
    Recent recent_[2][kRecent];
    // (depth, prefix) of the declarations in scope, innermost last.
    std::vector<std::pair<std::size_t, std::string>> declared_;
    std::string expanded_;
    std::uint64_t generation_ = 1;
};

}  // namespace kelvorndb::xmlparse
