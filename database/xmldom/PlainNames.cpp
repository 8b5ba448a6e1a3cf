/*
 * Resolves prefixed XML names against the declarations in scope and caches the results. For each
 * element, Declare has to run before its names are looked up, and End after its content, with the
 * same depth. Find looks in the recent slots, then in the full cache, and calls Resolve last. A
 * change of declarations empties both caches, because the same written name may then mean
 * something else.
 */
#include "database/xmldom/PlainNames.h"

#include <cstring>
#include <new>

#include "database/xmldom/NameSlot.h"
#include "database/xmldom/cXmlDocument.h"

namespace kelvorndb::xmlparse {

namespace {

constexpr const char* kXmlUri = "http://www.w3.org/XML/1998/namespace";
constexpr const char* kXmlnsUri = "http://www.w3.org/2000/xmlns/";

bool isReservedPrefix(std::string_view prefix) { return prefix == "xml" || prefix == "xmlns"; }

// Whether a name part after a colon starts as namespace processing requires
// (a letter or '_'; other bytes, among them every non-ASCII one, are left to
// that processing).
bool startsLocalPart(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_';
}


}  // namespace

bool PlainNames::IsDeclaration(const char* attributeName) {
    // strncmp stops at a terminator, so index 5 is read only when the first five characters
    // matched. A name such as "xmlnsfoo" is no declaration.
    return std::strncmp(attributeName, "xmlns", 5) == 0 && (attributeName[5] == '\0' || attributeName[5] == ':');
}

// Can return false after some of the element's prefixes are already declared, so the caller must
// not go on with this state.
bool PlainNames::Declare(cXmlDocument& document, const char** attributes, std::size_t depth) {
    if (!attributes) return true;
    bool declared = false;
    try {
        for (std::size_t i = 0; attributes[i] && attributes[i + 1]; i += 2) {
            const char* name = attributes[i];
            if (!IsDeclaration(name)) continue;
            const char* prefix = name[5] == ':' ? name + 6 : "";
            const char* uri = attributes[i + 1];
            if ((name[5] == ':' && (!startsLocalPart(*prefix) || std::strchr(prefix, ':'))) ||
                isReservedPrefix(prefix) || !*uri ||
                std::strcmp(uri, kXmlUri) == 0 || std::strcmp(uri, kXmlnsUri) == 0)
                return false;
            // Recorded before the document is told, so a prefix the document holds has an entry by
            // which End can undo it.
            declared_.emplace_back(depth, prefix);
            document.DeclarePrefix(prefix, uri);
            declared = true;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (declared) Forget();
    return true;
}

// Looks only at the back of declared_, so elements must be ended innermost first. One element may
// have several entries, all with its depth.
void PlainNames::End(cXmlDocument& document, std::size_t depth) {
    bool ended = false;
    while (!declared_.empty() && declared_.back().first == depth) {
        document.UndeclarePrefix(declared_.back().second.c_str());
        declared_.pop_back();
        ended = true;
    }
    if (ended) Forget();
}

const char* PlainNames::Find(cXmlDocument& document, const char* name, int kind, bool element) {
    const std::string_view text(name);
    Recent& recent = recent_[kind][recentNameSlot(text, kRecent)];
    // A null `translated` marks an unused slot. The full name is compared because different names
    // can share a slot.
    if (recent.translated && recent.name == text) return recent.translated;
    Cache& cache = names_[kind];
    if (const auto known = cache.find(text); known != cache.end()) {
        // The slot views the key inside the map node, which stays in place when the map grows and
        // goes away only in Forget.
        recent = {known->first, known->second};
        return known->second;
    }
    const char* translated = Resolve(document, name, element);
    if (!translated) return nullptr;
    try {
        const auto added = cache.emplace(name, translated).first;
        // Running out of memory here loses only the caching; the translation found is still
        // returned.
        recent = {added->first, added->second};
    } catch (const std::bad_alloc&) {
    }
    return translated;
}

// With "p" bound to "urn:a", the name "p:item" is looked up as "urn:a:item". An unprefixed name
// with no namespace goes to the document as written.
const char* PlainNames::Resolve(cXmlDocument& document, const char* name, bool element) {
    const char* colon = std::strchr(name, ':');
    const char* uri = nullptr;
    const char* local = name;
    try {
        if (colon) {
            if (colon == name || !startsLocalPart(colon[1]) || std::strchr(colon + 1, ':')) return nullptr;
            const std::string prefix(name, colon);
            if (isReservedPrefix(prefix)) return nullptr;
            uri = document.DeclaredUri(prefix.c_str());
            if (!uri) return nullptr;
            local = colon + 1;
        } else if (element) {
            uri = document.DeclaredUri("");
        }
        if (!uri) return document.TranslateName(name);
        expanded_.assign(uri).append(1, ':').append(local);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return document.TranslateName(expanded_.c_str());
}

// Both levels are emptied together, since the recent slots view keys of the maps.
void PlainNames::Forget() {
    ++generation_;
    for (int kind = 0; kind < 2; ++kind) {
        names_[kind].clear();
        for (Recent& recent : recent_[kind]) recent = {};
    }
}

// The generation keeps counting up, so a translation held from before is still seen as outdated.
// The document's own prefixes are not touched.
void PlainNames::Clear() {
    Forget();
    declared_.clear();
}

}  // namespace kelvorndb::xmlparse
