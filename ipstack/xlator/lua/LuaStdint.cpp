// The "stdint" module: 64-bit integers as 8-byte userdata with the
// metatables "u64" and "i64". Script errors unwind with longjmp, so these
// functions keep no objects that need destruction.
#include <lua5.1/lauxlib.h>
#include <lua5.1/lua.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ipstack/xlator/lua/LuaModules.h"

namespace kelxlatorlua {

namespace {

constexpr char kU64[] = "u64";
constexpr char kI64[] = "i64";
// Both powers of two are exact as doubles. INT64_MAX and UINT64_MAX are not and would round up to
// these values, so the range checks compare with the powers.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

// Casting a double outside the target's range is undefined, so the ends are clamped and NaN
// becomes 0. Negative numbers go through int64_t to keep their two's complement bits: -1 becomes
// 18446744073709551615. Fractions are cut off.
uint64_t NumberToU64(double number) {
    if (std::isnan(number)) return 0;
    if (number >= kTwoTo64) return UINT64_MAX;
    if (number >= kTwoTo63) return static_cast<uint64_t>(number);
    if (number > -kTwoTo63) return static_cast<uint64_t>(static_cast<int64_t>(number));
    return static_cast<uint64_t>(INT64_MIN);
}

// Clamps to the signed range, with NaN as 0, and cuts fractions toward zero: -2.9 gives -2.
int64_t NumberToI64(double number) {
    if (std::isnan(number)) return 0;
    if (number >= kTwoTo63) return INT64_MAX;
    if (number <= -kTwoTo63) return INT64_MIN;
    return static_cast<int64_t>(number);
}

// Leaves just the new userdata on the stack, since lua_setmetatable pops the metatable. Lua owns
// and collects the 8 bytes.
void PushU64(lua_State* L, uint64_t value) {
    auto* slot = static_cast<uint64_t*>(lua_newuserdata(L, sizeof(uint64_t)));
    *slot = value;
    luaL_getmetatable(L, kU64);
    lua_setmetatable(L, -2);
}

void PushI64(lua_State* L, int64_t value) {
    auto* slot = static_cast<int64_t*>(lua_newuserdata(L, sizeof(int64_t)));
    *slot = value;
    luaL_getmetatable(L, kI64);
    lua_setmetatable(L, -2);
}

// Operand of a u64 operation: a number, or a userdata of the kind.
uint64_t ToU64(lua_State* L, int index) {
    // lua_type tests the actual type, so a numeric string such as "5" is not converted and ends in
    // the error below.
    if (lua_type(L, index) == LUA_TNUMBER) return NumberToU64(lua_tonumber(L, index));
    // luaL_checkudata raises a script error for another metatable, so a u64 and an i64 cannot be
    // mixed in one operation.
    if (lua_type(L, index) == LUA_TUSERDATA) return *static_cast<uint64_t*>(luaL_checkudata(L, index, kU64));
    luaL_error(L, "Can't get a u64 from argument");
    return 0;
}

int64_t ToI64(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TNUMBER) return NumberToI64(lua_tonumber(L, index));
    if (lua_type(L, index) == LUA_TUSERDATA) return *static_cast<int64_t*>(luaL_checkudata(L, index, kI64));
    luaL_error(L, "Can't get a i64 from argument");
    return 0;
}

// Any argument count other than one gives zero, so u64(1, 2) is 0 as well.
int NewU64(lua_State* L) {
    if (lua_gettop(L) != 1) {
        PushU64(L, 0);
        return 1;
    }
    if (lua_type(L, 1) == LUA_TNUMBER) {
        PushU64(L, NumberToU64(lua_tonumber(L, 1)));
    } else if (lua_type(L, 1) == LUA_TSTRING) {
        const char* text = lua_tostring(L, 1);
        unsigned long value = 0;
        // Parsing stops at the first character that does not fit, so "12abc" gives 12; only text
        // without a leading number fails. A string can carry values above 2^53 that a Lua number
        // would round.
        if (std::sscanf(text, "%lu", &value) != 1) return luaL_error(L, "Unable to parse a number out of \"%s\"", text);
        PushU64(L, value);
    } else {
        return luaL_error(L, "u64 constructor arg must be a number or a string");
    }
    return 1;
}

int NewI64(lua_State* L) {
    if (lua_gettop(L) != 1) {
        PushI64(L, 0);
        return 1;
    }
    if (lua_type(L, 1) == LUA_TNUMBER) {
        PushI64(L, NumberToI64(lua_tonumber(L, 1)));
    } else if (lua_type(L, 1) == LUA_TSTRING) {
        const char* text = lua_tostring(L, 1);
        long value = 0;
        // %li takes the base from the prefix: "0x10" gives 16 and "010" gives 8.
        if (std::sscanf(text, "%li", &value) != 1) return luaL_error(L, "Unable to parse a number out of \"%s\"", text);
        PushI64(L, value);
    } else {
        return luaL_error(L, "i64 constructor arg must be a number or a string");
    }
    return 1;
}

// Unsigned arithmetic wraps modulo 2^64.
int U64Add(lua_State* L) { PushU64(L, ToU64(L, 1) + ToU64(L, 2)); return 1; }
// 3 - 5 gives 18446744073709551614.
int U64Sub(lua_State* L) { PushU64(L, ToU64(L, 1) - ToU64(L, 2)); return 1; }
int U64Mul(lua_State* L) { PushU64(L, ToU64(L, 1) * ToU64(L, 2)); return 1; }
int U64Div(lua_State* L) {
    const uint64_t a = ToU64(L, 1), b = ToU64(L, 2);
    // Integer division by zero is undefined in C++, so it has to become a script error before the
    // division.
    if (b == 0) return luaL_error(L, "u64 division by zero");
    PushU64(L, a / b);
    return 1;
}
int U64Mod(lua_State* L) {
    const uint64_t a = ToU64(L, 1), b = ToU64(L, 2);
    if (b == 0) return luaL_error(L, "u64 remainder by zero");
    PushU64(L, a % b);
    return 1;
}
int U64Unm(lua_State* L) { PushU64(L, 0 - ToU64(L, 1)); return 1; }
// Lua 5.1 calls __eq only for two operands of the same type, so comparing a u64 with a plain
// number is false without reaching this function.
int U64Eq(lua_State* L) { lua_pushboolean(L, ToU64(L, 1) == ToU64(L, 2)); return 1; }
// There is no __le: Lua 5.1 works out a <= b as not (b < a) from this function.
int U64Lt(lua_State* L) { lua_pushboolean(L, ToU64(L, 1) < ToU64(L, 2)); return 1; }

// Signed arithmetic wraps as two's complement instead of overflowing.
int64_t Wrap(uint64_t bits) { return static_cast<int64_t>(bits); }
int I64Add(lua_State* L) {
    // The sum is formed unsigned because signed overflow is undefined; INT64_MAX + 1 becomes
    // INT64_MIN.
    PushI64(L, Wrap(static_cast<uint64_t>(ToI64(L, 1)) + static_cast<uint64_t>(ToI64(L, 2))));
    return 1;
}
int I64Sub(lua_State* L) {
    PushI64(L, Wrap(static_cast<uint64_t>(ToI64(L, 1)) - static_cast<uint64_t>(ToI64(L, 2))));
    return 1;
}
int I64Mul(lua_State* L) {
    // The low 64 bits of a product are the same for signed and unsigned factors, so -2 * 3 still
    // gives -6.
    PushI64(L, Wrap(static_cast<uint64_t>(ToI64(L, 1)) * static_cast<uint64_t>(ToI64(L, 2))));
    return 1;
}
// INT64_MIN / -1 would be 2^63, one more than int64_t holds, and the remainder is undefined for
// the same pair. luaL_error does not return, so callers can ignore the result.
int CheckSignedDivision(lua_State* L, int64_t a, int64_t b) {
    if (b == 0) return luaL_error(L, "i64 division by zero");
    if (a == INT64_MIN && b == -1) return luaL_error(L, "i64 division overflows");
    return 0;
}
int I64Div(lua_State* L) {
    const int64_t a = ToI64(L, 1), b = ToI64(L, 2);
    CheckSignedDivision(L, a, b);
    PushI64(L, a / b);
    return 1;
}
int I64Mod(lua_State* L) {
    const int64_t a = ToI64(L, 1), b = ToI64(L, 2);
    CheckSignedDivision(L, a, b);
    // The remainder takes the sign of the dividend: -7 % 2 is -1 here, while Lua's own numbers
    // give 1.
    PushI64(L, a % b);
    return 1;
}
// Negating INT64_MIN gives INT64_MIN again.
int I64Unm(lua_State* L) { PushI64(L, Wrap(0 - static_cast<uint64_t>(ToI64(L, 1)))); return 1; }
int I64Eq(lua_State* L) { lua_pushboolean(L, ToI64(L, 1) == ToI64(L, 2)); return 1; }
int I64Lt(lua_State* L) { lua_pushboolean(L, ToI64(L, 1) < ToI64(L, 2)); return 1; }

// `format` must consume exactly one unsigned 64-bit value.
int PushFormatted(lua_State* L, const char* format, uint64_t bits, const char* failure) {
    char text[32];
    const int length = std::snprintf(text, sizeof text, format, bits);
    // snprintf returns the length the full text needs, so a value of 32 or more means it was cut.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof text) return luaL_error(L, "%s", failure);
    lua_pushlstring(L, text, static_cast<size_t>(length));
    return 1;
}

int U64ToString(lua_State* L) {
    return PushFormatted(L, "%" PRIu64, *static_cast<uint64_t*>(luaL_checkudata(L, 1, kU64)),
                         "Failed to convert u64 to string");
}
int U64Hex(lua_State* L) {
    return PushFormatted(L, "%" PRIx64, *static_cast<uint64_t*>(luaL_checkudata(L, 1, kU64)),
                         "Failed to print hex value of u64");
}
// Formats on its own because PushFormatted passes an unsigned value, which does not match the
// signed conversion.
int I64ToString(lua_State* L) {
    char text[32];
    const int64_t value = *static_cast<int64_t*>(luaL_checkudata(L, 1, kI64));
    const int length = std::snprintf(text, sizeof text, "%" PRId64, value);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof text)
        return luaL_error(L, "Failed to convert i64 to string");
    lua_pushlstring(L, text, static_cast<size_t>(length));
    return 1;
}
int I64Hex(lua_State* L) {
    // Prints the two's complement bits without a prefix: -1 gives "ffffffffffffffff".
    return PushFormatted(L, "%" PRIx64, static_cast<uint64_t>(*static_cast<int64_t*>(luaL_checkudata(L, 1, kI64))),
                         "Failed to print hex value of i64");
}

const luaL_Reg kU64Methods[] = {{"__tostring", U64ToString}, {"__add", U64Add}, {"__sub", U64Sub},
                                {"__mul", U64Mul},           {"__div", U64Div}, {"__mod", U64Mod},
                                {"__unm", U64Unm},           {"__eq", U64Eq},   {"__lt", U64Lt},
                                {nullptr, nullptr}};
const luaL_Reg kI64Methods[] = {{"__tostring", I64ToString}, {"__add", I64Add}, {"__sub", I64Sub},
                                {"__mul", I64Mul},           {"__div", I64Div}, {"__mod", I64Mod},
                                {"__unm", I64Unm},           {"__eq", I64Eq},   {"__lt", I64Lt},
                                {nullptr, nullptr}};
const luaL_Reg kStdintFunctions[] = {{"u64", NewU64}, {"i64", NewI64}, {nullptr, nullptr}};

void CreateMetatable(lua_State* L, const char* name, const luaL_Reg* methods, lua_CFunction hexstring) {
    // False when the name is already registered, but the table is pushed either way, so the pop at
    // the end balances both cases.
    if (luaL_newmetatable(L, name)) {
        // With a null name, luaL_register fills the table on top of the stack, here the metatable.
        luaL_register(L, nullptr, methods);
        lua_newtable(L);
        lua_pushcfunction(L, hexstring);
        lua_setfield(L, -2, "hexstring");
        // Methods live in a table of their own, so value:hexstring() works while the metamethods
        // are not reachable as fields of a value.
        lua_setfield(L, -2, "__index");
    }
    lua_pop(L, 1);
}

}  // namespace

// The metatables are registered before any constructor can run, since PushU64 and PushI64 look
// them up by name. The module table that luaL_register leaves on the stack is the return value.
int luaopen_stdint(lua_State* L) {
    CreateMetatable(L, kU64, kU64Methods, U64Hex);
    CreateMetatable(L, kI64, kI64Methods, I64Hex);
    luaL_register(L, "stdint", kStdintFunctions);
    return 1;
}

}  // namespace kelxlatorlua
