#include "database/autosar/exElement.h"

#include <memory>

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

exElement* owned(const iElement* child) { return static_cast<exElement*>(const_cast<iElement*>(child)); }

}  // namespace

exElement::exElement() : exElement(nullptr, kEmptyText, 0xFFFFFFFFu, 0, 0) {}

exElement::exElement(const exElement* parent, const char* name, uint32_t fileIndex, uint64_t line,
                     uint64_t column)
    : name_(name), parent_(parent), line_(line), column_(column), fileIndex_(fileIndex) {}

exElement::~exElement() {
    // Walks down to a leaf, deletes it, and goes on from its parent: no
    // recursion and no allocation, whatever the depth.
    exElement* current = this;
    while (true) {
        if (!current->children_.empty()) {
            current = owned(current->children_.back());
            continue;
        }
        if (current == this) break;
        exElement* parent = const_cast<exElement*>(current->parent_);
        parent->children_.pop_back();
        delete current;
        current = parent;
    }
}

const iElement* exElement::getParent() const {
    if (parent_) return parent_;
    return GetNullElement();
}

const iElement* exElement::getChild(std::string_view name, std::size_t index) const {
    for (const iElement* child : children_) {
        if (!child->hasName(name)) continue;
        if (index == 0) return child;
        --index;
    }
    return GetNullElement();
}

bool exElement::hasChild(std::string_view name) const { return getChild(name)->isValid(); }

ElementList exElement::getChildren(std::string_view name) const {
    ElementList named;
    for (const iElement* child : children_) {
        if (child->hasName(name)) named.push_back(child);
    }
    return named;
}

const char* exElement::getAttribute(std::string_view name) const {
    auto found = attributes_.find(name);
    return found == attributes_.end() ? kEmptyText : found->second;
}

unsigned exElement::getSchemaVersion() const {
    const exElement* root = this;
    while (root->parent_) root = root->parent_;
    if (root->children_.empty()) return 0;
    return schemaVersionOfNamespace(root->children_.front()->getAttribute("xmlns"));
}

void exElement::setAttribute(const char* pooledName, const char* pooledValue) {
    attributes_.insert_or_assign(std::string_view(pooledName), pooledValue);
}

void exElement::addChild(exElement* child) {
    std::unique_ptr<exElement> holder(child);
    children_.push_back(child);
    holder.release();
}

unsigned schemaVersionOfNamespace(std::string_view xmlns) {
    if (xmlns.empty()) return 0;
    for (const NamespaceVersion& row : kNamespaceVersions) {
        if (xmlns.starts_with(row.prefix)) return row.version;
    }
    return 0;
}

}  // namespace kelvornar
