#pragma once
// Indexes every element that has a SHORT-NAME under its absolute path
// ("/Pkg/Sub/Name", built from the SHORT-NAMEs of it and its ancestors) and
// answers path references. Within one path the element indexed last (the
// last in document order) comes first.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/autosar/iElement.h"
#include "database/autosar/iReport.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvornar {

class iShortNameResolver {
public:
    iShortNameResolver() = default;
    virtual ~iShortNameResolver() = default;
    iShortNameResolver(const iShortNameResolver&) = delete;
    iShortNameResolver& operator=(const iShortNameResolver&) = delete;

    // The target of a reference element: the newest element under the
    // reference's text whose tag name equals its "DEST"; no report line.
    virtual const iElement* Resolve(const iElement& reference) const = 0;
    // Resolve, refusing a target with a VARIATION-POINT child, and reporting
    // an unresolved or refused reference at the reference element.
    virtual const iElement* ResolveStrict(const iElement& reference) const = 0;
    // Resolve, reporting an unresolved reference at the reference element.
    virtual const iElement* ResolveReported(const iElement& reference) const = 0;
    // The newest element indexed under the path, without a DEST check.
    virtual const iElement* Find(std::string_view path) const = 0;
    // Find of the reference element's text, reporting one that names nothing.
    virtual const iElement* FindReported(const iElement& reference) const = 0;
};

class cShortNameResolver final : public iShortNameResolver {
public:
    // Path texts grow with the nesting and the number of elements; past
    // this many bytes in all the document is refused (0xBFF63010).
    static constexpr std::size_t kMaxPathBytes = std::size_t{256} << 20;

    // Builds the table, lists it in the report and times both under
    // "initializeShortNameResolver(doc)". A reference reported as naming
    // nothing also sets the warning 0x3FF63086 in `status` when one is given.
    cShortNameResolver(const iElement& root, std::shared_ptr<iReport> report,
                       std::size_t maxPathBytes = kMaxPathBytes, cEnsStatus* status = nullptr);

    const iElement* Resolve(const iElement& reference) const override;
    const iElement* ResolveStrict(const iElement& reference) const override;
    const iElement* ResolveReported(const iElement& reference) const override;
    const iElement* Find(std::string_view path) const override;
    const iElement* FindReported(const iElement& reference) const override;

    // Number of entries (duplicates included).
    std::size_t size() const { return entries_.size(); }

private:
    void BuildTree(const iElement& root);
    // Indexes the element and its descendants (walked without recursion).
    void AddSubtree(const iElement& element, const std::string& prefix);
    void ListTree() const;
    // The one place a reference that yields no target is reported: the line
    // at the reference element and the warning. Returns the null element.
    const iElement* reportUnresolved(const iElement& reference, std::string_view message) const;
    // The table's copy of the path.
    const std::string* add(std::string path, const iElement& element);

    // Path -> elements of that path, oldest first.
    std::unordered_map<std::string, std::vector<const iElement*>> table_;
    // The path of every entry, in the order they were indexed.
    std::vector<const std::string*> entries_;
    std::size_t pathBytes_ = 0;
    std::size_t maxPathBytes_;
    std::shared_ptr<iReport> report_;
    cEnsStatus* status_;
};

}  // namespace kelvornar
