// Without "libKelScopeLog.so" every call-logging wrapper is a no-op that
// answers the neutral value.
#include <dlfcn.h>
#include <link.h>
#include <gtest/gtest.h>

#include <string>

#include "foundation/traceclient/kelScopeLog.h"

namespace {

// Asks the loader for the file behind a handle. Any failure gives an empty string, and the path is
// returned as a copy, since the link map belongs to the loader.
std::string LoadedPath(void* handle) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) return "";
    return map->l_name;
}

class ScopeLogAbsentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOLOAD loads nothing and yields a handle only if the library is already present.
        // That handle still counts as a reference, so it is closed again.
        if (void* handle = dlopen("libKelScopeLog.so", RTLD_NOW | RTLD_NOLOAD)) {
            dlclose(handle);
            GTEST_SKIP() << "libKelScopeLog.so is already loaded in this process";
        }
        // Probe without the client: the library must not be found from here.
        // The build's test double found means the absent path goes untested.
        if (void* handle = dlopen("libKelScopeLog.so", RTLD_LAZY | RTLD_LOCAL)) {
            // The path has to be read before dlclose, which may free the link map.
            const std::string found = LoadedPath(handle);
            dlclose(handle);
            // Searching backwards from position 0 is a prefix test. A library from the build tree
            // is an error in the setup, one from elsewhere only skips the test.
            if (found.rfind(KEL_BINARY_DIR, 0) == 0)
                FAIL() << "the test double " << found << " is on the library path";
            GTEST_SKIP() << "libKelScopeLog.so is installed on this machine: " << found;
        }
    }
};

TEST_F(ScopeLogAbsentTest, EveryWrapperAnswersTheNeutralValue) {
    EXPECT_EQ(kelScopeLog_GetCookie(47, 0, 1, "qvCreateSession"), nullptr);

    // Starting at -1 shows that the wrapper itself writes the zeros; null pointers must be
    // accepted as well.
    int major = -1, minor = -1;
    kelScopeLog_GetVersion(&major, &minor);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
    kelScopeLog_GetVersion(nullptr, nullptr);

    const char* mode = kelScopeLog_ModeLocation();
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(std::string(mode), "");

    tKelScopeCookie cookie = nullptr;
    kelScopeLog_EndParams(cookie, 2);
    kelScopeLog_EndReturns(&cookie, 1);
    kelScopeLog_FreeCookie(cookie);
    EXPECT_EQ(cookie, nullptr);
}

TEST_F(ScopeLogAbsentTest, LoadFailsOnceAndLeavesEveryEntryPointUnresolved) {
    EXPECT_FALSE(kelScopeLog_Load());
    // The second call must answer the same as the first.
    EXPECT_FALSE(kelScopeLog_Load());
    const tKelScopeLogEntryPoints& e = kelScopeLog_EntryPoints();
    const void* entries[] = {
        reinterpret_cast<const void*>(e.getCookie), reinterpret_cast<const void*>(e.freeCookie),
        reinterpret_cast<const void*>(e.endParams), reinterpret_cast<const void*>(e.endReturns),
        reinterpret_cast<const void*>(e.modeLocation), reinterpret_cast<const void*>(e.getVersion),
        reinterpret_cast<const void*>(e.setParamElementSize),
        reinterpret_cast<const void*>(e.loggerCreate)};
    for (const void* entry : entries) EXPECT_EQ(entry, nullptr);
    // A null handle here shows that the failed attempts left no such library loaded.
    EXPECT_EQ(dlopen("libKelScopeLog.so", RTLD_NOW | RTLD_NOLOAD), nullptr);
}

}  // namespace
