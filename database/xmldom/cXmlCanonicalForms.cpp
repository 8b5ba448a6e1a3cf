// Class numbers of deep-equal subtrees, computed with an explicit stack.
#include "database/xmldom/cXmlCanonicalForms.h"

#include <algorithm>
#include <utility>

#include "database/xmldom/cXmlElement.h"

namespace kelvorndb::xmlparse {

std::size_t cXmlCanonicalForms::KeyHash::operator()(const std::vector<std::uintptr_t>& key) const {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::uintptr_t word : key) {
        hash ^= static_cast<std::uint64_t>(word);
        hash *= 0x100000001b3ULL;
        hash ^= hash >> 29;
    }
    return static_cast<std::size_t>(hash);
}

std::uintptr_t cXmlCanonicalForms::TextNumber(const char* text) {
    return texts_.try_emplace(text ? text : "", texts_.size()).first->second;
}

// Names are interned in the document's pool, so their addresses stand for
// their contents; texts and values enter by number; the children as the
// sorted multiset of their class numbers.
std::uint32_t cXmlCanonicalForms::Classify(const cXmlElement* element) {
    std::vector<std::uintptr_t> key;
    key.reserve(3 + 2 * element->GetAttributes().size() + element->GetChildCount());
    key.push_back(reinterpret_cast<std::uintptr_t>(element->GetName()));
    key.push_back(TextNumber(element->GetText()));
    key.push_back(element->GetAttributes().size());
    for (const auto& [name, value] : element->GetAttributes()) {
        key.push_back(reinterpret_cast<std::uintptr_t>(name));
        key.push_back(TextNumber(value));
    }
    const std::size_t childStart = key.size();
    for (const cXmlElement* child : element->GetChildren()) key.push_back(known_.at(child));
    std::sort(key.begin() + static_cast<std::ptrdiff_t>(childStart), key.end());
    const auto [it, added] = classes_.try_emplace(std::move(key), static_cast<std::uint32_t>(classes_.size()));
    (void)added;
    return it->second;
}

std::uint32_t cXmlCanonicalForms::Of(const cXmlElement* element) {
    if (auto it = known_.find(element); it != known_.end()) return it->second;
    // Post-order walk: an element is classified once all its children are.
    std::vector<std::pair<const cXmlElement*, std::size_t>> stack{{element, 0}};
    while (!stack.empty()) {
        auto& [current, next] = stack.back();
        const auto& children = current->GetChildren();
        if (next < children.size()) {
            const cXmlElement* child = children[next++];
            if (!known_.count(child)) stack.emplace_back(child, 0);
            continue;
        }
        const cXmlElement* done = current;
        stack.pop_back();
        if (!known_.count(done)) known_.emplace(done, Classify(done));
    }
    return known_.at(element);
}

}  // namespace kelvorndb::xmlparse
