/*
 * Provides the shared object that represents a missing element: child and parent lookups return
 * the object itself, texts are empty and lists have no entries. Chains such as
 * getParent()->getParent() therefore need no null checks, and isValid() tells the result apart.
 */
#include "database/autosar/iElement.h"

namespace kelvornar {

namespace {

class NullElement_ final : public iElement {
public:
    bool isValid() const override { return false; }
    bool hasName(std::string_view) const override { return false; }
    const char* getName() const override { return kEmptyText; }
    const char* getText() const override { return kEmptyText; }
    const iElement* getParent() const override { return this; }
    uint32_t getFileIndex() const override { return 0xFFFFFFFFu; }
    uint64_t getLine() const override { return 0; }
    uint64_t getColumn() const override { return 0; }
    ChildList getAllChildren() const override { return {}; }
    const iElement* getChild(std::string_view, std::size_t) const override { return this; }
    bool hasChild(std::string_view) const override { return false; }
    ElementList getChildren(std::string_view) const override { return {}; }
    const char* getAttribute(std::string_view) const override { return kEmptyText; }
    unsigned getSchemaVersion() const override { return 0; }
};

}  // namespace

// One instance serves the whole process; its initialisation is thread-safe and it holds no state
// to change.
const iElement* GetNullElement() {
    static const NullElement_ instance{};
    return &instance;
}

}  // namespace kelvornar
