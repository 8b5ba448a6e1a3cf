/*
 * Turns number and keyword texts into typed values and answers false when a text does not fit. The
 * integer readers and the signed, speed and boolean converters all end in parseWhole, so they
 * accept the same spellings of a number. Decimals go through strtod instead, and keywords are
 * looked up in the enum tables. The converters keep no state between calls.
 */
#include "database/autosar/ValueConverters.h"

#include "database/autosar/EnumTables.h"
#include "database/core/NumberText.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace kelvornar {

namespace {

// Integers of every width: decimal, "0x" hexadecimal, "0b" binary or octal
// after a leading "0"; blanks around the number are accepted.
constexpr unsigned kArxmlBases = kelvorndb::kHexPrefix | kelvorndb::kBinaryPrefix | kelvorndb::kOctalZero;

// Blanks may lead, not follow.
template <typename T>
bool parseWhole(std::string_view text, T& value, bool signAllowed) {
    value = 0;
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    // The npos test must come first: it also catches the empty text, on which back() would be
    // undefined. " 12" gets past this line, "12 " does not.
    if (first == std::string_view::npos || std::isspace(static_cast<unsigned char>(text.back()))) return false;
    if (!signAllowed && (text[first] == '+' || text[first] == '-')) return false;
    return kelvorndb::readWholeNumber(text, value, kArxmlBases) == kelvorndb::NumberText::Ok;
}

}  // namespace

bool parseUnsigned64(std::string_view text, uint64_t& value) { return parseWhole(text, value, false); }
bool parseUnsigned32(std::string_view text, uint32_t& value) { return parseWhole(text, value, false); }
bool parseUnsigned16(std::string_view text, uint16_t& value) { return parseWhole(text, value, false); }
bool parseUnsigned8(std::string_view text, uint8_t& value) { return parseWhole(text, value, false); }
bool parseSigned64(std::string_view text, int64_t& value) { return parseWhole(text, value, true); }

bool cValueConverterF64::convert(std::string_view text, double& value) const {
    if (text.empty()) return false;
    std::string copy(text);
    for (char& c : copy) {
        // strtod knows one decimal separator, so the other is rewritten in a copy; with ',' as the
        // foreign one and '.' as the decimal one, "1,5" becomes "1.5".
        if (c == configuration_->getForeignSeparator()) c = configuration_->getDecimalSeparator();
    }
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so a leftover ERANGE would make a
    // good number fail.
    errno = 0;
    const double number = std::strtod(copy.c_str(), &end);
    // strtod also takes "inf" and "nan", which only the isfinite test turns away.
    if (end == copy.c_str() || errno == ERANGE || *end != '\0' || !std::isfinite(number)) {
        value = 0.0;
        return false;
    }
    value = number;
    return true;
}

bool cValueConverterSignedInteger::convert(std::string_view text, int32_t& value) const {
    if (text.empty()) return false;
    return parseWhole(text, value, true);
}

bool cValueConverterSpeed::convert(std::string_view text, int64_t& value) const {
    int64_t kbits = 0;
    // On overflow the builtin still stores the wrapped product, hence the reset to 0 below. A text
    // of "500" gives 500000.
    if (!parseSigned64(text, kbits) || __builtin_mul_overflow(kbits, int64_t{1000}, &value)) {
        value = 0;
        return false;
    }
    return true;
}

bool cCv_BOOLEAN::convert(std::string_view text, bool& value) const {
    value = false;
    // Only the text is lowered, so the word passed in must already be lower case.
    auto equalsIgnoringCase = [&](std::string_view word) {
        if (text.size() != word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
        }
        return true;
    };
    if (equalsIgnoringCase("true")) {
        value = true;
        return true;
    }
    if (equalsIgnoringCase("false")) return true;
    // "2" reads as true and "0" as false, both successfully; "-1" fails because the reader refuses
    // signs.
    uint64_t number = 0;
    if (!parseUnsigned64(text, number)) return false;
    value = number != 0;
    return true;
}

namespace {

template <typename T>
bool convertKeyword(const cEnumBase& table, std::string_view text, T& value) {
    // Success is judged by the value alone, so an entry carrying the table's default value would
    // count as not found.
    const int32_t found = table.Lookup(text);
    value = static_cast<T>(found);
    return found != table.GetDefault();
}

}  // namespace

bool cCv_PACKING_BYTE_ORDER::convert(std::string_view text, int32_t& value) const {
    return convertKeyword(packingByteOrderTable(), text, value);
}

bool cCv_lin_PROTOCOL_VERSION::convert(std::string_view text, uint32_t& value) const {
    return convertKeyword(linProtocolVersionTable(), text, value);
}

bool cCv_lin_ScheduleTable_RUN_MODE::convert(std::string_view text, int32_t& value) const {
    return convertKeyword(linRunModeTable(), text, value);
}

}  // namespace kelvornar
