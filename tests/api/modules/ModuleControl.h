#pragma once
// What the API tests' modules export besides their entry points, so that a
// scenario can read what they were asked and tell them how to answer.
// A scenario finds these through the loaded module's handle.
#include <cstdint>

extern "C" {
// Every call since the last clear, one line each: the slot's name and its
// arguments (pointers as %p, doubles as %g).
using tApiTestCalls = const char* (*)();
using tApiTestClear = void (*)();
// The next call (of any slot that reports a status) fails with this code
// recorded as a product error (kind 1) or an internal error (kind 2).
using tApiTestFailNext = void (*)(int32_t code, uint32_t kind);
}

namespace apitest {

inline constexpr const char kCallsSymbol[] = "apitestCalls";
inline constexpr const char kClearSymbol[] = "apitestClear";
inline constexpr const char kFailNextSymbol[] = "apitestFailNext";

// What slots with 32-bit outputs write there.
inline constexpr uint32_t kWrittenU32 = 77;

}  // namespace apitest
