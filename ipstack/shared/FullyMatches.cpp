#include "ipstack/shared/FullyMatches.h"

#include <regex>

namespace nKELVRNIPSTACK_LIB_23_8 {

bool FullyMatches(const std::string& text, const char* pattern) {
    const std::regex expression(pattern, std::regex::ECMAScript);
    return std::regex_match(text, expression);
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
