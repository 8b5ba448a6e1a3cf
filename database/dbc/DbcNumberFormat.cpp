#include "database/dbc/DbcNumberFormat.h"

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <cmath>
#include <charconv>
#include <stdexcept>

namespace kelvorndc {

namespace {

// The C locale for the conversions, made once.
locale_t cLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// The plain decimal form ([+-]digits[.digits][e[+-]digits], ',' as '.')
// converted without a copy of the text or a locale: correctly rounded, as
// strtod is, so the value is the same. False (nothing converted) for any
// other form, a number longer than the buffer, or one out of range, which
// strtod converts instead.
bool parsePlainDecimal(std::string_view text, double& value, std::size_t& consumed) {
    char digits[64];
    std::size_t length = 0;
    std::size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) at = 1;
    if (at >= text.size()) return false;
    const char first = text[at];
    if (!((first >= '0' && first <= '9') || first == '.' || first == ',')) return false;
    if (first == '0' && at + 1 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X')) return false;
    for (std::size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        const bool numberChar = (c >= '0' && c <= '9') || c == '.' || c == ',' || c == 'e' || c == 'E' || c == '+' ||
                                c == '-';
        if (!numberChar) break;
        if (length == sizeof digits) return false;
        digits[length++] = c == ',' ? '.' : c;
    }
    double magnitude = 0;
    const auto result = std::from_chars(digits, digits + length, magnitude);
    if (result.ec != std::errc()) return false;
    value = negative ? -magnitude : magnitude;
    consumed = at + static_cast<std::size_t>(result.ptr - digits);
    return true;
}

}  // namespace

double parseDecimal(std::string_view text, std::size_t* consumed) {
    double plain = 0;
    std::size_t used = 0;
    if (parsePlainDecimal(text, plain, used)) {
        if (consumed) *consumed = used;
        return plain;
    }
    std::string copy(text);
    for (char& c : copy) {
        if (c == ',') c = '.';
    }
    char* end = nullptr;
    double value = strtod_l(copy.c_str(), &end, cLocale());
    if (consumed) *consumed = static_cast<std::size_t>(end - copy.c_str());
    return value;
}

double parseDecimal(std::string_view text) { return parseDecimal(text, nullptr); }

kelvorndb::NumberText readDbcReal(std::string_view text, double& value) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (text.empty()) return kelvorndb::NumberText::Empty;
    // strtod would take these words; a field holds digits.
    const char first = text[text.front() == '-' || text.front() == '+' ? 1 % text.size() : 0];
    if (!((first >= '0' && first <= '9') || first == '.' || first == ',') ||
        text.find_first_of("xX") != std::string_view::npos)
        return kelvorndb::NumberText::Malformed;
    std::size_t used = 0;
    const double number = parseDecimal(text, &used);
    if (used != text.size()) return kelvorndb::NumberText::Malformed;
    if (!std::isfinite(number)) return kelvorndb::NumberText::OutOfRange;
    value = number;
    return kelvorndb::NumberText::Ok;
}

std::string formatDbcReal(double value) {
    char text[32];  // the longest shortest form of a double has 24 characters
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

double parseStartValue(const std::string& text) {
    // The failures are those of a single-precision conversion; the value
    // keeps double precision, so a written start value reads back exactly.
    char* end = nullptr;
    errno = 0;
    strtof_l(text.c_str(), &end, cLocale());
    if (end == text.c_str()) throw std::invalid_argument("stof");
    if (errno == ERANGE) throw std::out_of_range("stof");
    return strtod_l(text.c_str(), nullptr, cLocale());
}

long parseLong(const char* text, const char** end, bool* ok) {
    char* stop = nullptr;
    errno = 0;
    long value = strtol_l(text, &stop, 10, cLocale());
    if (end) *end = stop;
    if (ok) *ok = stop != text && errno != ERANGE;
    return value;
}

unsigned long long parseUnsigned(const char* text, const char** end, bool* ok) {
    char* stop = nullptr;
    errno = 0;
    unsigned long long value = strtoull_l(text, &stop, 10, cLocale());
    if (end) *end = stop;
    if (ok) *ok = stop != text && errno != ERANGE;
    return value;
}

}  // namespace kelvorndc
