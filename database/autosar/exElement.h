#pragma once
// A parsed element: pooled name, text and attribute values, the children it
// owns in document order, its file index and the position of its start tag.
#include <functional>
#include <map>

#include "database/autosar/iElement.h"

namespace kelvornar {

class exElement final : public iElement {
public:
    // The synthetic root: empty name, no parent, file index 0xFFFFFFFF.
    exElement();
    exElement(const exElement* parent, const char* name, uint32_t fileIndex, uint64_t line, uint64_t column);
    // Destroys the subtree without recursion.
    ~exElement() override;

    bool isValid() const override { return true; }
    bool hasName(std::string_view name) const override { return name == name_; }
    const char* getName() const override { return name_; }
    const char* getText() const override { return text_; }
    const iElement* getParent() const override;
    uint32_t getFileIndex() const override { return fileIndex_; }
    uint64_t getLine() const override { return line_; }
    uint64_t getColumn() const override { return column_; }
    const ElementList& getAllChildren() const override { return children_; }
    const iElement* getChild(std::string_view name, std::size_t index = 0) const override;
    bool hasChild(std::string_view name) const override;
    ElementList getChildren(std::string_view name) const override;
    const char* getAttribute(std::string_view name) const override;
    unsigned getSchemaVersion() const override;

    void setText(const char* pooledText) { text_ = pooledText; }
    // Inserts the attribute or replaces its value (both pooled).
    void setAttribute(const char* pooledName, const char* pooledValue);
    // Appends a child, which this element owns from now on.
    void addChild(exElement* child);

private:
    const char* name_;
    const char* text_ = kEmptyText;
    ElementList children_;
    const exElement* parent_;
    uint64_t line_;
    uint64_t column_;
    std::map<std::string_view, const char*, std::less<>> attributes_;
    uint32_t fileIndex_;
};

// The schema version a document element's xmlns value stands for: 4 for the
// release 4 namespace, 3 for a 3.x namespace, else 0.
unsigned schemaVersionOfNamespace(std::string_view xmlns);

}  // namespace kelvornar
