#pragma once
// The storage of one parsed element tree: the synthetic root, and an arena
// that holds every element, text, attribute list and child list, released
// all at once with the tree.
#include <memory_resource>
#include <span>
#include <string_view>

#include "database/autosar/exElement.h"

namespace kelvornar {

class exTree {
public:
    exTree();
    exTree(const exTree&) = delete;
    exTree& operator=(const exTree&) = delete;

    exElement& root() { return root_; }
    const exElement& root() const { return root_; }

    // A new element in the arena; its parent lists it only once given its
    // children (exElement::setChildren).
    exElement* newElement(const exElement* parent, const char* name, uint32_t fileIndex, uint64_t line,
                          uint64_t column);
    // Arena copies; an empty text is kEmptyText.
    const char* copyText(std::string_view text);
    std::span<const exAttribute> copyAttributes(std::span<const exAttribute> attributes);
    ChildList copyChildren(ChildList children);

private:
    std::pmr::monotonic_buffer_resource arena_;
    exElement root_;
};

}  // namespace kelvornar
