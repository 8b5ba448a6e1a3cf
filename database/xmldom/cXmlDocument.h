#pragma once
// The parsed document: a root element whose children are the file's top
// level elements, the string pool and the namespace table.
#include <functional>
#include <map>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "database/xmldom/ToStringPoolSTL.h"
#include "database/xmldom/cXmlElement.h"

namespace kelvorndb::xmlparse {

class cXmlDocument : public cXmlElement {
public:
    cXmlDocument();
    ~cXmlDocument() override;

    cXmlDocument& GetDocument() const override;
    kelvornfx::IfcStringPool& StringPool() const { return *pool_; }
    // Storage of the elements and their lists, released with the document
    // (blocks straight from the system, large ones on huge pages).
    std::pmr::memory_resource& Arena() { return arena_; }
    // Sizes the arena's first block for the tree of an input of `bytes`
    // (large inputs then fill huge pages from the start); only on an empty
    // tree, right after ResetTree.
    void ExpectInput(std::uint64_t bytes);
    // A new element in the arena (not yet listed by its parent), or null
    // when memory runs out.
    cXmlElement* NewElement(cXmlElement* parent, const char* name, std::uint64_t offset);
    // Drops every element, text and position for a new parse; namespace
    // registrations and interned names stay.
    void ResetTree();

    // Elements whose text a typed child reader refused as a number (not a
    // whole number, or out of its type's range), once each in the order met;
    // the reader reports them with their lines.
    void NoteRefusedNumber(const cXmlElement* element);
    const std::vector<const cXmlElement*>& RefusedNumbers() const { return refusedNumbers_; }

    // Where the parsed input's bytes lie (filled by the parser).
    SourcePositions& Positions() { return positions_; }
    TextPosition PositionOf(std::uint64_t offset) const { return positions_.At(offset); }

    // Makes names in `uri` come out with `preferredPrefix`; when that prefix
    // is taken by another URI, the next free generated prefix "ns%u" is used.
    // A URI that already has a prefix keeps it. Returns the URI's prefix, or
    // null when memory runs out.
    const char* RegisterNamespace(const char* uri, const char* preferredPrefix);
    // The prefix registered for `uri`, or null.
    const char* PrefixOfUri(const char* uri) const;

    // Namespace declarations in scope while parsing.
    void DeclarePrefix(const char* prefix, const char* uri);
    void UndeclarePrefix(const char* prefix);
    const char* DeclaredUri(const char* prefix) const;

    // "uri:local" as "prefix:local" (registering an unknown URI under "ns"),
    // interned; names without ':' interned unchanged. Null when memory runs out.
    const char* TranslateName(const char* expatName);
    // "p:rest" as "mapped:rest" when p is a declared prefix whose URI has a
    // prefix (interned); any other value copied unchanged into the arena.
    // Null when memory runs out.
    const char* TranslateValue(const char* value);
    // A NUL-ended copy of `text` in the arena (texts and attribute values are
    // mostly distinct: copying them is cheaper than interning); null when
    // memory runs out.
    const char* CopyText(std::string_view text);

    // The decimal separator that "%lf" expects in the current locale.
    char ExpectedDecimalSeparator() const { return expectedSeparator_; }
    static char DetectDecimalSeparator();

private:
    std::pmr::monotonic_buffer_resource arena_;
    std::unique_ptr<kelvornfx::IfcStringPool> pool_;
    std::map<const char*, const char*, TextLess> uriToPrefix_;
    std::map<const char*, const char*, TextLess> prefixToUri_;
    // Declared prefix -> URIs, innermost declaration last.
    std::map<std::string, std::vector<const char*>> declared_;
    unsigned generatedCounter_ = 0;
    // Expat name -> translated name: a URI keeps its prefix once it has one,
    // so each distinct name is translated once.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, const char*, NameHash, std::equal_to<>> translatedNames_;
    // The last translations by a cheap hash of the name's end, before the map.
    struct RecentName {
        std::string_view name;  // views the map's key
        const char* translated = nullptr;
    };
    static constexpr std::size_t kRecentNames = 256;
    RecentName recentNames_[kRecentNames];
    std::string scratch_;
    SourcePositions positions_;
    std::vector<const cXmlElement*> refusedNumbers_;
    std::unordered_set<const cXmlElement*> refusedSeen_;
    char expectedSeparator_;
    char otherSeparator_;
};

}  // namespace kelvorndb::xmlparse
