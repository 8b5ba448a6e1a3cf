/*
 * Turns error codes and JSON error details into text by running embedded Lua scripts. create
 * builds one Lua state per translator: it opens the libraries, enters the embedded scripts in
 * package.preload, then requires the host module and calls a global setup function, in that order
 * because later steps rely on what earlier ones left in the state. The record it returns sits at
 * the front of a larger struct, from which the describing calls recover the state. Those calls go
 * through RunScript and restore the stack height before returning. Nothing here locks the state,
 * so calls on one translator must not overlap.
 */
#include "ipstack/xlator/lua/LuaXlator.h"

#include <lfs.h>
#include <lua5.1/lauxlib.h>
#include <lua5.1/lua.h>
#include <lua5.1/lualib.h>

// lua-cjson declares its opener without C linkage for C++.
extern "C" {
#include <lua5.1/lua-cjson.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ipstack/xlator/XlatorDetail.h"
#include "ipstack/xlator/XlatorLocation.h"
#include "ipstack/xlator/lua/EmbeddedScripts.h"
#include "ipstack/xlator/lua/LuaModules.h"

namespace kelxlatorlua {

namespace {

constexpr char kDriverName[] = "kelvrnipstack";
// Joined around the driver name by RegistrationSettings; the prefix ends inside an open JSON
// string, so the suffix has to begin with the closing quote.
constexpr char kSettingsPrefix[] = "{\"kelxlatorlua_xlator\":\"wzlator\",\"kelxlatorlua_settings\":{\"driverName\":\"";
constexpr char kSettingsSuffix[] =
    "\",\"kelSharedErrorsDir\":\"$_kelShared32Dir/errors\",\"QDErrorsDir\":\"$_kelShared32Dir/qderrors\"}}";
constexpr char kHostModule[] = "kelxlatorlua";
constexpr char kResultKey[] = "kelxlatorlua_result";

// The record followed by the translator's state.
struct ScriptXlator {
    // Must stay the first member: callers hold a pointer to the record, and Destroy and the
    // describing functions cast it back to the whole struct.
    kelxlator_Xlator record;
    // Null until create has finished the setup; owned here and closed by Destroy.
    lua_State* state;
};

struct Library {
    const char* name;
    lua_CFunction open;
};

int OpenCjson(lua_State* L) { return luaopen_cjson(L); }
int OpenLfs(lua_State* L) { return luaopen_lfs(L); }

// Opened in this order. The package library has to precede the named ones after it, since
// OpenLibraries looks up package.loaded once each of them is open.
const Library kLibraries[] = {
    {"", luaopen_base},       {"package", luaopen_package},
    {"table", luaopen_table}, {"io", luaopen_io},
    {"os", luaopen_os},       {"string", luaopen_string},
    {"math", luaopen_math},   {"debug", luaopen_debug},
    {"lfs", OpenLfs},         {"stdint", luaopen_stdint},
    {"cjson", OpenCjson},     {"kelxlatorluautils", luaopen_kelxlatorluautils},
};

// The pointer belongs to the Lua value on top of the stack, so it must be used before that value
// is popped or the state is closed.
const char* TopMessage(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    return message ? message : "(error object is not a string)";
}

void SetScriptFailure(kelerr::Status& status, int result, const char* message,
                      std::initializer_list<kelxlator::DetailMember> debug) {
    if (!status.SetCodeWithLocation(kelapalerr_softwareFaultAPALInternalUseOnly,
                                    KELXLATOR_LOCATION(kelapalerr_softwareFaultAPALInternalUseOnly)))
        return;
    kelxlator::AppendInternalError(status, "lua", result, message);
    kelxlator::AppendDetailGroup(status, "kelxlatorlua_debug", debug);
}

// A library opener returns its table; one that does not enter it in
// package.loaded (lua-cjson) gets it entered there, so `require` finds it.
bool OpenLibraries(lua_State* L, kelerr::Status& status) {
    for (const Library& library : kLibraries) {
        // Lua 5.1 openers have to run as called C functions with the library name as argument, and
        // pcall turns an error in one into a result code.
        lua_pushcfunction(L, library.open);
        lua_pushstring(L, library.name);
        const int result = lua_pcall(L, 1, 1, 0);
        if (result != 0) {
            SetScriptFailure(status, result, TopMessage(L), {{"debug", "failed to load lua lib"}, {"lib", library.name}});
            return false;
        }
        if (*library.name && lua_istable(L, -1)) {
            lua_getglobal(L, "package");
            lua_getfield(L, -1, "loaded");
            lua_getfield(L, -1, library.name);
            if (lua_isnil(L, -1)) {
                // The stack holds the library table, package, loaded and nil here, so -4 is the
                // table; once its copy is pushed, loaded has moved from -2 to -3.
                lua_pushvalue(L, -4);
                lua_setfield(L, -3, library.name);
            }
            lua_pop(L, 3);
        }
        lua_pop(L, 1);
    }
    return true;
}

// Compiles each embedded file whose extension is lua or luac and stores the chunk in
// package.preload under the name before its last dot, so a.b.lua answers a require of a.b. The
// chunks do not run until they are required. One bad module does not stop the loop: the others are
// still tried and each failure is printed.
bool PreloadEmbeddedModules(lua_State* L, kelerr::Status& status) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    bool allLoaded = true;
    for (const EmbeddedModule& module : EmbeddedModules()) {
        const char* dot = std::strrchr(module.fileName, '.');
        if (!dot || (std::strcmp(dot + 1, "lua") != 0 && std::strcmp(dot + 1, "luac") != 0)) continue;
        if (luaL_loadbuffer(L, module.text, module.length, module.fileName) != 0) {
            std::fprintf(stderr, "ERROR: Failed to load \"%s\": %s\n", module.fileName, TopMessage(L));
            if (allLoaded) {
                allLoaded = false;
                continue;  // the first message stays on the stack for the status
            }
            lua_pop(L, 1);
            continue;
        }
        // The preload table lies just under the new chunk, or one slot deeper once the first error
        // message is kept between them.
        lua_setfield(L, allLoaded ? -2 : -3, std::string(module.fileName, dot).c_str());
    }
    if (!allLoaded)
        SetScriptFailure(status, 1, TopMessage(L), {{"debug", "failed to add embedded modules to preload table"}});
    return allLoaded;
}

// Both steps share one failure report. A missing setup function also lands there, because calling
// nil fails inside pcall and leaves its message on top.
bool SetUpEnvironment(lua_State* L, const char* name, const char* settings, kelerr::Status& status) {
    lua_getglobal(L, "require");
    lua_pushstring(L, kHostModule);
    int result = lua_pcall(L, 1, 0, 0);
    if (result == 0) {
        lua_getglobal(L, "kelxlatorlua_setupEnv");
        lua_pushstring(L, name);
        lua_pushstring(L, settings);
        result = lua_pcall(L, 2, 0, 0);
    }
    if (result == 0) return true;
    SetScriptFailure(status, result, TopMessage(L),
                     {{"debug", "lua setupEnv failed"}, {"name", name}, {"registrationInfo", settings}});
    return false;
}

int UnmapErrorCode(lua_State* L) {
    lua_pushinteger(L, luaL_checkinteger(L, 1));
    return 1;
}

void Destroy(kelxlator_Xlator* self) {
    auto* xlator = reinterpret_cast<ScriptXlator*>(self);
    if (xlator->state) lua_close(xlator->state);
    std::free(xlator);
}

// Arguments of a translator-script call, run by lua_cpcall; the result is
// kept in the registry under kResultKey.
struct ScriptCall {
    const char* function;
    int32_t code;
    const char* json;
    uint32_t language;
    uint32_t environment;
    const char* format;
};

int CallTranslatorScript(lua_State* L) {
    const auto* call = static_cast<const ScriptCall*>(lua_touserdata(L, 1));
    // Clears the light userdata so that the handler, if there is one, sits at index 1, the
    // position given to lua_pcall.
    lua_settop(L, 0);
    lua_getglobal(L, "kelxlatorlua_errHandler");
    const int handler = lua_isfunction(L, 1) ? 1 : 0;
    if (!handler) lua_settop(L, 0);
    lua_getglobal(L, "kelxlatorlua_xlator");
    lua_getfield(L, -1, call->function);
    lua_remove(L, -2);
    if (call->json)
        lua_pushstring(L, call->json);
    else
        lua_pushinteger(L, call->code);
    lua_pushinteger(L, call->language);
    lua_pushinteger(L, call->environment);
    int arguments = 3;
    if (call->format) {
        lua_pushstring(L, call->format);
        ++arguments;
    }
    // Raising the message again ends lua_cpcall with an error, which RunScript reports.
    if (lua_pcall(L, arguments, 1, handler) != 0) return lua_error(L);
    // lua_cpcall discards what its function returns, so the registry carries the result out to
    // RunScript.
    lua_setfield(L, LUA_REGISTRYINDEX, kResultKey);
    return 0;
}

// Runs the call; on success leaves the result on the stack and returns true.
bool RunScript(lua_State* L, ScriptCall& call, const char* failure, kelerr::Status& status) {
    const int result = lua_cpcall(L, CallTranslatorScript, &call);
    if (result != 0) {
        SetScriptFailure(status, result, TopMessage(L), {{"debug", failure}});
        return false;
    }
    lua_getfield(L, LUA_REGISTRYINDEX, kResultKey);
    // Clearing the entry lets Lua collect the result once the caller drops it from the stack.
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kResultKey);
    return true;
}

char* CopyTop(lua_State* L, kelxlator::ReallocCallback alloc, void* context, kelerr::Status* status) {
    size_t length = 0;
    // lua_isstring also accepts numbers, so a number becomes its decimal text; other types give an
    // empty text. The copy has to be made before the value leaves the stack.
    const char* text = lua_isstring(L, -1) ? lua_tolstring(L, -1, &length) : "";
    return kelxlator::CopyText(text, length, alloc, context, status);
}

}  // namespace

const char* RegistrationSettings() {
    // Each sizeof counts a terminator, so the joined text and its single terminator fit with two
    // bytes to spare.
    static char settings[sizeof kSettingsPrefix + sizeof kDriverName + sizeof kSettingsSuffix];
    static const bool built = [] {
        const int length = std::snprintf(settings, sizeof settings, "%s%s%s", kSettingsPrefix, kDriverName,
                                         kSettingsSuffix);
        if (length < 0 || static_cast<size_t>(length) >= sizeof settings) settings[0] = '\0';
        return true;
    }();
    (void)built;
    return settings;
}

namespace LuaXlator {

kelxlator_Xlator* create(const char* name, const char* settings, kelerr::Status& status) {
    if (status.IsFatal()) return nullptr;
    auto* xlator = static_cast<ScriptXlator*>(std::malloc(sizeof(ScriptXlator)));
    if (!xlator) {
        status.SetCodeWithLocation(kelapalerr_memoryFull, KELXLATOR_LOCATION(kelapalerr_memoryFull));
        return nullptr;
    }
    xlator->record = kelxlator_Xlator{sizeof(kelxlator_Xlator), &Destroy, &getStaticDesc, &getDynamicDesc};
    xlator->state = nullptr;
    lua_State* L = luaL_newstate();
    if (!L) {
        if (status.SetCodeWithLocation(kelapalerr_memoryFull, KELXLATOR_LOCATION(kelapalerr_memoryFull)))
            kelxlator::AppendDetailGroup(status, "kelxlatorlua_debug", {{"debug", "failed to create lua state"}});
        std::free(xlator);
        return nullptr;
    }
    if (!OpenLibraries(L, status) || !PreloadEmbeddedModules(L, status) ||
        !SetUpEnvironment(L, name, settings, status)) {
        lua_close(L);
        std::free(xlator);
        return nullptr;
    }
    // Drops the package and preload tables that PreloadEmbeddedModules left behind.
    lua_settop(L, 0);
    xlator->state = L;
    lua_register(L, "kelwzl_unmapErrorCode", UnmapErrorCode);
    return &xlator->record;
}

char* getStaticDesc(kelxlator_Xlator* self, int32_t code, uint32_t locale, kelxlator::ReallocCallback alloc,
                    void* context, kelerr::Status* status) {
    lua_State* L = reinterpret_cast<ScriptXlator*>(self)->state;
    const int top = lua_gettop(L);
    ScriptCall call{"getStaticDesc", code, nullptr, kelxlator::LanguageOf(locale), kelxlator::EnvironmentOf(locale),
                    nullptr};
    char* text = nullptr;
    if (RunScript(L, call, "failed to get static desc", *status)) text = CopyTop(L, alloc, context, status);
    lua_settop(L, top);
    return text;
}

char* getDynamicDesc(kelxlator_Xlator* self, const char* json, uint32_t locale, const char* format,
                     kelxlator::ReallocCallback alloc, void* context, kelerr::Status* status) {
    if (status->IsFatal()) return nullptr;
    lua_State* L = reinterpret_cast<ScriptXlator*>(self)->state;
    const int top = lua_gettop(L);
    ScriptCall call{"getDynamicDesc", 0, json, kelxlator::LanguageOf(locale), kelxlator::EnvironmentOf(locale),
                    format};
    char* text = nullptr;
    if (RunScript(L, call, "failed to get dynamic desc", *status)) {
        // lua_type keeps the two kinds of answer apart: a number is an error code and a string is
        // the description, so the string "12" counts as text. The code 0, or a value of another
        // type, yields null and leaves the status alone.
        if (lua_type(L, -1) == LUA_TNUMBER) {
            const auto code = static_cast<int32_t>(lua_tointeger(L, -1));
            if (code != 0 &&
                status->SetCodeWithLocation(code, KELERR_LOCATION(::nKELVRNIPSTACK_LIB_23_8::kClientComponent,
                                                                  (int32_t)lua_tointeger(L, -1))))
                kelxlator::AppendDetailGroup(*status, "kelxlatorlua_debug", {{"debug", "failed to get dynamic desc"}});
        } else if (lua_type(L, -1) == LUA_TSTRING) {
            text = CopyTop(L, alloc, context, status);
        }
    }
    lua_settop(L, top);
    return text;
}

}  // namespace LuaXlator

}  // namespace kelxlatorlua
