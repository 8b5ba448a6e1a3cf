#pragma once
// Report lines located at an element: "<name> (file=i, line=l, column=c): text".
// Nothing is written for an element with an empty name (the synthetic root
// and the null element).
#include <string_view>

#include "database/autosar/iElement.h"
#include "database/autosar/iReport.h"

namespace kelvornar {

void reportElementError(iReport& report, const iElement& element, std::string_view message);
// "missing <child> element"
void reportMissingElement(iReport& report, const iElement& element, std::string_view childName);
// "invalid format"
void reportInvalidFormat(iReport& report, const iElement& element);

}  // namespace kelvornar
