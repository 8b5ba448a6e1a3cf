// The call-logging client forwarding to the test double of the tool library,
// which records every call it gets into KELSCOPELOG_RECORD_FILE.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/traceclient/kelScopeLog.h"
#include "support/TestSupport.h"

namespace {

// Splits the file at its newlines. A newline at the very end adds no empty entry, and a last line
// without one is still returned, so the result can be compared with a plain list.
std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(keltest::readFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ScopeLogDoubleTest : public ::testing::Test {
protected:
    // The members depend on this order: the path is built from the directory and the environment
    // variable from the path. Destruction runs backwards, so the variable is dealt with before the
    // directory. Each test gets a fixture, and with it a record, of its own.
    keltest::TempDir dir_;
    std::string record_ = dir_.file("calls.txt");
    keltest::ScopedEnv recordEnv_{"KELSCOPELOG_RECORD_FILE", record_};
};

TEST_F(ScopeLogDoubleTest, LoadsTheLibraryAndResolvesEveryEntryPoint) {
    ASSERT_TRUE(kelScopeLog_Load());
    const tKelScopeLogEntryPoints& e = kelScopeLog_EntryPoints();
    // The pointers have different function types, so they are cast to one type and checked in a
    // loop that names the missing entry. An entry point not listed here is not checked.
    const std::pair<const char*, const void*> entries[] = {
        {"getCookie", reinterpret_cast<const void*>(e.getCookie)},
        {"freeCookie", reinterpret_cast<const void*>(e.freeCookie)},
        {"endParams", reinterpret_cast<const void*>(e.endParams)},
        {"setParam", reinterpret_cast<const void*>(e.setParam)},
        {"setParamElementSize", reinterpret_cast<const void*>(e.setParamElementSize)},
        {"endReturns", reinterpret_cast<const void*>(e.endReturns)},
        {"setReturn", reinterpret_cast<const void*>(e.setReturn)},
        {"setReturnElementSize", reinterpret_cast<const void*>(e.setReturnElementSize)},
        {"setFuncReturn", reinterpret_cast<const void*>(e.setFuncReturn)},
        {"setFuncReturnElementSize", reinterpret_cast<const void*>(e.setFuncReturnElementSize)},
        {"processLogEnable", reinterpret_cast<const void*>(e.processLogEnable)},
        {"modeLocation", reinterpret_cast<const void*>(e.modeLocation)},
        {"setFuncSuccess", reinterpret_cast<const void*>(e.setFuncSuccess)},
        {"getVersion", reinterpret_cast<const void*>(e.getVersion)},
        {"loggerCreate", reinterpret_cast<const void*>(e.loggerCreate)},
        {"loggerCreateForApi", reinterpret_cast<const void*>(e.loggerCreateForApi)},
        {"loggerDestroy", reinterpret_cast<const void*>(e.loggerDestroy)},
        {"loggerEnableProcessLogging", reinterpret_cast<const void*>(e.loggerEnableProcessLogging)},
        {"loggerWriteDiagnostic", reinterpret_cast<const void*>(e.loggerWriteDiagnostic)},
    };
    for (const auto& [name, address] : entries) EXPECT_NE(address, nullptr) << name;
}

TEST_F(ScopeLogDoubleTest, OneLoggedCallReachesTheTool) {
    tKelScopeCookie cookie = kelScopeLog_GetCookie(47, 0, 1, "qvCreateSession");
    ASSERT_NE(cookie, nullptr);
    kelScopeLog_EndParams(cookie, 5);
    // EndReturns takes the cookie's address while the other calls take its value. The cookie is
    // still passed to FreeCookie afterwards, so that call comes last.
    kelScopeLog_EndReturns(&cookie, 2);
    kelScopeLog_FreeCookie(cookie);

    // The whole record is compared, so a surplus, missing or reordered call fails as well as a
    // wrong argument.
    EXPECT_EQ(Lines(record_), (std::vector<std::string>{
                                  "GetCookie 47 0 1 qvCreateSession",
                                  "EndParams cookie 5",
                                  "EndReturns cookie 2",
                                  "FreeCookie cookie",
                              }));
}

TEST_F(ScopeLogDoubleTest, VersionAndModeWordComeFromTheTool) {
    // A null version stands for running without the variable, where 3.0 is expected.
    struct Case {
        const char* version;
        int major, minor;
    } cases[] = {{nullptr, 3, 0}, {"2.4", 2, 4}, {"2.5", 2, 5}};
    for (const Case& c : cases) {
        keltest::ScopedEnv env("KELSCOPELOG_VERSION",
                               c.version ? std::optional<std::string>(c.version) : std::nullopt);
        // Starting from -1, which no case expects, makes a call that writes nothing fail.
        int major = -1, minor = -1;
        kelScopeLog_GetVersion(&major, &minor);
        EXPECT_EQ(major, c.major) << (c.version ? c.version : "default");
        EXPECT_EQ(minor, c.minor) << (c.version ? c.version : "default");
    }

    for (int mode : {0, 1}) {
        keltest::ScopedEnv env("KELSCOPELOG_MODE", std::to_string(mode));
        const char* word = kelScopeLog_ModeLocation();
        ASSERT_NE(word, nullptr);
        // The byte holds the number itself and not a digit: mode 1 is expected as the value 1, not
        // as the character '1'.
        EXPECT_EQ(word[0], char(mode));
    }
}

}  // namespace
