#pragma once
// Classes of deep-equal elements: two elements get the same class number
// exactly when they have the same name, text and attributes and children
// that pair one to one with equal children in any order. Numbers are
// worked out bottom-up without recursion and kept per element, so comparing
// many elements of one document costs about the size of their subtrees.
#include <cstdint>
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

    std::unordered_map<const cXmlElement*, std::uint32_t> known_;
    std::unordered_map<std::vector<std::uintptr_t>, std::uint32_t, KeyHash> classes_;
};

}  // namespace kelvorndb::xmlparse
