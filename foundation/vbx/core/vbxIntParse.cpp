/*
 * Parses a complete string as an integer in a single left-to-right pass, shared by three entry
 * points that differ only in bit width. Characters are classified with the fixed "C" locale, so
 * the global locale has no influence.
 */
#include "foundation/vbx/core/vbxIntParse.h"

#include "foundation/vbx/core/vbxCLocale.h"
#include "foundation/vbx/core/vbxException.h"

namespace kel::vbx {

namespace {

int ParseStrict(const NarrowString& text, int base, unsigned bits) {
    if (base < 2 || base > 36) KEL_VBX_THROW(exception::UnableToConvert);
    const std::locale& c = GetCLocale();
    // For 8 bits this is 255. The 64-bit constant keeps the shift valid for a width of 32.
    const uint64_t limit = (1ull << bits) - 1;
    const uint32_t length = text.Length();
    uint32_t i = 0;
    bool negative = false;
    if (i < length && (text.At(i) == '-' || text.At(i) == '+')) {
        negative = text.At(i) == '-';
        ++i;
    }
    // A bare "0x" is not skipped and then fails at the 'x', whose digit value 33 is outside base
    // 16.
    if (base == 16 && length - i > 2 && text.At(i) == '0' &&
        (text.At(i + 1) == 'x' || text.At(i + 1) == 'X'))
        i += 2;
    if (i >= length) KEL_VBX_THROW(exception::UnableToConvert);
    uint64_t value = 0;
    for (; i < length; ++i) {
        const char ch = text.At(i);
        if (!IsAlnum(c, ch)) KEL_VBX_THROW(exception::UnableToConvert);
        // 'A' is 65, so subtracting 55 gives 10, and 'Z' gives 35.
        const int digit = IsDigit(c, ch) ? ch - '0' : ToUpper(c, ch) - 55;
        if (digit < 0 || digit >= base) KEL_VBX_THROW(exception::UnableToConvert);
        // The value is at most 2^32 - 1 before this step, so multiplying by 36 or less cannot
        // overflow 64 bits.
        value = value * static_cast<uint64_t>(base);
        if (value > limit) KEL_VBX_THROW(exception::UnableToConvert);
        value += static_cast<uint64_t>(digit);
        if (value > limit) KEL_VBX_THROW(exception::UnableToConvert);
    }
    uint32_t result = static_cast<uint32_t>(value);
    // Unsigned negation wraps without overflow. The result is not narrowed to the width: "-200"
    // parsed at 8 bits returns -200.
    if (negative && base == 10) result = 0u - result;
    return static_cast<int>(result);
}

}  // namespace

int StringToInt32(const NarrowString& text, int base) { return ParseStrict(text, base, 32); }
int StringToInt16(const NarrowString& text, int base) { return ParseStrict(text, base, 16); }
int StringToInt8(const NarrowString& text, int base) { return ParseStrict(text, base, 8); }

}  // namespace kel::vbx
