/*
 * Places elements and copies of texts and lists in one arena, so callers may reuse their buffers
 * after each call. Single items cannot be given back; the memory goes with the tree.
 */
#include "database/autosar/exTree.h"

#include <algorithm>
#include <cstring>

#include "database/xmldom/HugePageBlocks.h"

namespace kelvornar {

namespace {

constexpr std::size_t kFirstArenaBlock = 64 * 1024;

// Items are assigned into raw storage and never destroyed, so T has to be a plain type such as a
// pointer.
template <typename T>
std::span<const T> copySpan(std::pmr::memory_resource& arena, std::span<const T> items) {
    if (items.empty()) return {};
    auto* copy = static_cast<T*>(arena.allocate(items.size_bytes(), alignof(T)));
    std::copy(items.begin(), items.end(), copy);
    return {copy, items.size()};
}

}  // namespace

exTree::exTree() : arena_(kFirstArenaBlock, kelvorndb::xmlparse::hugePageBlocks()) {}

exElement* exTree::newElement(const exElement* parent, const char* name, uint32_t fileIndex, uint64_t line,
                              uint64_t column) {
    void* slot = arena_.allocate(sizeof(exElement), alignof(exElement));
    // Elements own nothing: the arena releases them without destructor calls.
    return new (slot) exElement(parent, name, fileIndex, line, column);
}

const char* exTree::copyText(std::string_view text) {
    // Empty texts share one constant and take no arena space.
    if (text.empty()) return kEmptyText;
    // A string_view need not end in a null character, so one byte is added for it.
    auto* copy = static_cast<char*>(arena_.allocate(text.size() + 1, 1));
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

std::span<const exAttribute> exTree::copyAttributes(std::span<const exAttribute> attributes) {
    return copySpan(arena_, attributes);
}

ChildList exTree::copyChildren(ChildList children) { return copySpan(arena_, children); }

}  // namespace kelvornar
