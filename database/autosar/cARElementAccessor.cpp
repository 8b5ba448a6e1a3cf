/*
 * Reads children, texts and references from document elements and writes a report line where
 * something expected is absent. Lookups answer with the null element or an empty text instead of a
 * null pointer, so callers can chain them and test only the end result. The list readers leave out
 * elements that have a variation point. The report is shared by the methods, and the one piece of
 * changing state is the count of refused numbers.
 */
#include "database/autosar/cARElementAccessor.h"

#include <algorithm>
#include <string>

#include "database/autosar/ReportLines.h"

namespace kelvornar {

namespace {

constexpr std::string_view kVariationPoint = "VARIATION-POINT";

// Ranks start at 1, above the 0 that getDescription begins with, so even an L-2 with an empty
// language beats having no description.
int descriptionRank(std::string_view language) {
    if (language == "FOR-ALL") return 4;
    if (language == "EN") return 3;
    return language.empty() ? 1 : 2;
}

}  // namespace

bool cARElementAccessor::hasVariationPoint(const iElement& element) const {
    if (!element.hasChild(kVariationPoint)) return false;
    reportElementError(*report_, element, "has <VARIATION-POINT> member");
    return true;
}

void cARElementAccessor::removeVariationPointElements(ElementList& elements) const {
    std::erase_if(elements, [&](const iElement* element) {
        if (!element->hasChild(kVariationPoint)) return false;
        reportElementError(*report_, *element, "ignored (using <VARIATION-POINT> child)");
        return true;
    });
}

// A base of "PDU" looks for PDU-REF inside each PDU-REF-CONDITIONAL. Unusable conditionals are
// skipped and the rest are still returned. The flags hold the messages back until after the loop,
// so each kind of problem gives one line however many conditionals it affects.
ElementList cARElementAccessor::getConditionalRefs(const iElement& element, std::string_view base) const {
    const std::string conditionalName = std::string(base) + "-REF-CONDITIONAL";
    const std::string referenceName = std::string(base) + "-REF";
    ElementList references;
    bool variation = false;
    bool missing = false;
    for (const iElement* conditional : element.getChildren(conditionalName)) {
        if (conditional->getChild(kVariationPoint)->isValid()) {
            variation = true;
            continue;
        }
        const iElement* reference = conditional->getChild(referenceName);
        if (reference->isValid())
            references.push_back(reference);
        else
            missing = true;
    }
    if (variation)
        report_->WriteFormatted("Discarded <%s> elements. Found <%s> members.", {conditionalName, kVariationPoint});
    if (missing)
        report_->WriteFormatted("Discarded <%s> without <%s> members.", {conditionalName, referenceName});
    return references;
}

// An invalid parent is answered quietly: whoever looked it up has had the chance to report it, so
// in a chain of calls one missing link does not produce a line for each step after it.
const iElement* cARElementAccessor::getRequiredChild(const iElement& element, std::string_view name,
                                                     std::size_t index) const {
    if (!element.isValid()) return GetNullElement();
    const iElement* child = element.getChild(name, index);
    if (!child->isValid()) reportMissingElement(*report_, element, name);
    return child;
}

// The count goes up even when the element has no name and no line is written. The counter is
// mutable so that const readers can report through here.
void cARElementAccessor::reportRefusedNumber(const iElement& element) const {
    ++refusedNumbers_;
    reportElementError(*report_, element,
                       "number \"" + std::string(element.getText()) + "\" not taken: malformed or out of range for its field");
}

const char* cARElementAccessor::getRequiredChildText(const iElement& element, std::string_view name,
                                                     std::size_t index) const {
    const iElement* child = getRequiredChild(element, name, index);
    if (!child->isValid()) return kEmptyText;
    const char* text = child->getText();
    // Reported at the child, which exists and so has its own line number; an absent child was
    // already reported at the parent.
    if (*text == '\0') reportElementError(*report_, *child, "missing xml text");
    return text;
}

// The bounds only produce report lines: the list comes back whole even when it breaks them, so
// callers that need an exact count must test the size themselves. Counting happens after the
// variation points are removed. A maximum not above the minimum switches the upper check off, as
// in (1, 0) for "at least one".
ElementList cARElementAccessor::getBoundedChildren(const iElement& element, std::string_view name, uint32_t minimum,
                                                   uint32_t maximum) const {
    if (!element.isValid()) return {};
    ElementList children = element.getChildren(name);
    removeVariationPointElements(children);
    const std::size_t count = children.size();
    if (count < minimum)
        report_->WriteFormatted(
            "<%1%> element (file=%2%, line=%3%, column=%4%): found only %5% <%6%> elements. Expected %7% elements.",
            {element.getName(), element.getFileIndex(), element.getLine(), element.getColumn(), count, name, minimum});
    if (maximum > minimum && count > maximum)
        report_->WriteFormatted(
            "<%1%> element (file=%2%, line=%3%, column=%4%): found %5% <%6%>. Expected %7% elements only.",
            {element.getName(), element.getFileIndex(), element.getLine(), element.getColumn(), count, name, maximum});
    return children;
}

bool cARElementAccessor::checkPhysicalChannelCount(uint32_t clusterKind, const iElement& element,
                                                   std::size_t count) const {
    bool fits = false;
    switch (clusterKind) {
        case 1:
        case 2:
            fits = count == 1;
            break;
        case 3:
            fits = count == 1 || count == 2;
            break;
        // An unknown kind fails without a report line, since no channel count could be right for
        // it.
        default:
            return false;
    }
    if (!fits) reportElementError(*report_, element, "invalid number of <X-PHYSICAL-CHANNEL> elements");
    return fits;
}

const char* cARElementAccessor::getShortName(const iElement& element) const {
    const char* name = element.getShortNameText();
    if (*name == '\0') reportMissingElement(*report_, element, "SHORT-NAME");
    return name;
}

const char* cARElementAccessor::getText(const iElement& element) const {
    const char* text = element.getText();
    // The null element has an empty text too, but it is not reported here because there is no
    // element to point at.
    if (*text == '\0' && element.isValid()) reportElementError(*report_, element, "missing text");
    return text;
}

const char* cARElementAccessor::getDescription(const iElement& element) const {
    const char* best = kEmptyText;
    int bestRank = 0;
    for (const iElement* candidate : element.getChild("DESC")->getChildren("L-2")) {
        const int rank = descriptionRank(candidate->getAttribute("L"));
        // The strict comparison keeps the first of equally ranked texts. Languages DE, EN, FR rank
        // 2, 3, 2, so the EN text wins.
        if (rank > bestRank) {
            best = candidate->getText();
            bestRank = rank;
        }
    }
    return best;
}

}  // namespace kelvornar
