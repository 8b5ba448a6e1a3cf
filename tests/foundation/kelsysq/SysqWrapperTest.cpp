/*
 * Tests the wrapper class whose getters return folder paths and throw kelerr::Exception on
 * failure, along with a few free functions that write the same answers to a string. Each case sets
 * up environment variables and files in a temporary folder and then compares the path returned.
 * Environment values are read at call time, so one wrapper can serve several settings in a row.
 * The last case covers a failure while another exception is already in flight.
 */
#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/kelsysq/kelsysqWrapper.h"
#include "foundation/status/kelerrStatus.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using keltest::ScopedEnv;
using keltest::TempDir;

namespace {

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Turns a throwing call into a comparable number, with 0 for no exception. Other exception types
// pass through and fail the test.
int ThrownCode(const std::function<void()>& call) {
    try {
        call();
    } catch (const kelerr::Exception& failure) {
        return failure.GetCode();
    }
    return 0;
}

class SimulatedRoot : public ::testing::Test {
protected:
    TempDir root;
    // Must be declared after root, whose path it reads during construction. Destruction runs the
    // other way, so the variable is restored before the folder goes away.
    ScopedEnv sysroot{"KELVORN_SYSROOT", root.path()};
    kelsysq::SysqWrapper wrapper;
};

TEST_F(SimulatedRoot, FixedFoldersResolveBelowTheRoot) {
    EXPECT_EQ(wrapper.GetRunDir(), root.path() + "/var/run");
    EXPECT_EQ(wrapper.GetKelLocalStateDir(), root.path() + "/var/local/kelware");
    std::string free;
    kelsysq::GetKelLocalStateDir(free);
    EXPECT_EQ(free, root.path() + "/var/local/kelware");
}

TEST_F(SimulatedRoot, SharedFolderFromItsPointerFile) {
    const std::string pointer = root.file("etc/kelware/share/share.dir");
    EXPECT_EQ(wrapper.GetKelSharedDir(), root.path() + "/usr/local/kelware/share") << "no pointer file";
    struct Case { std::string content; std::string folder; };
    // The file counts as one text, not as lines: only its two ends are trimmed, so an inner
    // newline stays in the result. An empty file gives an empty path, while a missing one gives
    // the default.
    const Case cases[] = {
        {"  /opt/share/ \n", "/opt/share"},
        {"", ""},
        {"/first\n/second\n", "/first\n/second"},
        {"\t/opt/with space//\r\n\n", "/opt/with space"},
    };
    for (const Case& c : cases) {
        keltest::writeFile(pointer, c.content);
        EXPECT_EQ(wrapper.GetKelSharedDir(), c.folder) << nlohmann::json(c.content).dump();
        EXPECT_EQ(wrapper.GetKelSharedDir2(), c.folder);
    }
    // An unreadable pointer (a folder in its place) falls back to the default.
    std::remove(pointer.c_str());
    // A directory under the pointer's name exists but cannot be read as a file; the old file has
    // to go first or mkdir would fail.
    ASSERT_EQ(mkdir(pointer.c_str(), 0755), 0);
    EXPECT_EQ(wrapper.GetKelSharedDir(), root.path() + "/usr/local/kelware/share");
}

TEST_F(SimulatedRoot, TempDirFollowsTmpdirAndTreatsEmptyAsUnset) {
    struct Case { std::optional<std::string> tmpdir; std::string folder; };
    // A set TMPDIR is returned untouched, with its trailing slash and without the simulated root
    // in front; only the fallback "/tmp" lies below the root.
    const Case cases[] = {
        {std::nullopt, root.path() + "/tmp"},
        {std::string(""), root.path() + "/tmp"},
        {std::string("/scratch/t/"), "/scratch/t/"},
    };
    for (const Case& c : cases) {
        ScopedEnv tmpdir("TMPDIR", c.tmpdir);
        EXPECT_EQ(wrapper.GetTempDir(), c.folder);
        std::string free;
        kelsysq::GetTempDir(free);
        EXPECT_EQ(free, c.folder);
    }
}

TEST(SysqWrapperTempFile, CreatesFreshPrivateFilesInTheTempFolder) {
    TempDir temp;
    ScopedEnv tmpdir("TMPDIR", temp.path());
    kelsysq::SysqWrapper wrapper;
    std::string first = wrapper.GetTempFileName();
    std::string second = wrapper.GetTempFileName();
    EXPECT_NE(first, second);
    for (const std::string& name : {first, second}) {
        EXPECT_EQ(name.rfind(temp.path() + "/", 0), 0u) << name;
        struct stat info {};
        // Unlike stat, lstat does not follow links, so a symbolic link in place of the file would
        // fail the next check.
        ASSERT_EQ(lstat(name.c_str(), &info), 0) << name;
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // Overrides the same variable a second time; the two guards are destroyed in reverse order, so
    // the value from before the test comes back.
    ScopedEnv missing("TMPDIR", temp.file("no/such/folder"));
    EXPECT_EQ(ThrownCode([&] { wrapper.GetTempFileName(); }), kelapalerr_resourceNotFound);
}

class UserConfig : public ::testing::Test {
protected:
    TempDir temp;
    kelsysq::SysqWrapper wrapper;
};

TEST_F(UserConfig, XdgConfigHomeIsUsedTrimmedAndCreatedWithParents) {
    ScopedEnv xdg("XDG_CONFIG_HOME", " " + temp.file("cfg/deep/") + "\n");
    // Set to another folder so that a wrong fall back to HOME would show in the result.
    ScopedEnv home("HOME", temp.file("home"));
    EXPECT_EQ(wrapper.GetUserConfigDir(false), temp.file("cfg/deep"));
    EXPECT_FALSE(IsDirectory(temp.file("cfg"))) << "not created without create";
    EXPECT_EQ(wrapper.GetUserConfigDir(true), temp.file("cfg/deep"));
    EXPECT_TRUE(IsDirectory(temp.file("cfg/deep")));
}

TEST_F(UserConfig, EmptyXdgConfigHomeStillWins) {
    ScopedEnv xdg("XDG_CONFIG_HOME", std::string(""));
    ScopedEnv home("HOME", temp.file("home"));
    // Unlike TMPDIR, a variable that is set but empty is not treated as unset here: the path is
    // empty and HOME is ignored. Creating an empty path then fails.
    EXPECT_EQ(wrapper.GetUserConfigDir(false), "");
    EXPECT_EQ(ThrownCode([&] { wrapper.GetUserConfigDir(true); }), kelapalerr_resourceNotFound);
}

TEST_F(UserConfig, HomeGetsDotConfigAndOnlyThatLevelIsCreated) {
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    // The trailing slash is trimmed before "/.config" is added, so no double slash appears.
    ScopedEnv home("HOME", temp.file("home/"));
    EXPECT_EQ(wrapper.GetUserConfigDir(false), temp.file("home/.config"));
    EXPECT_EQ(ThrownCode([&] { wrapper.GetUserConfigDir(true); }), kelapalerr_resourceNotFound)
        << "the home folder itself must exist";
    ASSERT_EQ(mkdir(temp.file("home").c_str(), 0700), 0);
    EXPECT_EQ(wrapper.GetUserConfigDir(true), temp.file("home/.config"));
    EXPECT_TRUE(IsDirectory(temp.file("home/.config")));
}

TEST_F(UserConfig, WithoutEnvironmentThePasswordDatabaseNamesTheHome) {
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    struct passwd* entry = getpwuid(getuid());
    if (!entry) GTEST_SKIP() << "the user has no password entry";
    // Copied at once, because getpwuid returns static storage that a later call, possibly inside
    // the getter, may overwrite.
    std::string expected = entry->pw_dir;
    while (!expected.empty() && expected.back() == '/') expected.pop_back();
    EXPECT_EQ(wrapper.GetUserConfigDir(false), expected + "/.config");
}

TEST(SysqWrapperThrow, FailureDuringUnwindingIsDropped) {
    TempDir temp;
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv home("HOME", temp.file("missing"));
    // Throwing from this destructor while unwinding would terminate the test.
    struct CallsGetterWhileUnwinding {
        // Destructors are noexcept by default, so an exception leaving this one would end the
        // process. The home folder is missing, which makes the getter fail; it has to return
        // normally for the flag to be set.
        ~CallsGetterWhileUnwinding() {
            kelsysq::SysqWrapper wrapper;
            wrapper.GetUserConfigDir(true);
            *returned = true;
        }
        bool* returned;
    };
    bool returned = false;
    try {
        // The guard is destroyed while the runtime_error travels to the handler, so its getter
        // call runs during unwinding.
        CallsGetterWhileUnwinding guard{&returned};
        throw std::runtime_error("unwinding");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(returned);
}

}  // namespace
