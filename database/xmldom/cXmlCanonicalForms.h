#pragma once
// Classes of deep-equal elements: two elements get the same class number
// exactly when they have the same name, text and attributes and children
// that pair one to one with equal children in any order. Numbers are
// worked out bottom-up without recursion and kept per element, so comparing
// many elements of one document costs about the size of their subtrees.
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvorndb::xmlparse {

class cXmlElement;

class cXmlCanonicalForms {
public:
    // The class number of the element's subtree. The subtree must not change
    // while this object is in use.
    std::uint32_t Of(const cXmlElement* element);

private:
    struct KeyHash {
        std::size_t operator()(const std::vector<std::uintptr_t>& key) const;
    };
    std::uint32_t Classify(const cXmlElement* element);
    // A number per distinct text (texts and attribute values are copies,
    // not interned); the texts outlive this object with their document.
    std::uintptr_t TextNumber(const char* text);

    std::unordered_map<const cXmlElement*, std::uint32_t> known_;
    std::unordered_map<std::vector<std::uintptr_t>, std::uint32_t, KeyHash> classes_;
    std::unordered_map<std::string_view, std::uintptr_t> texts_;
};

}  // namespace kelvorndb::xmlparse
