/*
 * Writes import messages that point at the element they concern; both fixed-message helpers go
 * through reportElementError, which builds the location text in one place.
 */
#include "database/autosar/ReportLines.h"

#include <string>

namespace kelvornar {

void reportElementError(iReport& report, const iElement& element, std::string_view message) {
    if (*element.getName() == '\0') return;
    report.WriteFormatted("<%1%> (file=%2%, line=%3%, column=%4%): %5%",
                          {element.getName(), element.getFileIndex(), element.getLine(), element.getColumn(), message});
}

void reportMissingElement(iReport& report, const iElement& element, std::string_view childName) {
    // Tested here as well, so that no message string is built for an unnamed element.
    if (*element.getName() == '\0') return;
    reportElementError(report, element, "missing <" + std::string(childName) + "> element");
}

void reportInvalidFormat(iReport& report, const iElement& element) {
    reportElementError(report, element, "invalid format");
}

}  // namespace kelvornar
