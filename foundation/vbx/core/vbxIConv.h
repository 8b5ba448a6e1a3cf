#pragma once
// Conversions between wide text and bytes of a named character set through
// the system's iconv. The empty name "" is the character set of the calling
// thread's LC_CTYPE locale. A character that cannot be converted becomes one
// '?' and the conversion goes on; it stops when the input or the output room
// is used up. A character set iconv cannot open throws InvalidLocale.
#include <cstdint>

namespace kel::vbx {

// Bytes [begin, end) in fromCode to wide characters at [outBegin, outEnd);
// outEnd is moved to just after the last character written. Returns the
// number of characters written.
uint32_t IConvToWide(const char* begin, const char* end, const char* fromCode,
                     wchar_t* outBegin, wchar_t*& outEnd);
// Wide characters [begin, end) to bytes in toCode at [outBegin, outEnd);
// outEnd is moved to just after the last byte written. Returns the bytes.
uint32_t IConvFromWide(const wchar_t* begin, const wchar_t* end, const char* toCode,
                       char* outBegin, char*& outEnd);
// The byte length of an input range, the output size used for a conversion.
uint32_t ConversionOutputBound(const char* begin, const char* end);

}  // namespace kel::vbx
