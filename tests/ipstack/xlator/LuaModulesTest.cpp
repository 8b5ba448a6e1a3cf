// The native script modules in a bare script state.
#include <gtest/gtest.h>

#include <lua5.1/lauxlib.h>
#include <lua5.1/lua.h>
#include <lua5.1/lualib.h>

#include <string>

#include "ipstack/xlator/lua/LuaModules.h"
#include "ipstack/xlator/XlatorTestSupport.h"

namespace {

// Owns one script state with the standard libraries and the two native modules loaded. Run puts
// the stack back to its earlier height, so a single state can serve a long series of snippets;
// globals a snippet sets would persist into the next one.
class ScriptState {
public:
    ScriptState() : m_state(luaL_newstate()) {
        // The standard libraries have to come first: Run fetches the global tostring, and one
        // snippet calls os.getenv.
        luaL_openlibs(m_state);
        Open(kelxlatorlua::luaopen_stdint, "stdint");
        Open(kelxlatorlua::luaopen_kelxlatorluautils, "kelxlatorluautils");
    }
    ~ScriptState() { lua_close(m_state); }

    // Runs the snippet; its result as text, or "error: " and the message.
    std::string Run(const std::string& snippet) {
        const int top = lua_gettop(m_state);
        std::string result;
        // Loading pushes either the compiled chunk or a message; the protected call replaces the
        // chunk with exactly one value, the result (nil if the snippet returns nothing) or the
        // message. Either way the value to read is at index -1, and a failed load skips the call.
        if (luaL_loadstring(m_state, snippet.c_str()) != 0 || lua_pcall(m_state, 0, 1, 0) != 0) {
            result = std::string("error: ") + lua_tostring(m_state, -1);
        } else {
            // Going through the script's own tostring lets a 64-bit value print through its
            // metatable and turns nil and booleans into "nil", "true" or "false". lua_tostring
            // alone gives a null pointer for those.
            lua_getglobal(m_state, "tostring");
            // A call expects the function below its arguments, so tostring is moved under the
            // result that was already on the stack.
            lua_insert(m_state, -2);
            lua_call(m_state, 1, 1);
            result = lua_tostring(m_state, -1);
        }
        // Restores the height on both paths. It must follow the copies into result, because the
        // pointer from lua_tostring is only good while its value is still on the stack.
        lua_settop(m_state, top);
        return result;
    }

private:
    // Calls the module's open function the way require does, with the module name as the one
    // argument. Its return values are dropped, so the snippets depend on the open function itself
    // making the module reachable as a global of that name.
    void Open(lua_CFunction open, const char* name) {
        lua_pushcfunction(m_state, open);
        lua_pushstring(m_state, name);
        lua_call(m_state, 1, 0);
    }
    lua_State* m_state;
};

struct SnippetCase {
    const char* snippet;
    const char* expected;  // the result, or the start of the error message after "error: "
};

class StdintTest : public ::testing::TestWithParam<SnippetCase> {};

TEST_P(StdintTest, Computes) {
    ScriptState state;
    const std::string result = state.Run(GetParam().snippet);
    const std::string expected = GetParam().expected;
    // An expected text that starts with "error: " is cut by those 7 characters and searched for
    // inside the result, since the script library may put a chunk name and line before the
    // message. Other texts must match exactly.
    if (expected.rfind("error: ", 0) == 0)
        EXPECT_NE(result.find(expected.substr(7)), std::string::npos) << GetParam().snippet << " -> " << result;
    else
        EXPECT_EQ(result, expected) << GetParam().snippet;
}

// Results wrap modulo 2^64: 4294967296 * 4294967296 gives 0, and u64 1 - 2 gives
// 18446744073709551615. Strings follow C prefixes, so '010' is octal 8, and parsing stops at the
// first bad character. Signed division truncates toward zero: -7 / 2 is -3 with remainder -1,
// whereas plain script numbers would give remainder 1. The smallest i64 divided by -1 is an error
// because 2^63 does not fit. Comparing u64 with i64 by == is quietly false, but < raises an error.
INSTANTIATE_TEST_SUITE_P(
    Snippets, StdintTest,
    ::testing::Values(
        SnippetCase{"return stdint.u64('18446744073709551615')", "18446744073709551615"},
        SnippetCase{"return stdint.u64('18446744073709551615'):hexstring()", "ffffffffffffffff"},
        SnippetCase{"return stdint.i64(-1)", "-1"},
        SnippetCase{"return stdint.i64(-1):hexstring()", "ffffffffffffffff"},
        SnippetCase{"return stdint.i64('-9223372036854775808')", "-9223372036854775808"},
        SnippetCase{"return stdint.i64('0x7fffffffffffffff') + 1", "-9223372036854775808"},
        SnippetCase{"return stdint.i64('010')", "8"},
        SnippetCase{"return stdint.u64('-1')", "18446744073709551615"},
        SnippetCase{"return stdint.u64('12abc')", "12"},
        SnippetCase{"return stdint.u64(1) - stdint.u64(2)", "18446744073709551615"},
        SnippetCase{"return stdint.u64(2) ^ 0", "error: attempt to perform arithmetic"},
        SnippetCase{"return stdint.u64(4294967296) * 4294967296", "0"},
        SnippetCase{"return stdint.u64(7) / 2", "3"},
        SnippetCase{"return stdint.u64(7) % 4", "3"},
        SnippetCase{"return -stdint.u64(1)", "18446744073709551615"},
        SnippetCase{"return stdint.u64(-1)", "18446744073709551615"},
        SnippetCase{"return stdint.i64(-7) / stdint.i64(2)", "-3"},
        SnippetCase{"return stdint.i64(-7) % stdint.i64(2)", "-1"},
        SnippetCase{"return -stdint.i64(5)", "-5"},
        SnippetCase{"return stdint.i64(3.9)", "3"},
        SnippetCase{"return stdint.i64(-3.9)", "-3"},
        SnippetCase{"return stdint.i64()", "0"},
        SnippetCase{"return stdint.i64(1, 2)", "0"},
        SnippetCase{"return stdint.u64(2^63)", "9223372036854775808"},
        SnippetCase{"return stdint.i64(2) < stdint.i64(-1)", "false"},
        SnippetCase{"return stdint.u64(2) < stdint.u64(-1)", "true"},
        SnippetCase{"return stdint.u64(5) == stdint.u64(5)", "true"},
        SnippetCase{"return stdint.u64(5) == stdint.i64(5)", "false"},
        SnippetCase{"return stdint.u64(5) < stdint.i64(6)", "error: attempt to compare"},
        SnippetCase{"return stdint.i64({})", "error: i64 constructor arg must be a number or a string"},
        SnippetCase{"return stdint.u64(true)", "error: u64 constructor arg must be a number or a string"},
        SnippetCase{"return stdint.i64('abc')", "error: Unable to parse a number out of \"abc\""},
        SnippetCase{"return stdint.u64(1) + 'x'", "error: Can't get a u64 from argument"},
        SnippetCase{"return stdint.i64(1) + stdint.u64(1)", "error: bad argument"},
        SnippetCase{"return stdint.u64(1) / 0", "error: u64 division by zero"},
        SnippetCase{"return stdint.i64(1) % 0", "error: i64 division by zero"},
        SnippetCase{"return stdint.i64('-9223372036854775808') / -1", "error: i64 division overflows"},
        SnippetCase{"return stdint.i64(-5):hexstring()", "fffffffffffffffb"}));

// The expected text is a std::string here because several rows contain the temporary root, which
// is known only at run time.
struct UtilityCase {
    const char* snippet;
    std::string expected;
};

TEST(Kelxlatorluautils, PathVariablesAndLanguages) {
    // Must exist before the first snippet runs: it points KELVORN_SYSROOT at the temporary root,
    // which the path variables and the os.getenv row depend on.
    xlatortest::SimulatedInstallation installation;
    ScriptState state;
    // The rows append relative paths directly, as in root + "tmp/sub/file", so the empty relative
    // path has to yield the root with its trailing slash.
    const std::string root = installation.Folder("");
    // An unknown variable is no error: it becomes empty text, which turns 'a/$_unknown/b' into
    // "a//b". Likewise, a search that finds no description returns nil.
    const UtilityCase cases[] = {
        {"return kelxlatorluautils.expandPath('x', '$_tempDir/sub/file')", root + "tmp/sub/file"},
        {"return kelxlatorluautils.expandPath('x', 'a/$_unknown/b')", "a//b"},
        {"return kelxlatorluautils.expandPath('x', '$_kelShared32Dir/errors')", installation.ErrorsDir()},
        {"return kelxlatorluautils.expandPath('x', 'plain/path')", "plain/path"},
        {"return kelxlatorluautils.lookupVariable('x', '_commonAppDataDir')", root + "var/local/kelware"},
        {"return kelxlatorluautils.lookupVariable('x', '_kelSharedDir')", installation.SharedDir()},
        {"return kelxlatorluautils.lookupVariable('x', '_nothing')", ""},
        {"return kelxlatorluautils.convertLangToDir(5)", "ChineseS"},
        {"return kelxlatorluautils.mbsToUtf8(99, 'text')", "text"},
        {"return kelxlatorluautils.findErrorDescriptionFromDir(os.getenv('KELVORN_SYSROOT'), 1)", "nil"},
    };
    for (const UtilityCase& c : cases) EXPECT_EQ(state.Run(c.snippet), c.expected) << c.snippet;

    // The same variable expands when "/sub/file" follows it, but a reference that ends the path
    // without a slash is refused, with an error text that carries JSON details.
    const std::string reference = state.Run("return kelxlatorluautils.expandPath('x', '$_tempDir')");
    EXPECT_NE(reference.find("\"kelxlatordll\":\"plugin dll path invalid\""), std::string::npos) << reference;
    EXPECT_NE(reference.find("kelapalerr_invalidParameter"), std::string::npos) << reference;
    // A shared folder that refers to itself cannot expand without end.
    keltest::writeFile(installation.Folder("etc/kelware/share/share.dir"), "/x/$_kelShared32Dir/y\n");
    // This variable expanded normally in the rows above. The same state now sees the rewritten
    // share.dir, so the earlier value must not be kept between calls.
    const std::string recursive = state.Run("return kelxlatorluautils.expandPath('x', '$_kelShared32Dir/errors')");
    EXPECT_NE(recursive.find("plugin dll path invalid"), std::string::npos) << recursive;
    // Number 5 still maps to a folder above; 6 raises an error instead of falling back to a
    // default language.
    const std::string language = state.Run("return kelxlatorluautils.convertLangToDir(6)");
    EXPECT_NE(language.find("invalid language"), std::string::npos) << language;
    // A folder that cannot be opened raises an error, unlike the nil given above for a folder that
    // merely holds no match.
    const std::string folder = state.Run("return kelxlatorluautils.findErrorDescriptionFromErrorsDir('/nonexistent', 1, 0)");
    EXPECT_NE(folder.find("open dir failed"), std::string::npos) << folder;
}

}  // namespace
