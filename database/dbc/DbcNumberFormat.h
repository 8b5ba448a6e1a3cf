#pragma once
// Numbers in DBC and KCD text: read with '.' or ',' as decimal mark and
// written with '.', always in the C locale, whatever locale the host
// program set.
#include <string>
#include <string_view>

namespace kelvorndc {

// Converts like strtod in the C locale after every ',' became '.'; the
// conversion stops at the first character that does not belong to a number.
// Text that does not start with a number gives 0.
double parseDecimal(std::string_view text);

// Like parseDecimal; *consumed receives the number of characters used
// (0 when no number was read).
double parseDecimal(std::string_view text, std::size_t* consumed);

// General notation with up to 20 significant digits ("%.20g"), '.' as
// decimal mark: 1 -> "1", 0.1 -> "0.10000000000000000555".
std::string formatDbcReal(double value);

// Converts like strtof in the C locale; no number at the start throws
// std::invalid_argument("stof"), a value outside the float range
// std::out_of_range("stof").
float parseFloatStrict(const std::string& text);

// Like strtol / strtoul with base 10 (leading blanks and a sign allowed).
// *ok (when given) tells whether a digit was read without overflow.
long parseLong(const char* text, const char** end = nullptr, bool* ok = nullptr);
unsigned long long parseUnsigned(const char* text, const char** end = nullptr, bool* ok = nullptr);

}  // namespace kelvorndc
