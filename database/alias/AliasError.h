#pragma once
// How the alias store raises failures: the foundation's status exception
// with component "kelvornDB" and the code's constant text.
#include <cstdint>

namespace kelvorndb::alias {

// The caller's file and line are recorded (the builtins, not
// std::source_location, which clang 14 lacks with this standard library).
[[noreturn]] void throwAliasError(int32_t code, const char* file = __builtin_FILE(), int line = __builtin_LINE());

// Throws `code` unless it is 0.
void throwIfAliasError(int32_t code, const char* file = __builtin_FILE(), int line = __builtin_LINE());

}  // namespace kelvorndb::alias
