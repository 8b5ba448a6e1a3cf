// Boost.Format stays in this file.
#include <boost/format.hpp>

#include "database/autosar/iReport.h"

namespace kelvornar {

std::string formatReportLine(std::string_view pattern, std::initializer_list<FormatArg> args) {
    boost::format format{std::string(pattern)};
    for (const FormatArg& arg : args) format % arg.text;
    return format.str();
}

}  // namespace kelvornar
