#pragma once
// An element of the parsed AUTOSAR tree. Names, texts and attribute values
// are pooled texts (never null) that live as long as the import's string
// pool. A missing element is answered by the one null element, so chains of
// lookups need no checks.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kelvornar {

class iElement;
using ElementList = std::vector<const iElement*>;
// A view of an element's children, valid as long as the tree.
using ChildList = std::span<const iElement* const>;

// The text handed out for a missing name, text or attribute.
inline constexpr const char* kEmptyText = "";

class iElement {
public:
    iElement() = default;
    virtual ~iElement() = default;
    iElement(const iElement&) = delete;
    iElement& operator=(const iElement&) = delete;

    virtual bool isValid() const = 0;
    virtual bool hasName(std::string_view name) const = 0;
    virtual const char* getName() const = 0;
    virtual const char* getText() const = 0;
    virtual const iElement* getParent() const = 0;
    virtual uint32_t getFileIndex() const = 0;
    virtual uint64_t getLine() const = 0;
    virtual uint64_t getColumn() const = 0;
    // All children in document order.
    virtual ChildList getAllChildren() const = 0;
    // The index-th child (from 0) of that name, else the null element.
    virtual const iElement* getChild(std::string_view name, std::size_t index = 0) const = 0;
    virtual bool hasChild(std::string_view name) const = 0;
    // The children of that name in document order (a new list).
    virtual ElementList getChildren(std::string_view name) const = 0;
    // The value, or the empty text when absent.
    virtual const char* getAttribute(std::string_view name) const = 0;
    // 4, 3 or 0, from the xmlns of the first file's document element.
    virtual unsigned getSchemaVersion() const = 0;

    // The text of the first SHORT-NAME child (empty when there is none).
    const char* getShortNameText() const { return getChild("SHORT-NAME")->getText(); }
};

// The element that stands for every missing one: not valid, empty name and
// text, its own parent and child, file index 0xFFFFFFFF, schema version 0.
const iElement* GetNullElement();

}  // namespace kelvornar
