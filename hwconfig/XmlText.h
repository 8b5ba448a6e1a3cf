#pragma once
// Text written into the configuration file's attribute values.
#include <string>
#include <string_view>

namespace kelvrnhc {

// `text` with &, <, >, " and the white-space controls (tab, line feed,
// carriage return) replaced by references, so that it reads back unchanged
// from a double-quoted attribute value.
std::string EscapeAttribute(std::string_view text);

}  // namespace kelvrnhc
