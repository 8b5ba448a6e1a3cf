#pragma once
// Numbers of the configuration file's attribute values.
#include <cstdint>

namespace kelvrnhc {

// Unsigned decimal after optional white space and '+', as the "%u"
// conversion reads it (text after the digits is ignored). False when there
// is no digit, for a '-' sign and for values above 0xFFFFFFFF.
bool ParseUnsignedDecimal(const char* text, uint32_t& value);
// The same for hexadecimal digits with an optional "0x" or "0X" prefix.
bool ParseHexadecimal(const char* text, uint32_t& value);

}  // namespace kelvrnhc
