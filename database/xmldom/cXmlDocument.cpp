/*
 * Keeps the storage and name tables behind one parsed tree. Elements and copied texts go into an
 * arena that ResetTree empties in one step, while names go into a string pool that outlives a
 * reset, so translated names keep their addresses from one parse to the next. Prefixes are
 * resolved in two stages: the declarations in scope lead from a prefix in the input to a URI, and
 * the registered namespaces lead from that URI to the prefix used in the tree. Sizing the arena
 * comes before the first element of a parse.
 */
#include "database/xmldom/cXmlDocument.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "database/xmldom/HugePageBlocks.h"
#include "database/xmldom/NameSlot.h"

namespace kelvorndb::xmlparse {

namespace {
constexpr std::size_t kFirstArenaBlock = 16 * 1024;
// A larger first block is left to the arena's own growth.
constexpr std::uint64_t kLargestFirstArenaBlock = std::uint64_t{256} << 20;
}  // namespace

cXmlDocument::cXmlDocument()
    : cXmlElement(nullptr, "", kNoOffset),
      arena_(kFirstArenaBlock, hugePageBlocks()),
      pool_(std::make_unique<kelvornfx::ToStringPoolSTL>()) {
    // Probed once per document, under the locale in force at construction.
    expectedSeparator_ = DetectDecimalSeparator();
    otherSeparator_ = expectedSeparator_ == '.' ? ',' : '.';
}

cXmlDocument::~cXmlDocument() = default;

cXmlDocument& cXmlDocument::GetDocument() const { return const_cast<cXmlDocument&>(*this); }

cXmlElement* cXmlDocument::NewElement(cXmlElement* parent, const char* name, std::uint64_t offset) {
    try {
        void* slot = arena_.allocate(sizeof(cXmlElement), alignof(cXmlElement));
        // Elements own nothing outside the arena: they are never destroyed
        // one by one.
        return new (slot) cXmlElement(parent, name, offset);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void cXmlDocument::ExpectInput(std::uint64_t bytes) {
    // The tree of a generated file takes about its size or more.
    if (bytes <= kFirstArenaBlock) return;
    // A new arena in place: the member stays one of known type (its calls inline).
    std::destroy_at(&arena_);
    // Rebuilding drops whatever the arena held, so no element or copied text may be in use yet.
    // Inputs above 256 MiB start with a 256 MiB block.
    std::construct_at(&arena_, static_cast<std::size_t>(std::min(bytes, kLargestFirstArenaBlock)), hugePageBlocks());
}

void cXmlDocument::ResetTree() {
    // Must come before the release, because element lists are stored in the arena.
    ForgetContent();
    arena_.release();
    positions_ = SourcePositions();
    declared_.clear();
    refusedNumbers_.clear();
    refusedSeen_.clear();
}

void cXmlDocument::NoteRefusedNumber(const cXmlElement* element) {
    if (refusedSeen_.insert(element).second) refusedNumbers_.push_back(element);
}

char cXmlDocument::DetectDecimalSeparator() {
    double probe = 0;
    // With '.' as the separator the scan stops at the comma and yields 3, outside the range; with
    // ',' it yields 3.14.
    if (std::sscanf("3,14", "%lf", &probe) == 1 && probe > 3.13 && probe < 3.15) return ',';
    return '.';
}

const char* cXmlDocument::RegisterNamespace(const char* uri, const char* preferredPrefix) {
    if (!uri || !preferredPrefix) return nullptr;
    if (const char* existing = PrefixOfUri(uri)) return existing;
    try {
        std::string candidate = preferredPrefix;
        // In a new document, three unknown URIs that all prefer "ns" get "ns", "ns0" and "ns1", as
        // the counter carries on between calls.
        while (prefixToUri_.count(candidate.c_str())) {
            char generated[32];
            std::snprintf(generated, sizeof generated, "ns%u", generatedCounter_++);
            candidate = generated;
        }
        const char* internedUri = pool_->Intern(uri);
        const char* internedPrefix = pool_->Intern(candidate.c_str());
        if (!internedUri || !internedPrefix) return nullptr;
        // Both maps hold bare pointers, so keys and values must be the pool's copies, not the
        // caller's text.
        uriToPrefix_.emplace(internedUri, internedPrefix);
        prefixToUri_.emplace(internedPrefix, internedUri);
        return internedPrefix;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

const char* cXmlDocument::PrefixOfUri(const char* uri) const {
    if (!uri) return nullptr;
    auto found = uriToPrefix_.find(uri);
    return found == uriToPrefix_.end() ? nullptr : found->second;
}

void cXmlDocument::DeclarePrefix(const char* prefix, const char* uri) {
    const char* internedUri = pool_->Intern(uri ? uri : "");
    if (!internedUri) return;
    try {
        // A stack per prefix lets an inner declaration hide an outer one until UndeclarePrefix
        // pops it.
        declared_[prefix ? prefix : ""].push_back(internedUri);
    } catch (const std::bad_alloc&) {
    }
}

void cXmlDocument::UndeclarePrefix(const char* prefix) {
    auto found = declared_.find(prefix ? prefix : "");
    if (found == declared_.end()) return;
    found->second.pop_back();
    if (found->second.empty()) declared_.erase(found);
}

const char* cXmlDocument::DeclaredUri(const char* prefix) const {
    auto found = declared_.find(prefix ? prefix : "");
    if (found == declared_.end() || found->second.empty()) return nullptr;
    return found->second.back();
}

const char* cXmlDocument::TranslateName(const char* expatName) {
    if (!expatName) return nullptr;
    const std::string_view name(expatName);
    RecentName& recent = recentNames_[recentNameSlot(name, kRecentNames)];
    // Different names can share a slot, so the whole name is compared.
    if (recent.translated && recent.name == name) return recent.translated;
    if (const auto cached = translatedNames_.find(name); cached != translatedNames_.end()) {
        // The view stays good because the map's nodes do not move when it grows and its entries
        // are not erased.
        recent = {cached->first, cached->second};
        return cached->second;
    }
    // The last colon splits, since a URI may hold colons itself: "urn:a:Wall" gives the URI
    // "urn:a" and the local name "Wall".
    const std::size_t separator = name.rfind(':');
    try {
        const char* translated = nullptr;
        if (separator == std::string_view::npos) {
            translated = pool_->Intern(expatName);
        } else {
            const std::string uri(name.substr(0, separator));
            const char* prefix = PrefixOfUri(uri.c_str());
            if (!prefix) prefix = RegisterNamespace(uri.c_str(), "ns");
            if (!prefix) return nullptr;
            scratch_.assign(prefix);
            scratch_.append(name.substr(separator));
            translated = pool_->Intern(scratch_.c_str());
        }
        if (translated) translatedNames_.emplace(name, translated);
        return translated;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

const char* cXmlDocument::TranslateValue(const char* value) {
    if (!value) return nullptr;
    // A value such as "12:30" has a colon too; unless "12" is a declared prefix whose URI is
    // registered, it falls through to the plain copy.
    const char* separator = std::strrchr(value, ':');
    if (separator) {
        try {
            std::string prefix(value, separator - value);
            const char* uri = DeclaredUri(prefix.c_str());
            const char* mapped = uri ? PrefixOfUri(uri) : nullptr;
            if (mapped) {
                scratch_.assign(mapped);
                scratch_.append(separator);
                return pool_->Intern(scratch_.c_str());
            }
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return CopyText(value);
}

const char* cXmlDocument::CopyText(std::string_view text) {
    try {
        // One byte more than the text, for the NUL; the copy lasts until the arena is released or
        // rebuilt.
        char* copy = static_cast<char*>(arena_.allocate(text.size() + 1, 1));
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
        return copy;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace kelvorndb::xmlparse
