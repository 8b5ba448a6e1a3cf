#include "database/dbc/DbcNumberFormat.h"

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <charconv>
#include <stdexcept>

namespace kelvorndc {

namespace {

// The C locale for the conversions, made once.
locale_t cLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

}  // namespace

double parseDecimal(std::string_view text, std::size_t* consumed) {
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
