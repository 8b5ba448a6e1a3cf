#include "database/autosar/ValueConverters.h"

#include "database/autosar/EnumTables.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace kelvornar {

namespace {

bool hasBinaryPrefix(std::string_view text) {
    return text.size() >= 2 && text[0] == '0' && std::toupper(static_cast<unsigned char>(text[1])) == 'B';
}

// The unsigned rule of every width: "0b" binary, else the automatic base of
// strtoull. Leading blanks are accepted, a sign is not.
bool parseUnsigned(std::string_view text, uint64_t limit, uint64_t& value) {
    value = 0;
    int base = 0;
    if (hasBinaryPrefix(text)) {
        base = 2;
        text.remove_prefix(2);
    }
    const std::string copy(text);
    const char* digits = copy.c_str();
    while (std::isspace(static_cast<unsigned char>(*digits))) ++digits;
    if (*digits == '+' || *digits == '-') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long number = std::strtoull(digits, &end, base);
    if (end == digits || errno == ERANGE || *end != '\0' || number > limit) return false;
    value = number;
    return true;
}

template <typename T>
bool parseUnsignedWidth(std::string_view text, uint64_t limit, T& value) {
    uint64_t wide = 0;
    const bool ok = parseUnsigned(text, limit, wide);
    value = static_cast<T>(wide);
    return ok;
}

// Removes one leading sign; true for '-'.
bool takeSign(std::string_view& text) {
    if (text.empty() || (text[0] != '+' && text[0] != '-')) return false;
    const bool negative = text[0] == '-';
    text.remove_prefix(1);
    return negative;
}

// A binary magnitude of exactly `bits` digits whose first is 1 does not fit
// the signed width.
bool isOversizedBinary(std::string_view magnitude, std::size_t bits) {
    return hasBinaryPrefix(magnitude) && magnitude.size() - 2 == bits && magnitude[2] != '0';
}

}  // namespace

bool parseUnsigned64(std::string_view text, uint64_t& value) { return parseUnsigned(text, UINT64_MAX, value); }
bool parseUnsigned32(std::string_view text, uint32_t& value) { return parseUnsignedWidth(text, UINT32_MAX, value); }
bool parseUnsigned16(std::string_view text, uint16_t& value) { return parseUnsignedWidth(text, UINT16_MAX, value); }
bool parseUnsigned8(std::string_view text, uint8_t& value) { return parseUnsignedWidth(text, UINT8_MAX, value); }

bool parseSigned64(std::string_view text, int64_t& value) {
    if (text.empty()) return false;
    const bool negative = takeSign(text);
    if (isOversizedBinary(text, 64)) return false;
    uint64_t magnitude = 0;
    const bool ok = parseUnsigned64(text, magnitude);
    value = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
    return ok;
}

bool cValueConverterF64::convert(std::string_view text, double& value) const {
    if (text.empty()) return false;
    std::string copy(text);
    for (char& c : copy) {
        if (c == configuration_->getForeignSeparator()) c = configuration_->getDecimalSeparator();
    }
    char* end = nullptr;
    errno = 0;
    const double number = std::strtod(copy.c_str(), &end);
    if (end == copy.c_str() || errno == ERANGE || *end != '\0' || !std::isfinite(number)) {
        value = 0.0;
        return false;
    }
    value = number;
    return true;
}

bool cValueConverterSignedInteger::convert(std::string_view text, int32_t& value) const {
    if (text.empty()) return false;
    const bool negative = takeSign(text);
    if (isOversizedBinary(text, 32)) return false;
    uint32_t magnitude = 0;
    const bool ok = parseUnsigned32(text, magnitude);
    value = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
    return ok;
}

bool cValueConverterSpeed::convert(std::string_view text, int64_t& value) const {
    int64_t kbits = 0;
    if (!parseSigned64(text, kbits) || __builtin_mul_overflow(kbits, int64_t{1000}, &value)) {
        value = 0;
        return false;
    }
    return true;
}

bool cCv_BOOLEAN::convert(std::string_view text, bool& value) const {
    value = false;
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
    uint64_t number = 0;
    if (!parseUnsigned64(text, number)) return false;
    value = number != 0;
    return true;
}

namespace {

template <typename T>
bool convertKeyword(const cEnumBase& table, std::string_view text, T& value) {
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
