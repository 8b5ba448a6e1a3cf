#pragma once
// Text conversions of the host: wide strings of the framework to UTF-8 and
// back, HRESULTs and tags in hex, and JSON string quoting.
#include <cstdint>
#include <string>

#include "sysconfig/framework/wzSysInterfaces.h"

namespace kelsimsysconfig {

// UTF-8 of a wide text (null gives an empty text; a text that has no UTF-8
// form gives U+FFFD).
std::string Utf8(const wchar_t* text);
// Wide text of UTF-8; malformed text throws std::invalid_argument.
std::wstring Wide(const std::string& utf8);
// "0x%08X"
std::string Hex(uint32_t value);
// A JSON string literal.
std::string Quote(const std::string& text);
// A wide string received from the plug-in, freed by the host.
std::string TakeString(wchar_t*& text);

}  // namespace kelsimsysconfig
