/*
 * Indexes the document's elements by SHORT-NAME path and resolves references against that index.
 * The constructor walks the tree once and lists the paths in the report; afterwards the lookups
 * only read the table. One path may hold several elements, which Resolve tells apart by DEST. A
 * failed lookup returns the null element, not nullptr, so callers test isValid(). The table stores
 * plain pointers, so the document has to outlive the resolver.
 */
#include "database/autosar/cShortNameResolver.h"

#include <utility>

#include "database/autosar/ArxmlStatus.h"
#include "database/autosar/ReportLines.h"
#include "database/autosar/cStopWatch.h"
#include "kelvornStatus.h"

namespace kelvornar {

cShortNameResolver::cShortNameResolver(const iElement& root, std::shared_ptr<iReport> report,
                                       std::size_t maxPathBytes, cEnsStatus* status)
    : maxPathBytes_(maxPathBytes), report_(std::move(report)), status_(status) {
    cStopWatch watch("initializeShortNameResolver(doc)", report_);
    BuildTree(root);
    watch.stop();
}

void cShortNameResolver::BuildTree(const iElement& root) {
    AddSubtree(root, std::string());
    ListTree();
}

// The returned pointer refers to the key inside table_, and entries_ and the walk in AddSubtree
// keep such pointers; the table must therefore leave its keys in place as it grows. A repeated
// path adds its bytes again and gets a second entry in entries_.
const std::string* cShortNameResolver::add(std::string path, const iElement& element) {
    pathBytes_ += path.size();
    if (pathBytes_ > maxPathBytes_)
        throw nZOVURA000::cExceptionBase(kArxmlComponent, kFileShortNameResolver, __LINE__, kelvornErrOutOfMemory);
    auto [slot, inserted] = table_.try_emplace(std::move(path));
    slot->second.push_back(&element);
    entries_.push_back(&slot->first);
    return &slot->first;
}

void cShortNameResolver::AddSubtree(const iElement& element, const std::string& prefix) {
    // Depth first, parent before children, children in document order; an
    // element without SHORT-NAME passes its prefix on to its children.
    std::vector<std::pair<const iElement*, const std::string*>> pending{{&element, &prefix}};
    while (!pending.empty()) {
        // Copied, not bound by reference, because pop_back destroys the slot and path is
        // reassigned below.
        auto [current, path] = pending.back();
        pending.pop_back();
        const std::string_view shortName = current->getShortNameText();
        const ChildList children = current->getAllChildren();
        if (shortName.empty() && children.empty()) continue;
        if (!shortName.empty()) {
            std::string own;
            own.reserve(path->size() + 1 + shortName.size());
            // For B inside an unnamed element inside A, the prefix "/A" is handed down unchanged
            // and the path becomes "/A/B".
            own.append(*path).append("/").append(shortName);
            path = add(std::move(own), *current);
        }
        // Pushed in reverse so that the first child is popped first, which gives document order.
        for (auto child = children.rbegin(); child != children.rend(); ++child) pending.emplace_back(*child, path);
    }
}

void cShortNameResolver::ListTree() const {
    if (!report_) return;
    report_->WriteEmptyLine();
    report_->WriteLine("List SHORT-NAME Resolver Tree");
    report_->WriteLine("-----------------------------");
    for (const std::string* path : entries_) report_->WriteFormatted("SHORT-NAME=\"%1%\"", {*path});
    report_->WriteEmptyLine();
}

const iElement* cShortNameResolver::Resolve(const iElement& reference) const {
    const std::string_view dest = reference.getAttribute("DEST");
    if (dest.empty()) return GetNullElement();
    auto found = table_.find(reference.getText());
    if (found == table_.end()) return GetNullElement();
    const std::vector<const iElement*>& elements = found->second;
    // Searched from the back: of several elements with the same path and the wanted tag, the last
    // in the document wins.
    for (auto element = elements.rbegin(); element != elements.rend(); ++element) {
        if ((*element)->hasName(dest)) return *element;
    }
    return GetNullElement();
}

// Records a warning, not an error, and returns the null element so that callers can return its
// result directly.
const iElement* cShortNameResolver::reportUnresolved(const iElement& reference, std::string_view message) const {
    // A reference element that is absent (the null element) names nothing
    // and is not reported.
    if (reference.isValid()) {
        if (report_) reportElementError(*report_, reference, message);
        if (status_) status_->SetWarning(kArxmlComponent, kFileShortNameResolver, __LINE__, kelvornWarnDbImport);
    }
    return GetNullElement();
}

// Stricter than Resolve: a target that exists but has a VARIATION-POINT child is reported and
// treated as unresolved.
const iElement* cShortNameResolver::ResolveStrict(const iElement& reference) const {
    const iElement* target = Resolve(reference);
    if (target->isValid() && target->hasChild("VARIATION-POINT"))
        return reportUnresolved(reference, "Cannot resolve. Target has <VARIATION-POINT> member.");
    if (!target->isValid()) return reportUnresolved(reference, "unresolved reference");
    return target;
}

const iElement* cShortNameResolver::ResolveReported(const iElement& reference) const {
    const iElement* target = Resolve(reference);
    return target->isValid() ? target : reportUnresolved(reference, "unresolved reference");
}

// Ignores the element type, so with several elements on one path the last one is returned whatever
// its tag.
const iElement* cShortNameResolver::Find(std::string_view path) const {
    auto found = table_.find(std::string(path));
    if (found == table_.end() || found->second.empty()) return GetNullElement();
    return found->second.back();
}

const iElement* cShortNameResolver::FindReported(const iElement& reference) const {
    const iElement* target = Find(reference.getText());
    return target->isValid() ? target : reportUnresolved(reference, "unresolved reference");
}

}  // namespace kelvornar
