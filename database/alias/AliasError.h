#pragma once
// How the alias store raises failures: the foundation's status exception
// with component "kelvornDB" and the code's constant text.
#include <cstdint>
#include <source_location>

namespace kelvorndb::alias {

[[noreturn]] void throwAliasError(int32_t code, std::source_location where = std::source_location::current());

// Throws `code` unless it is 0.
void throwIfAliasError(int32_t code, std::source_location where = std::source_location::current());

}  // namespace kelvorndb::alias
