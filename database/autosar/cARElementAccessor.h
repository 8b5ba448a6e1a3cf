#pragma once
// The reading toolkit of the converters: required children and texts,
// SHORT-NAMEs, descriptions, bounded child lists and conditional
// references. Nothing fails or throws: a missing element gives the null
// element, a missing text the empty text, and a report line says what was
// missing. Elements with a VARIATION-POINT child are turned away.
#include <cstdint>
#include <memory>
#include <string_view>

#include "database/autosar/iElement.h"
#include "database/autosar/iReport.h"

namespace kelvornar {

class cARElementAccessor {
public:
    explicit cARElementAccessor(std::shared_ptr<iReport> report) : report_(std::move(report)) {}
    virtual ~cARElementAccessor() = default;
    cARElementAccessor(const cARElementAccessor&) = delete;
    cARElementAccessor& operator=(const cARElementAccessor&) = delete;

    // True (with a report line) when the element has a VARIATION-POINT child.
    bool hasVariationPoint(const iElement& element) const;
    // Drops, in place, the elements with a VARIATION-POINT child, naming each.
    void removeVariationPointElements(ElementList& elements) const;
    // The <base>-REF children of the <base>-REF-CONDITIONAL children.
    ElementList getConditionalRefs(const iElement& element, std::string_view base) const;
    const iElement* getRequiredChild(const iElement& element, std::string_view name, std::size_t index = 0) const;
    const char* getRequiredChildText(const iElement& element, std::string_view name, std::size_t index = 0) const;
    // The children of that name without variation points; a count below
    // `minimum`, or above `maximum` when maximum > minimum, is reported.
    ElementList getBoundedChildren(const iElement& element, std::string_view name, uint32_t minimum,
                                   uint32_t maximum) const;
    // Kind 1 (CAN) and 2 (LIN) take one channel, 3 (FlexRay) one or two.
    bool checkPhysicalChannelCount(uint32_t clusterKind, const iElement& element, std::size_t count) const;
    const char* getShortName(const iElement& element) const;
    const char* getText(const iElement& element) const;
    // The best-ranked L-2 text of the first DESC: FOR-ALL, then EN, then
    // any language, then none.
    const char* getDescription(const iElement& element) const;

    iReport& report() const { return *report_; }
    // Reports the element's text as a number not taken (malformed, or out of
    // the range of its field) at the element's line, and counts it.
    void reportRefusedNumber(const iElement& element) const;
    // How many numbers were reported so; the import then ends with a warning.
    uint32_t refusedNumbers() const { return refusedNumbers_; }

private:
    std::shared_ptr<iReport> report_;
    mutable uint32_t refusedNumbers_ = 0;
};

}  // namespace kelvornar
