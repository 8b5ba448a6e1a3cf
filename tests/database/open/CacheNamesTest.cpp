/*
 * Checks how a source path becomes a cache name and how the link between the two is remembered.
 * Base names and hashes are run through tables of cases; the hash is compared with a Python script
 * started as a separate process, so both versions must change together. The identity of the
 * running program is the hash's second input and is checked against /proc, which ties the tests to
 * Linux. The map test is one sequence on a single object, where later steps depend on what earlier
 * ones stored.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "database/core/DbStatus.h"
#include "database/open/CacheNames.h"
#include "kelvornStatus.h"
#include "support/TestSupport.h"

using namespace kelvorndb;

// The last extension is cut off and remaining dots become underscores: "My Net.v2.dbc" gives "My
// Net_v2". A dot in a folder name does not count, and both kinds of slash separate folders.
TEST(CacheNames, BaseName) {
    struct Case {
        const char* path;
        int32_t code;
        const char* base;
    } cases[] = {
        {"/db/My Net.v2.dbc", 0, "My Net_v2"}, {"  net.dbc", 0, "net"},   {"/net.dbc", 0, "net"},
        {"dir\\sub\\a.b.ldf", 0, "a_b"},       {"/x/.dbc", 0, ""},        {"noextension", kelvornErrDbUnknownFileType, ""},
        {"/dir.v2/net.xml", 0, "net"},
    };
    for (const Case& c : cases) {
        // Starts non-empty so that a case expecting "" shows that the function cleared it, even
        // when it returns an error.
        std::string base = "stale";
        EXPECT_EQ(makeBaseName(c.path, base), c.code) << c.path;
        EXPECT_EQ(base, c.base) << c.path;
    }
}

// The hash computed by an independent implementation in Python.
static std::string pythonHash(const std::string& text, const std::string& program) {
    // Python integers do not overflow, so w() wraps to 32 bits, s8() makes bytes from 128 up
    // negative, and rem() keeps the sign of the dividend as C++ does: rem(-7, 5) is -2, where
    // Python's own % gives 3. For text "A" and program "b", the first loop lowers 65 to 97 and
    // gives a = 140, b = 141; the second gives a = 140 + 141 + 98 = 379, so the result is "_379".
    std::string script =
        "import sys\n"
        "def w(v): return (v + 2**31) % 2**32 - 2**31\n"
        "def rem(a, m): return a % m if a >= 0 else -((-a) % m)\n"
        "def s8(c): return c - 256 if c >= 128 else c\n"
        "a, b = 42, 1\n"
        "for c in sys.argv[1].encode():\n"
        "    c = s8(c)\n"
        "    l = c + 32 if 65 <= c <= 90 else c\n"
        "    a = w(a + b + l); b = w(b + rem(a, 227) + rem(a, 5))\n"
        "for c in sys.argv[2].encode():\n"
        "    a = w(a + b + s8(c)); b = w(b + rem(a, 373))\n"
        "print('_%d' % rem(a, 100000))\n";
    keltest::TempDir dir;
    keltest::writeFile(dir.file("hash.py"), script);
    int status = -1;
    // Single quotes let spaces and backslashes reach the script unchanged, so neither argument may
    // contain a single quote.
    std::string out = keltest::runCommand("/usr/bin/python3 " + dir.file("hash.py") + " '" + text + "' '" + program + "'",
                                          &status);
    EXPECT_EQ(status, 0);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The long paths make the sums overflow, and the last case has bytes above 127, which a signed
// char turns negative.
TEST(CacheNames, HashAgreesWithIndependentImplementation) {
    struct Case {
        const char* text;
        const char* program;
    } cases[] = {
        {"/data/net.dbc", "/usr/bin/tool"},
        {"/DATA/NET.DBC", "/usr/bin/tool"},
        {"", ""},
        {"/very/long/path/with/many/components/and/letters/ABCDEFGHIJKLMNOPQRSTUVWXYZ/abcdefghijklmnopqrstuvwxyz/0123456789/"
         "repeated/repeated/repeated/repeated/repeated/repeated/repeated/repeated/net.arxml",
         "/opt/x/bin/program-with-a-long-name-to-overflow-the-sums-many-times-over-and-over"},
        {"/d/\xc3\xa9t\xc3\xa9.ldf", "/bin/\xe2\x82\xac"},
    };
    for (const Case& c : cases) EXPECT_EQ(cacheHashText(c.text, c.program), pythonHash(c.text, c.program)) << c.text;
}

TEST(CacheNames, HashIgnoresCaseOfSourceButNotOfProgram) {
    EXPECT_EQ(cacheHashText("/Data/Net.DBC", "/bin/p"), cacheHashText("/data/net.dbc", "/bin/p"));
    EXPECT_NE(cacheHashText("/data/net.dbc", "/bin/P"), cacheHashText("/data/net.dbc", "/bin/p"));
    // Leaving out the program means the running one.
    EXPECT_EQ(cacheHashText("/data/net.dbc"), cacheHashText("/data/net.dbc", programIdentity()));
}

TEST(CacheNames, ProgramIdentityIsThisProgram) {
    char self[4096] = {};
    // readlink adds no terminating zero, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(programIdentity(), std::string(self, static_cast<std::size_t>(n)));
}

// A name belongs to the first source recorded for it. Another source under that name, or an empty
// source or cache path, throws, and the refused calls leave the map as it was.
TEST(CacheNames, SourceCacheMapRefusesCollisions) {
    SourceCacheMap map;
    map.record("net_1", "/a/net.dbc", "/c/net_1.db");
    map.record("net_1", "/a/net.dbc", "/c/net_1.db");  // same entry again: fine
    // Fails when the action returns normally, as well as when the code differs.
    auto expectCode = [](auto&& action, int32_t code) {
        try {
            action();
            ADD_FAILURE() << "no exception";
        } catch (const nZOVURA000::cExceptionBase& e) {
            EXPECT_EQ(e.GetStatus().GetCode(), code);
        }
    };
    expectCode([&] { map.record("net_1", "/b/net.dbc", "/c/net_1.db"); }, kelvornErrFileOpen);
    expectCode([&] { map.record("other", "", "/c/x.db"); }, kelvornErrFileOpen);
    expectCode([&] { map.record("other", "/a/x.dbc", ""); }, kelvornErrFileOpen);
    ASSERT_NE(map.find("net_1"), nullptr);
    EXPECT_EQ(map.find("net_1")->first, "/a/net.dbc");
    EXPECT_EQ(map.find("other"), nullptr);
    // The cache folder changed: the same source moves to the new cache path.
    map.record("net_1", "/a/net.dbc", "/d/net_1.db");
    EXPECT_EQ(map.find("net_1")->first, "/a/net.dbc");
    EXPECT_EQ(map.find("net_1")->second, "/d/net_1.db");
}
