#pragma once
// Native modules opened in every script state of the script translator.
struct lua_State;

namespace kelxlatorlua {

// "stdint": signed and unsigned 64-bit integers ("i64", "u64").
int luaopen_stdint(lua_State* L);
// "kelxlatorluautils": path variables, language folders and the
// error-text searches.
int luaopen_kelxlatorluautils(lua_State* L);

}  // namespace kelxlatorlua
