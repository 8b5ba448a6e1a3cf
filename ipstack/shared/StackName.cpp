/*
 * Uses the classic locale, so both sides get the same result whatever their locale settings.
 */
#include "ipstack/shared/StackName.h"

#include <locale>

namespace nKELVRNIPSTACK_LIB_23_8 {

std::string LowerCasedStackName(std::string name) {
    const std::locale& classic = std::locale::classic();
    for (char& c : name) c = std::tolower(c, classic);
    return name;
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
