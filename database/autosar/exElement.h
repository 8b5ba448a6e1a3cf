#pragma once
// A parsed element: pooled name, text, attributes and children in document
// order, its file index and the position of its start tag. It owns none of
// them: the tree that built it (exTree) holds their storage, so an element
// costs one arena slot and nothing needs freeing element by element.
#include <span>

#include "database/autosar/iElement.h"

namespace kelvornar {

// One attribute: name and value, both null-terminated and stable.
struct exAttribute {
    const char* name;
    const char* value;
};

class exElement final : public iElement {
public:
    // The synthetic root: empty name, no parent, file index 0xFFFFFFFF.
    exElement();
    exElement(const exElement* parent, const char* name, uint32_t fileIndex, uint64_t line, uint64_t column);

    bool isValid() const override { return true; }
    bool hasName(std::string_view name) const override { return name == name_; }
    const char* getName() const override { return name_; }
    const char* getText() const override { return text_; }
    const iElement* getParent() const override;
    uint32_t getFileIndex() const override { return fileIndex_; }
    uint64_t getLine() const override { return line_; }
    uint64_t getColumn() const override { return column_; }
    ChildList getAllChildren() const override { return {children_, childCount_}; }
    const iElement* getChild(std::string_view name, std::size_t index = 0) const override;
    bool hasChild(std::string_view name) const override;
    ElementList getChildren(std::string_view name) const override;
    const char* getAttribute(std::string_view name) const override;
    unsigned getSchemaVersion() const override;

    // The storage handed over here must outlive the element.
    void setText(const char* text) { text_ = text; }
    // Attributes with distinct names.
    void setAttributes(std::span<const exAttribute> attributes);
    void setChildren(ChildList children);

private:
    const char* name_;
    const char* text_ = kEmptyText;
    const exElement* parent_;
    const iElement* const* children_ = nullptr;
    const exAttribute* attributes_ = nullptr;
    uint64_t line_;
    uint64_t column_;
    uint32_t childCount_ = 0;
    uint32_t attributeCount_ = 0;
    uint32_t fileIndex_;
};

// The schema version a document element's xmlns value stands for: 4 for the
// release 4 namespace, 3 for a 3.x namespace, else 0.
unsigned schemaVersionOfNamespace(std::string_view xmlns);

}  // namespace kelvornar
