/*
 * Converts the number at the start of a text after dealing with what std::from_chars does not
 * accept: leading blanks, a plus sign, a decimal comma and a "0x" prefix.
 */
#include "database/ldf/ToDoubleConverter.h"

#include <charconv>
#include <cstring>

namespace kelvornldf {

bool ToDoubleConverter::Convert(const char* text, double& value) {
    if (!text) return false;
    scratch_.assign(text);
    for (char& c : scratch_) {
        if (c == kOtherSeparator) c = kLocaleSeparator;
    }
    const char* p = scratch_.c_str();
    const char* end = p + scratch_.size();
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')) ++p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    std::chars_format form = std::chars_format::general;
    // A bare "0x" is too short for this branch and reads as 0.
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        form = std::chars_format::hex;
        p += 2;
    }
    double number = 0;
    const auto result = std::from_chars(p, end, number, form);
    // On failure the caller's value is left unchanged.
    if (result.ec != std::errc() || result.ptr == p) return false;
    value = negative ? -number : number;
    return true;
}

}  // namespace kelvornldf
