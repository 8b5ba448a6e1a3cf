/*
 * Checks three helpers around opening a database: the locale a thread uses during an import, the
 * debug log that a marker file turns on, and the step from a stream to its descriptor. Locale
 * scopes are observed through the codeset in force before, inside and after them. Environment
 * variables are changed through scoped objects, so that one test does not affect the next.
 */
#include <gtest/gtest.h>

#include <langinfo.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "database/core/DbStatus.h"
#include "database/open/DebugLog.h"
#include "database/open/FileDescriptor.h"
#include "foundation/status/kelerrStatus.h"
#include "database/open/LocaleScope.h"
#include "kelvornStatus.h"
#include "support/TestSupport.h"

using namespace kelvorndb;

namespace {
std::string codeset() { return nl_langinfo(CODESET); }
}  // namespace

TEST(LocaleScope, EnvironmentDecidesWithoutSideFile) {
    const std::string before = codeset();
    {
        // Declared before the scope, so the scope is destroyed first and the locale is restored
        // while the variable still has its test value.
        keltest::ScopedEnv env("KELVORN_USE_SYSTEM_LOCALE", std::nullopt);
        ThreadLocaleScope scope;
        makeDefaultLocaleScope(scope);
        EXPECT_FALSE(scope.IsEmpty());
        EXPECT_EQ(codeset(), "CP1252");
    }
    EXPECT_EQ(codeset(), before);
    // Only the first character of the value decides, so "0anything" acts like "0", and "1yes"
    // below like "1".
    for (const char* value : {"0", "0anything"}) {
        keltest::ScopedEnv env("KELVORN_USE_SYSTEM_LOCALE", std::string(value));
        ThreadLocaleScope scope;
        makeDefaultLocaleScope(scope);
        EXPECT_EQ(codeset(), "CP1252") << value;
    }
    for (const char* value : {"1", "1yes"}) {
        keltest::ScopedEnv env("KELVORN_USE_SYSTEM_LOCALE", std::string(value));
        ThreadLocaleScope scope;
        makeDefaultLocaleScope(scope);
        // An empty scope means that the thread's locale was not touched at all.
        EXPECT_TRUE(scope.IsEmpty()) << value;
        EXPECT_EQ(codeset(), before) << value;
    }
    for (const char* value : {"yes", ""}) {
        keltest::ScopedEnv env("KELVORN_USE_SYSTEM_LOCALE", std::string(value));
        ThreadLocaleScope scope;
        try {
            makeDefaultLocaleScope(scope);
            ADD_FAILURE() << "accepted '" << value << "'";
        } catch (const nZOVURA000::cExceptionBase& e) {
            EXPECT_EQ(e.GetStatus().GetCode(), kelvornErrDbLocaleSetting) << value;
        }
        // A refused setting must leave the locale as it was, although the scope object already
        // exists.
        EXPECT_EQ(codeset(), before);
    }
}

TEST(LocaleScope, SideFileNamesTheLocale) {
    keltest::TempDir dir;
    const std::string before = codeset();
    // This value would be refused if it were looked at, so success with the side file shows that
    // the file is asked first.
    keltest::ScopedEnv env("KELVORN_USE_SYSTEM_LOCALE", std::string("bad"));
    keltest::writeFile(dir.file("net.ldf.import.json"), R"({"locale": "C.UTF-8", "other": 1})");
    {
        ThreadLocaleScope scope;
        makeImportLocaleScope(scope, dir.file("net.ldf.import.json"));
        EXPECT_EQ(codeset(), "UTF-8");
    }
    EXPECT_EQ(codeset(), before);

    keltest::writeFile(dir.file("unknown.json"), R"({"locale": "xx_NOWHERE.none"})");
    ThreadLocaleScope unknown;
    // An unknown locale named in the side file is an error of its own kind and does not fall back
    // to the environment.
    EXPECT_THROW(makeImportLocaleScope(unknown, dir.file("unknown.json")), std::runtime_error);

    // Unreadable or without "locale": the environment decides (and refuses "bad").
    for (const char* content : {"not json", R"({"locale": 5})", "[]"}) {
        keltest::writeFile(dir.file("side.json"), content);
        ThreadLocaleScope scope;
        EXPECT_THROW(makeImportLocaleScope(scope, dir.file("side.json")), nZOVURA000::cExceptionBase) << content;
    }
}

TEST(DebugLog, WrittenOnlyWithTheMarkerFile) {
    keltest::TempDir root;
    keltest::ScopedEnv sysroot("KELVORN_SYSROOT", root.path());
    const std::string log = root.file("qvDbLog/qvDbLog.txt");

    // Left over from an earlier run: the log must vanish even while logging is off.
    keltest::writeFile(log, "old text\n");
    resetDebugLogSwitch();
    dbLog("first %d\n", 1);
    EXPECT_NE(::access(log.c_str(), F_OK), 0);  // deleted, and no marker: off

    // The marker has the log's name without ".txt". The switch is remembered, so it is reset to
    // make the next call look for the marker.
    keltest::writeFile(root.file("qvDbLog/qvDbLog"), "");
    resetDebugLogSwitch();
    dbLog("import start: %s \n", "net.dbc");
    // The status is handed back unchanged, so the call can stand in a return statement. The folder
    // is cut off at the last backslash although this is a Windows path.
    EXPECT_EQ(logStatusLine(kelvornErrFileOpen, 42, "c:\\src\\Open.cpp"), kelvornErrFileOpen);
    EXPECT_EQ(keltest::readFile(log), "import start: net.dbc \n ~~Status = 0xBFF63081, File='Open.cpp', Line=42\n");
    // The root folder goes away with this test, so a later test must not inherit a switch that is
    // on.
    resetDebugLogSwitch();
}

TEST(FileDescriptorOf, StreamOrException) {
    keltest::TempDir dir;
    keltest::writeFile(dir.file("f"), "x");
    std::FILE* stream = std::fopen(dir.file("f").c_str(), "r");
    ASSERT_NE(stream, nullptr);
    int fd = -1;
    fileDescriptorOf(&fd, stream);
    EXPECT_EQ(fd, ::fileno(stream));
    std::fclose(stream);
    try {
        // A null stream is reported by an exception with a negative code whose text names the
        // component.
        fileDescriptorOf(&fd, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const kelerr::Exception& e) {
        EXPECT_LT(e.GetCode(), 0);
        EXPECT_NE(std::string(e.what()).find("\"component\":\"kelvornDB\""), std::string::npos) << e.what();
    }
}
