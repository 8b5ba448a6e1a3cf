#pragma once
// Numbers in DBC and KCD text: read with '.' or ',' as decimal mark and
// written with '.', always in the C locale, whatever locale the host
// program set.
#include <string>
#include <string_view>

#include "database/core/NumberText.h"

namespace kelvorndc {

// Converts like strtod in the C locale after every ',' became '.'; the
// conversion stops at the first character that does not belong to a number.
// Text that does not start with a number gives 0.
double parseDecimal(std::string_view text);

// Like parseDecimal; *consumed receives the number of characters used
// (0 when no number was read).
double parseDecimal(std::string_view text, std::size_t* consumed);

// A whole field as one finite real (blanks around it allowed): Ok, Empty,
// Malformed (anything else in the field) or OutOfRange (beyond a double).
kelvorndb::NumberText readDbcReal(std::string_view text, double& value);

// The shortest text that reads back as the same double, '.' as decimal
// mark whatever the locale: 1 -> "1", 0.1 -> "0.1", 1e25 -> "1e+25".
std::string formatDbcReal(double value);

// A start value: converts like strtod in the C locale; no number at the
// start throws std::invalid_argument("stof"), a value outside the float
// range (as strtof reports it) std::out_of_range("stof").
double parseStartValue(const std::string& text);

// Like strtol / strtoul with base 10 (leading blanks and a sign allowed).
// *ok (when given) tells whether a digit was read without overflow.
long parseLong(const char* text, const char** end = nullptr, bool* ok = nullptr);
unsigned long long parseUnsigned(const char* text, const char** end = nullptr, bool* ok = nullptr);

}  // namespace kelvorndc
