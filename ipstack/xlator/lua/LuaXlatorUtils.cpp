// The "kelxlatorluautils" module. The native work runs in helpers that
// return their outcome; only then, with nothing left to destroy, does a
// function raise a script error (which unwinds with longjmp).
#include <lua5.1/lauxlib.h>
#include <lua5.1/lua.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "foundation/kelhtl/kelhtlBasicString.h"
#include "ipstack/xlator/ErrorTextParser.h"
#include "ipstack/xlator/XlatorDetail.h"
#include "ipstack/xlator/XlatorFolders.h"
#include "ipstack/xlator/XlatorLocation.h"
#include "ipstack/xlator/lua/LuaModules.h"

namespace kelxlatorlua {

namespace {

// Counts replacements in one path: 64 are carried out, and a path that still holds a reference
// after them is refused.
constexpr size_t kMaxExpansions = 64;

// The outcome of native work: a text, nothing (nil), or a failure whose
// JSON detail becomes the script error's message.
struct Outcome {
    enum Kind { kText, kNothing, kFailure } kind = kNothing;
    std::string text;
};

// A fatal status wins over any text, and its JSON becomes the message. emptyIsNothing decides
// whether an empty text reaches the script as nil or as an empty string; only Search asks for nil.
Outcome FromStatus(const kelerr::Status& status, std::string text, bool emptyIsNothing) {
    Outcome outcome;
    if (status.IsFatal()) {
        outcome.kind = Outcome::kFailure;
        outcome.text = status.GetJson();
    } else if (emptyIsNothing && text.empty()) {
        outcome.kind = Outcome::kNothing;
    } else {
        outcome.kind = Outcome::kText;
        outcome.text = std::move(text);
    }
    return outcome;
}

// Used by the catch blocks, so that bad_alloc does not travel up through the Lua C code; the
// message is plain text, not JSON.
Outcome MemoryFull() {
    Outcome outcome;
    outcome.kind = Outcome::kFailure;
    outcome.text = "out of memory";
    return outcome;
}

// Pushes the result or the error message; true when it is a result.
bool Push(lua_State* L, const Outcome& outcome) {
    if (outcome.kind == Outcome::kNothing)
        lua_pushnil(L);
    else
        lua_pushlstring(L, outcome.text.data(), outcome.text.size());
    return outcome.kind != Outcome::kFailure;
}

// A name that matches none of these leaves the value empty and the status untouched, so it is no
// error.
void LookupVariable(const std::string& name, std::string& value, kelerr::Status& status) {
    value.clear();
    if (name == "_kelShared32Dir")
        kelxlator::folders::GetShared32Dir(value, status);
    else if (name == "_multiarchlibdir")
        kelxlator::folders::GetMultiarchLibDir(value, status);
    else if (name == "_kelSharedDir")
        kelxlator::folders::GetSharedDir(value, status);
    else if (name == "_commonAppDataDir")
        kelxlator::folders::GetKelLocalStateDir(value, status);
    else if (name == "_tempDir")
        kelxlator::folders::GetTempDir(value, status);
}

Outcome LookupVariableOutcome(const char* name) {
    try {
        kelerr::Status status;
        std::string value;
        LookupVariable(name, value, status);
        return FromStatus(status, std::move(value), false);
    } catch (const std::bad_alloc&) {
        return MemoryFull();
    }
}

// Replaces the first dollar reference again and again until none is left. With a temporary folder
// of /tmp, $_tempDir/a.txt has its dollar at 0 and its slash at 9, so the name is the 8 characters
// between them and the text becomes /tmp/a.txt. An unknown name expands to nothing: $foo/x becomes
// /x.
Outcome ExpandPath(const char* path) {
    try {
        kelerr::Status status;
        std::string text = path;
        // A folder value may itself hold references (the shared-folder
        // pointer file is outside input): the expansions are bounded.
        for (size_t expansions = 0; !text.empty(); ++expansions) {
            // The search restarts at the front each time, so references inside a value just
            // inserted are expanded too.
            const size_t dollar = text.find('$');
            if (dollar == std::string::npos) break;
            const size_t slash = text.find('/', dollar);
            // A reference has to end in a slash, so $_tempDir alone is refused as well.
            if (slash == std::string::npos || expansions == kMaxExpansions) {
                if (status.SetCodeWithLocation(kelapalerr_invalidParameter,
                                               KELXLATOR_LOCATION(kelapalerr_invalidParameter)))
                    kelxlator::AppendDetailGroup(status, "kelxlator_debug",
                                                 {{"kelxlatordll", "plugin dll path invalid"}, {"dllPath", path}});
                break;
            }
            std::string value;
            LookupVariable(text.substr(dollar + 1, slash - dollar - 1), value, status);
            if (status.IsFatal()) break;
            text.replace(dollar, slash - dollar, value);
        }
        return FromStatus(status, std::move(text), false);
    } catch (const std::bad_alloc&) {
        return MemoryFull();
    }
}

Outcome LanguageFolder(uint32_t language) {
    try {
        kelerr::Status status;
        const char* folder = vzErrorsParser::languageFolderName(language, status);
        return FromStatus(status, folder, false);
    } catch (const std::bad_alloc&) {
        return MemoryFull();
    }
}

// A null language selects the search that takes no language. If the text stays empty the script
// gets nil, which a plain Lua condition can test, whereas an empty string counts as true there.
Outcome Search(const char* folder, int32_t code, const uint32_t* language) {
    try {
        kelerr::Status status;
        kelhtl::BasicString text;
        if (language)
            vzErrorsParser::findErrorDescriptionInErrorsDir(folder, code, *language, text, status);
        else
            vzErrorsParser::findErrorDescription(folder, code, text, status);
        return FromStatus(status, std::string(text.c_str(), text.size()), true);
    } catch (const std::bad_alloc&) {
        return MemoryFull();
    }
}

// Keeps the low 32 bits: where lua_Integer has 64 bits, a code written as 4294967295 arrives as
// -1, the same as its signed form.
int32_t CheckCode(lua_State* L, int index) { return static_cast<int32_t>(luaL_checkinteger(L, index)); }
uint32_t CheckLanguage(lua_State* L, int index) { return static_cast<uint32_t>(luaL_checkinteger(L, index)); }

// Hands back the second argument as it is; no conversion takes place and the first argument is not
// read.
int MbsToUtf8(lua_State* L) {
    lua_pushvalue(L, 2);
    return 1;
}

int LookupVariableFunction(lua_State* L) {
    // The first argument must be a string, though its value is not used. These checks can leave by
    // longjmp, so they come before any C++ object is created.
    luaL_checkstring(L, 1);
    const char* name = luaL_checkstring(L, 2);
    // The Outcome is a temporary that dies at the end of this condition. Kept in a named variable,
    // it would still be alive when lua_error jumps out, and its string could leak.
    if (Push(L, LookupVariableOutcome(name))) return 1;
    return lua_error(L);
}

int ExpandPathFunction(lua_State* L) {
    luaL_checkstring(L, 1);
    const char* path = luaL_checkstring(L, 2);
    if (Push(L, ExpandPath(path))) return 1;
    return lua_error(L);
}

int ConvertLangToDir(lua_State* L) {
    const uint32_t language = CheckLanguage(L, 1);
    if (Push(L, LanguageFolder(language))) return 1;
    return lua_error(L);
}

int FindFromErrorsDir(lua_State* L) {
    const char* folder = luaL_checkstring(L, 1);
    const int32_t code = CheckCode(L, 2);
    const uint32_t language = CheckLanguage(L, 3);
    if (Push(L, Search(folder, code, &language))) return 1;
    return lua_error(L);
}

int FindFromDir(lua_State* L) {
    const char* folder = luaL_checkstring(L, 1);
    const int32_t code = CheckCode(L, 2);
    if (Push(L, Search(folder, code, nullptr))) return 1;
    return lua_error(L);
}

// The last two names share one function and so run the same search. The null pair marks the end
// for luaL_register.
const luaL_Reg kUtilityFunctions[] = {{"mbsToUtf8", MbsToUtf8},
                                      {"lookupVariable", LookupVariableFunction},
                                      {"expandPath", ExpandPathFunction},
                                      {"convertLangToDir", ConvertLangToDir},
                                      {"findErrorDescriptionFromErrorsDir", FindFromErrorsDir},
                                      {"findErrorDescriptionFromDir", FindFromDir},
                                      {"findErrorDescriptionFromFile", FindFromDir},
                                      {nullptr, nullptr}};

}  // namespace

int luaopen_kelxlatorluautils(lua_State* L) {
    // Also enters the table in package.loaded, so OpenLibraries finds the name present and adds
    // nothing.
    luaL_register(L, "kelxlatorluautils", kUtilityFunctions);
    return 1;
}

}  // namespace kelxlatorlua
