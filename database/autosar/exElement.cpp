/*
 * Answers lookups on a parsed element by scanning the child and attribute arrays it points to.
 * Scans run in stored order, so the first match wins, and a miss gives the null element or the
 * empty text, which lets lookups be chained. The schema version is not kept per element but worked
 * out from the top of the tree on each call.
 */
#include "database/autosar/exElement.h"

#include <limits>
#include <stdexcept>

namespace kelvornar {

namespace {

struct NamespaceVersion {
    std::string_view prefix;
    unsigned version;
};

// Searched in order; the first prefix of the xmlns value wins.
constexpr NamespaceVersion kNamespaceVersions[] = {
    {"http://autosar.org/schema/r4.0", 4},
    {"http://autosar.org/3.", 3},
};

}  // namespace

exElement::exElement() : exElement(nullptr, kEmptyText, 0xFFFFFFFFu, 0, 0) {}

exElement::exElement(const exElement* parent, const char* name, uint32_t fileIndex, uint64_t line,
                     uint64_t column)
    : name_(name), parent_(parent), line_(line), column_(column), fileIndex_(fileIndex) {}

const iElement* exElement::getParent() const {
    if (parent_) return parent_;
    return GetNullElement();
}

const iElement* exElement::getChild(std::string_view name, std::size_t index) const {
    for (const iElement* child : getAllChildren()) {
        if (!child->hasName(name)) continue;
        if (index == 0) return child;
        // Only children of that name count: among A, B, A, index 1 passes the first A, ignores B
        // and returns the last A.
        --index;
    }
    return GetNullElement();
}

bool exElement::hasChild(std::string_view name) const { return getChild(name)->isValid(); }

ElementList exElement::getChildren(std::string_view name) const {
    ElementList named;
    for (const iElement* child : getAllChildren()) {
        if (child->hasName(name)) named.push_back(child);
    }
    return named;
}

const char* exElement::getAttribute(std::string_view name) const {
    for (const exAttribute& attribute : std::span(attributes_, attributeCount_)) {
        if (name == attribute.name) return attribute.value;
    }
    return kEmptyText;
}

unsigned exElement::getSchemaVersion() const {
    const exElement* root = this;
    while (root->parent_) root = root->parent_;
    // The walk ends at the element without a parent, whose first child is the document element
    // carrying xmlns; with no child the version is 0.
    if (root->childCount_ == 0) return 0;
    return schemaVersionOfNamespace(root->children_[0]->getAttribute("xmlns"));
}

void exElement::setAttributes(std::span<const exAttribute> attributes) {
    // The count is stored in 32 bits, so a larger span is refused before any member changes
    // instead of being cut.
    if (attributes.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("too many attributes");
    attributes_ = attributes.data();
    attributeCount_ = static_cast<uint32_t>(attributes.size());
}

void exElement::setChildren(ChildList children) {
    if (children.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("too many children");
    children_ = children.data();
    childCount_ = static_cast<uint32_t>(children.size());
}

unsigned schemaVersionOfNamespace(std::string_view xmlns) {
    if (xmlns.empty()) return 0;
    for (const NamespaceVersion& row : kNamespaceVersions) {
        if (xmlns.starts_with(row.prefix)) return row.version;
    }
    return 0;
}

}  // namespace kelvornar
