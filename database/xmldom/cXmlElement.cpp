/*
 * Looks up, reads and grows the nodes of an XML tree whose storage belongs to a document. A lookup
 * that finds nothing hands back a shared null element rather than a null pointer, so calls can be
 * chained and end in an empty text. The typed readers build on that lookup and convert the text of
 * the child it returns. An element keeps no link to its document but finds it by climbing its
 * parents, so it must hang under one before it can intern a text or add a child.
 */
#include "database/xmldom/cXmlElement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "database/core/NumberText.h"
#include "database/xmldom/XmlDuration.h"
#include "database/xmldom/cXmlCanonicalForms.h"
#include "database/xmldom/cXmlDocument.h"

namespace kelvorndb::xmlparse {

namespace {

// Notes a number the child's text holds but its field cannot take, for the
// reader's report.
bool refuseNumber(const cXmlElement* child) {
    // GetDocument throws std::logic_error when the climb ends without a document; caught here, the
    // refusal just goes unrecorded. The constant false lets a reader return this call directly.
    try {
        child->GetDocument().NoteRefusedNumber(child);
    } catch (const std::exception&) {
        // an element without a document has no report to go to
    }
    return false;
}

// A whole number of the child's text checked against Out; a text that is
// there but refused is noted.
template <typename Out>
bool readChildNumber(const cXmlElement& parent, const char* name, std::size_t n, Out& value) {
    if (!name) return false;
    const cXmlElement* child = parent.GetChild(name, n);
    // A missing child is the null element, whose text is empty, so child can be used unchecked
    // here.
    const kelvorndb::NumberText result = kelvorndb::readWholeNumber(child->GetText(), value);
    if (result == kelvorndb::NumberText::Ok) return true;
    if (result != kelvorndb::NumberText::Empty) refuseNumber(child);
    return false;
}

}  // namespace

cXmlElement::cXmlElement(cXmlElement* parent, const char* name, std::uint64_t offset)
    : name_(name ? name : ""), parent_(parent), offset_(offset) {}

TextPosition cXmlElement::GetPosition() const {
    // Covers elements made by AddChild, which carry kNoOffset, and the null element, whose
    // GetDocument throws.
    if (offset_ == kNoOffset || !IsValid()) return {};
    try {
        return GetDocument().PositionOf(offset_);
    } catch (const std::logic_error&) {
        return {};
    }
}

template <typename T>
bool cXmlElement::ArenaList<T>::Reserve(std::pmr::memory_resource& arena) {
    if (size < capacity) return true;
    // Doubling a capacity of 2^31 would wrap the 32-bit count to 0, so growth stops before that.
    if (capacity > UINT32_MAX / 2) return false;
    // Capacities run 4, 8, 16 and so on; a list that reaches 16 has left blocks of 4 and 8 entries
    // behind in the arena.
    const std::uint32_t grown = capacity == 0 ? 4 : capacity * 2;
    try {
        // The old block stays in the arena until the document goes.
        auto* moved = static_cast<T*>(arena.allocate(sizeof(T) * grown, alignof(T)));
        // Entries are copied into raw storage and the old ones are not destroyed, which suits only
        // plain types such as Attribute and pointers. Spans taken before this still show the old
        // block and miss later additions.
        std::copy(items, items + size, moved);
        items = moved;
        capacity = grown;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

const char* cXmlElement::GetChildText(const char* name, std::size_t n) const {
    if (!name) return "";
    return GetChild(name, n)->GetText();
}

cXmlDocument& cXmlElement::GetDocument() const {
    const cXmlElement* top = this;
    while (top->parent_) top = top->parent_;
    // The topmost node must be a document with its own override of GetDocument. An element that is
    // itself the top would otherwise call this function again without end.
    if (top == this || !top->IsValid()) throw std::logic_error("XML element without document");
    return top->GetDocument();
}

cXmlElement* cXmlElement::GetChild(const char* name, std::size_t n) const {
    if (name) {
        for (cXmlElement* child : GetChildren()) {
            // Compares characters, not pointers, because the caller's name need not be interned.
            // With children a, b, a, GetChild("a", 1) counts n down to 0 at the first a, skips b
            // and returns the second a.
            if (std::strcmp(child->name_, name) == 0) {
                if (n == 0) return child;
                --n;
            }
        }
    }
    return GetNullElement();
}

const char* cXmlElement::GetAttribute(const char* name) const {
    if (!name) return "";
    for (const Attribute& attribute : GetAttributes()) {
        if (std::strcmp(attribute.name, name) == 0) return attribute.value;
    }
    return "";
}

bool cXmlElement::SetAttribute(const char* name, const char* value) {
    if (!IsValid() || !name || !value) return false;
    kelvornfx::IfcStringPool& pool = GetStringPool();
    const char* internedName = pool.Intern(name);
    const char* internedValue = pool.Intern(value);
    if (!internedName || !internedValue) return false;
    AddInternedAttribute(internedName, internedValue);
    return true;
}

bool cXmlElement::AddInternedAttribute(const char* name, const char* value) {
    if (!IsValid() || !name || !value) return false;
    return AddInternedAttribute(name, value, GetDocument().Arena());
}

bool cXmlElement::AddInternedAttribute(const char* name, const char* value, std::pmr::memory_resource& arena) {
    if (!IsValid() || !name || !value) return false;
    const std::span<const Attribute> present = GetAttributes();
    // Binary search relies on the list being sorted by strcmp, the order that each insertion below
    // keeps.
    const auto place = std::lower_bound(present.begin(), present.end(), name,
                                        [](const Attribute& a, const char* n) { return std::strcmp(a.name, n) < 0; });
    if (place != present.end() && std::strcmp(place->name, name) == 0) return false;
    // Kept as an index because Reserve may move the list to a new block, leaving place pointing
    // into the old one.
    const auto at = static_cast<std::size_t>(place - present.begin());
    if (!attributes_.Reserve(arena)) return false;
    // The ranges overlap, so the copy runs from the end. Adding "b" to "a", "c" gives at = 1,
    // moves "c" to index 2 and puts "b" at index 1.
    std::copy_backward(attributes_.items + at, attributes_.items + attributes_.size,
                       attributes_.items + attributes_.size + 1);
    attributes_.items[at] = {name, value};
    ++attributes_.size;
    return true;
}

cXmlElement* cXmlElement::AddChild(const char* name) {
    if (!IsValid() || !name) return GetNullElement();
    cXmlDocument& document = GetDocument();
    const char* interned = document.StringPool().Intern(name);
    if (!interned) return GetNullElement();
    cXmlElement* child = document.NewElement(this, interned, kNoOffset);
    if (!child || !AppendChild(child, document.Arena())) return GetNullElement();
    return child;
}

bool cXmlElement::AppendChild(cXmlElement* child, std::pmr::memory_resource& arena) {
    // The parent is set when the child is constructed; requiring it to match keeps the climb in
    // GetDocument in step with the child lists.
    if (!IsValid() || !child || child->parent_ != this) return false;
    if (!children_.Reserve(arena)) return false;
    children_.items[children_.size++] = child;
    return true;
}

kelvornfx::IfcStringPool& cXmlElement::GetStringPool() const { return GetDocument().StringPool(); }

int cXmlElement::GetEnabledSwitch(const char* childName) const {
    cXmlElement* child = GetChild(childName, 0);
    if (!child->IsValid()) return 3;
    // A missing attribute reads as the empty text and falls through to 3. Case counts, so "True"
    // gives 3 as well.
    const char* value = child->GetAttribute("Enabled");
    if (std::strcmp(value, "true") == 0) return 0;
    if (std::strcmp(value, "false") == 0) return 1;
    if (std::strcmp(value, "all") == 0) return 2;
    return 3;
}

// Out is deduced from value, so the field's own type sets the range the text is checked against;
// the other whole-number readers work the same way.
bool cXmlElement::GetChildU8(const char* name, std::uint8_t& value, std::size_t n) const {
    return readChildNumber(*this, name, n, value);
}

bool cXmlElement::GetChildU16(const char* name, std::uint16_t& value, std::size_t n) const {
    return readChildNumber(*this, name, n, value);
}

bool cXmlElement::GetChildU32(const char* name, std::uint32_t& value, std::size_t n) const {
    return readChildNumber(*this, name, n, value);
}

bool cXmlElement::GetChildI16(const char* name, std::int16_t& value, std::size_t n) const {
    return readChildNumber(*this, name, n, value);
}

bool cXmlElement::GetChildI32(const char* name, std::int32_t& value, std::size_t n) const {
    return readChildNumber(*this, name, n, value);
}

bool cXmlElement::GetChildU64(const char* name, std::uint64_t& value, std::size_t n) const {
    return readChildNumber(*this, name, n, value);
}

bool cXmlElement::GetChildDouble(const char* name, double& value, std::size_t n) const {
    const char* text = GetChildText(name, n);
    if (!*text) return false;
    char expected = '.';
    try {
        expected = GetDocument().ExpectedDecimalSeparator();
    } catch (const std::logic_error&) {
        expected = cXmlDocument::DetectDecimalSeparator();
    }
    // Either separator is accepted by rewriting the other one to the one expected. With '.'
    // expected, "1,5" reads as 1.5, while "1,234.5" becomes "1.234.5", where strtod stops at the
    // second point and the text is refused.
    const char other = expected == '.' ? ',' : '.';
    // Short texts (all real numbers) are normalised on the stack.
    char local[64];
    std::string longer;
    const std::size_t length = std::strlen(text);
    char* normalised = local;
    // The local buffer takes up to 63 characters plus the terminator.
    if (length >= sizeof local) {
        try {
            longer = text;
        } catch (const std::bad_alloc&) {
            return false;
        }
        normalised = longer.data();
    } else {
        std::memcpy(local, text, length + 1);
    }
    for (char* c = normalised; *c; ++c)
        if (*c == other) *c = expected;
    // The whole text is one finite number (blanks around it aside); other
    // text, or a number beyond a double, is noted and not taken.
    constexpr const char* kBlanks = " \t\r\n";
    const char* start = normalised + std::strspn(normalised, kBlanks);
    // A text of blanks alone counts as empty: false, but nothing is noted.
    if (!*start) return false;
    char* end = nullptr;
    const double number = std::strtod(start, &end);
    // The finite check turns away "1e999", which overflows to infinity, and also "inf" and "nan",
    // which strtod accepts.
    if (end == start || end[std::strspn(end, kBlanks)] != '\0' || !std::isfinite(number))
        return refuseNumber(GetChild(name, n));
    value = number;
    return true;
}

bool cXmlElement::GetChildDuration(const char* name, double& seconds, std::size_t n) const {
    const char* text = GetChildText(name, n);
    if (!*text) return false;
    return parseXmlDuration(text, seconds);
}

bool cXmlElement::GetChildBool(const char* name, bool& value, std::size_t n) const {
    const char* text = GetChildText(name, n);
    if (!*text) return false;
    // Any text other than exactly "false" or "0" reads as true, "FALSE" included.
    value = !(std::strcmp(text, "false") == 0 || std::strcmp(text, "0") == 0);
    return true;
}

bool cXmlElement::IsEqual(const cXmlElement& a, const cXmlElement& b) {
    if (&a == &b) return true;
    // Cheap differences are settled first, before any canonical form is built for the two
    // subtrees.
    if (a.name_ != b.name_ || std::strcmp(a.text_, b.text_) != 0 || a.children_.size != b.children_.size ||
        a.attributes_.size != b.attributes_.size)
        return false;
    // One object builds both forms, so that their results can be compared with each other.
    cXmlCanonicalForms forms;
    return forms.Of(&a) == forms.Of(&b);
}

NullElement_::NullElement_() : cXmlElement(nullptr, "", kNoOffset) {}

const char* NullElement_::GetChildText(const char*, std::size_t) const { return ""; }

cXmlDocument& NullElement_::GetDocument() const {
    throw std::logic_error("the null XML element has no document");
}

// Returns the null element again, so a chain such as GetChild("a")->GetChild("b")->GetText() is
// valid when "a" is missing.
cXmlElement* NullElement_::GetChild(const char*, std::size_t) const { return GetNullElement(); }

cXmlElement* GetNullElement() {
    // Created on the first call and shared by all callers; the methods that add attributes or
    // children therefore test IsValid first.
    static NullElement_ instance;
    return &instance;
}

}  // namespace kelvorndb::xmlparse
