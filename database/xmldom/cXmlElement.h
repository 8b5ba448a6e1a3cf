#pragma once
// One element of an XML document: interned name, trimmed text, attributes,
// children in document order and the position of its start tag. Missing
// elements are answered by one shared null element. Elements and their
// attribute and child lists live in the document's arena and go with it.
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <span>

#include "database/xmldom/SourcePositions.h"

namespace kelvornfx {
class IfcStringPool;
}

namespace kelvorndb::xmlparse {

class cXmlDocument;

class cXmlElement {
public:
    // Offset of elements that were not read from an input.
    static constexpr std::uint64_t kNoOffset = UINT64_MAX;

    // `name` must be interned in the document's pool (or static for the null
    // element). Elements under a document are made by cXmlDocument::NewElement;
    // `offset` is the input byte where the start tag begins.
    cXmlElement(cXmlElement* parent, const char* name, std::uint64_t offset);
    virtual ~cXmlElement() = default;
    cXmlElement(const cXmlElement&) = delete;
    cXmlElement& operator=(const cXmlElement&) = delete;

    // Text of GetChild(name, n); the empty text for a null name or a missing child.
    virtual const char* GetChildText(const char* name, std::size_t n = 0) const;
    // The document this element belongs to; throws std::logic_error for an
    // element without a document (the null element included).
    virtual cXmlDocument& GetDocument() const;
    // The n-th (0-based) child of that name in document order, else the null element.
    virtual cXmlElement* GetChild(const char* name, std::size_t n = 0) const;
    virtual bool IsValid() const { return true; }

    const char* GetName() const { return name_; }
    const char* GetText() const { return text_; }
    void SetText(const char* text) { text_ = text ? text : ""; }
    std::span<cXmlElement* const> GetChildren() const { return {children_.items, children_.size}; }
    std::size_t GetChildCount() const { return children_.size; }
    cXmlElement* GetParent() const { return parent_; }
    std::uint64_t GetOffset() const { return offset_; }
    // Line and column of the start tag, found when asked; {0, 0} for an
    // element not read from an input.
    TextPosition GetPosition() const;
    std::uint64_t GetLine() const { return GetPosition().line; }
    std::uint64_t GetColumn() const { return GetPosition().column; }

    // Value of an attribute, or the empty text when absent.
    const char* GetAttribute(const char* name) const;
    // Interns both texts and adds the pair unless the name is present (the
    // first value stays). False when interning fails or on the null element.
    bool SetAttribute(const char* name, const char* value);
    // Adds an already interned pair; false when the name is present or
    // memory runs out. The list lives in the document's arena (the first
    // form finds it through GetDocument, which throws without a document).
    bool AddInternedAttribute(const char* name, const char* value);
    bool AddInternedAttribute(const char* name, const char* value, std::pmr::memory_resource& arena);
    // Appends a new child; the null element when memory runs out.
    cXmlElement* AddChild(const char* name);
    // Appends a child made in the document's arena (by the parser); false
    // when memory runs out.
    bool AppendChild(cXmlElement* child, std::pmr::memory_resource& arena);
    kelvornfx::IfcStringPool& GetStringPool() const;

    // Attribute "Enabled" of the first child of that name: "true" 0,
    // "false" 1, "all" 2; anything else or no child 3.
    int GetEnabledSwitch(const char* childName) const;

    // Typed child readers: false (output untouched) for an empty or missing
    // text, or when nothing could be converted.
    bool GetChildU8(const char* name, std::uint8_t& value, std::size_t n = 0) const;
    bool GetChildU16(const char* name, std::uint16_t& value, std::size_t n = 0) const;
    bool GetChildU32(const char* name, std::uint32_t& value, std::size_t n = 0) const;
    bool GetChildI16(const char* name, std::int16_t& value, std::size_t n = 0) const;
    bool GetChildI32(const char* name, std::int32_t& value, std::size_t n = 0) const;
    bool GetChildU64(const char* name, std::uint64_t& value, std::size_t n = 0) const;
    bool GetChildDouble(const char* name, double& value, std::size_t n = 0) const;
    bool GetChildDuration(const char* name, double& seconds, std::size_t n = 0) const;
    bool GetChildBool(const char* name, bool& value, std::size_t n = 0) const;

    // Same names and texts, same attributes in the same order, and children
    // that pair up one to one in any order. Interned texts compare by
    // pointer, so only elements of one document compare equal.
    static bool IsEqual(const cXmlElement& a, const cXmlElement& b);

    struct TextLess {
        bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
    };
    struct Attribute {
        const char* name;
        const char* value;
    };
    // Sorted by name.
    std::span<const Attribute> GetAttributes() const { return {attributes_.items, attributes_.size}; }

protected:
    // Forgets text, attributes and children (their storage goes with the arena).
    void ForgetContent() {
        text_ = "";
        attributes_ = {};
        children_ = {};
    }

private:
    // A list in arena storage that doubles its capacity when full.
    template <typename T>
    struct ArenaList {
        T* items = nullptr;
        std::uint32_t size = 0;
        std::uint32_t capacity = 0;
        // Makes room for one more; false when memory runs out.
        bool Reserve(std::pmr::memory_resource& arena);
    };

    const char* name_;
    const char* text_ = "";
    ArenaList<Attribute> attributes_;
    ArenaList<cXmlElement*> children_;
    cXmlElement* parent_;
    std::uint64_t offset_;
};

// The element that stands for every missing one.
class NullElement_ : public cXmlElement {
public:
    NullElement_();
    const char* GetChildText(const char* name, std::size_t n = 0) const override;
    cXmlDocument& GetDocument() const override;
    cXmlElement* GetChild(const char* name, std::size_t n = 0) const override;
    bool IsValid() const override { return false; }
};

cXmlElement* GetNullElement();

}  // namespace kelvorndb::xmlparse
