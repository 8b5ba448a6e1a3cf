/*
 * Reads unsigned 32-bit numbers from attribute text; both public functions only choose the base
 * for ParseUnsigned, which leaves the output untouched on failure.
 */
#include "hwconfig/NumberText.h"

#include <cctype>

namespace kelvrnhc {

namespace {

int DigitValue(char c, unsigned base) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    return digit >= 0 && static_cast<unsigned>(digit) < base ? digit : -1;
}

bool ParseUnsigned(const char* text, unsigned base, uint32_t& value) {
    if (!text) return false;
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    if (*text == '+') ++text;
    // The prefix is skipped only when a hexadecimal digit follows: 0x1F gives 31, while 0x alone
    // is read as the digit 0.
    if (base == 16 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && DigitValue(text[2], base) >= 0)
        text += 2;
    uint64_t result = 0;
    bool any = false;
    for (int digit; (digit = DigitValue(*text, base)) >= 0; ++text) {
        result = result * base + static_cast<unsigned>(digit);
        // Tested after each digit, so the 64-bit result cannot wrap: 4294967296 fails at its last
        // digit.
        if (result > UINT32_MAX) return false;
        any = true;
    }
    if (!any) return false;
    value = static_cast<uint32_t>(result);
    return true;
}

}  // namespace

bool ParseUnsignedDecimal(const char* text, uint32_t& value) { return ParseUnsigned(text, 10, value); }

bool ParseHexadecimal(const char* text, uint32_t& value) { return ParseUnsigned(text, 16, value); }

}  // namespace kelvrnhc
