// Toggle sets over their own accessor, reading a settings file below a
// simulated root.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ipstack/api/RuntimeToggles.h"
#include "support/TestSupport.h"

namespace {

using runtime_toggles::SystemSettingsAccessor;
using runtime_toggles::tBoolToggles;
using runtime_toggles::tStatus;

// Tests boolean toggles that are read from an ini file under a temporary root and cached in their
// set. Sets are built over an accessor, which keeps the parsed documents and a record of the sets
// that use them. A read takes the cached or set value first, then the parsed document, then the
// caller's default. The tests rewrite the file between reads to show which of these answered, and
// use Reload or Unload to make a set look at the file again.
class RuntimeTogglesTest : public testing::Test {
protected:
    keltest::TempDir root;
    // Declared after root, whose path it needs, and before the accessor, so the simulated root is
    // in place before anything is read.
    keltest::ScopedEnv sysroot{"KELVORN_SYSROOT", root.path()};
    SystemSettingsAccessor accessor;

    std::string SettingsFile() const {
        return root.file("var/local/kelware/systemsettings/kelvrnipstack_features.ini");
    }
    // The sets share the fixture's accessor and are local to the tests, so they are gone before it
    // is destroyed.
    std::unique_ptr<tBoolToggles> MakeSet() {
        tStatus status;
        auto set = std::make_unique<tBoolToggles>(accessor, "kelvrnipstack", "features.ini", "kelware", status);
        EXPECT_EQ(status.code, 0);
        return set;
    }
    // The toggle's value read with `defaultValue`, and the status code.
    std::pair<bool, int64_t> Read(tBoolToggles& set, const char* name, bool defaultValue) {
        // A fresh status for each read, so an error from an earlier read cannot block this one.
        tStatus status;
        // Starts as the opposite of the default, so a Get that leaves the value unwritten gives a
        // wrong result.
        bool value = !defaultValue;
        set.Get(name, defaultValue, value, status);
        return {value, status.code};
    }
};

TEST_F(RuntimeTogglesTest, FileContentDecidesTheFirstRead) {
    struct Case {
        const char* content;
        bool defaultValue;
        bool expected;
        int64_t code;
    };
    // The section is the component name followed directly by the toggle name. Section, key and
    // value ignore case, and blanks around the value are dropped. Any text other than "true" here,
    // such as "yes" or "1", reads as false without an error, even when the default is true. The
    // default comes back, with a not-found code, only when the section or key is absent.
    const Case cases[] = {
        {"[kelvrnipstackdebugInformation]\nValue=True\n", false, true, 0},
        {"[KELVRNIPSTACKDEBUGINFORMATION]\nvalue = tRuE \n", false, true, 0},
        {"[kelvrnipstackdebugInformation]\nValue=False\n", true, false, 0},
        {"[kelvrnipstackdebugInformation]\nValue=yes\n", true, false, 0},
        {"[kelvrnipstackdebugInformation]\nValue=1\n", true, false, 0},
        {"[debugInformation]\nValue=True\n", false, false, kelapalerr_resourceNotFound},
        {"[kelvrnipstackdebugInformation]\nOther=True\n", true, true, kelapalerr_resourceNotFound},
        {"", false, false, kelapalerr_resourceNotFound},
    };
    for (const Case& c : cases) {
        keltest::writeFile(SettingsFile(), c.content);
        // A new accessor for each case, because one that has parsed this path would answer from
        // its old document.
        SystemSettingsAccessor fresh;
        tStatus status;
        tBoolToggles set(fresh, "kelvrnipstack", "features.ini", "kelware", status);
        EXPECT_EQ(Read(set, "debugInformation", c.defaultValue), std::make_pair(c.expected, c.code)) << c.content;
    }
}

TEST_F(RuntimeTogglesTest, MissingFileGivesTheDefaultUntilReload) {
    auto set = MakeSet();
    // The read that meets the missing file reports -22 and caches the default, so the next read of
    // this name returns code 0.
    EXPECT_EQ(Read(*set, "debugInformation", false), std::make_pair(false, int64_t{-22}));
    keltest::writeFile(SettingsFile(), "[kelvrnipstackdebugInformation]\nValue=True\n");
    // Cached: the new file is not consulted.
    EXPECT_EQ(Read(*set, "debugInformation", false), std::make_pair(false, int64_t{0}));
    // The file of the path was parsed once: another name misses its section.
    EXPECT_EQ(Read(*set, "other", true), std::make_pair(true, int64_t{kelapalerr_resourceNotFound}));
    tStatus status;
    // Drops both the cached value and the parsed document, so the file written above is seen at
    // last.
    set->Reload(status);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(Read(*set, "debugInformation", false), std::make_pair(true, int64_t{0}));
}

TEST_F(RuntimeTogglesTest, SetBeatsTheFileBothWays) {
    keltest::writeFile(SettingsFile(),
                       "[kelvrnipstackon]\nValue=True\n[kelvrnipstackoff]\nValue=False\n");
    auto set = MakeSet();
    // This read caches the file's value, so the Set below has to replace a cached value. "off" is
    // set without having been read.
    EXPECT_EQ(Read(*set, "on", false).first, true);
    tStatus status;
    set->Set("on", false, status);
    set->Set("off", true, status);
    EXPECT_EQ(status.code, 0);
    // The defaults here are the opposite of the set values, so a default cannot pass for one.
    EXPECT_EQ(Read(*set, "on", true), std::make_pair(false, int64_t{0}));
    EXPECT_EQ(Read(*set, "off", false), std::make_pair(true, int64_t{0}));
}

TEST_F(RuntimeTogglesTest, SetsOfOneFileShareItsDocumentUntilTheLastGoes) {
    keltest::writeFile(SettingsFile(), "[kelvrnipstackdebugInformation]\nValue=True\n");
    auto first = MakeSet();
    auto second = MakeSet();
    EXPECT_TRUE(Read(*first, "debugInformation", false).first);
    EXPECT_TRUE(Read(*second, "debugInformation", false).first);
    // Two sets, one path: a single document, with an owner entry for each set.
    EXPECT_EQ(accessor.Documents().size(), 1u);
    EXPECT_EQ(accessor.Owners().size(), 2u);
    // The document outlives the first set because the second still owns it.
    first.reset();
    EXPECT_EQ(accessor.Documents().size(), 1u);
    second.reset();
    EXPECT_TRUE(accessor.Documents().empty());
    EXPECT_TRUE(accessor.Owners().empty());
}

TEST_F(RuntimeTogglesTest, UnloadDropsTheDocumentForEverySet) {
    keltest::writeFile(SettingsFile(), "[kelvrnipstackdebugInformation]\nValue=True\n");
    auto first = MakeSet();
    auto second = MakeSet();
    EXPECT_TRUE(Read(*first, "debugInformation", false).first);
    EXPECT_TRUE(Read(*second, "debugInformation", false).first);
    keltest::writeFile(SettingsFile(), "[kelvrnipstackdebugInformation]\nValue=False\n");
    tStatus status;
    // Called on one set, this removes the shared document and the owner entries of both. It also
    // clears the cached values of the calling set, which therefore reads the new False next.
    first->Unload(status);
    EXPECT_TRUE(accessor.Documents().empty());
    EXPECT_TRUE(accessor.Owners().empty());
    EXPECT_EQ(Read(*first, "debugInformation", true), std::make_pair(false, int64_t{0}));
    // The other set keeps its cached value.
    EXPECT_TRUE(Read(*second, "debugInformation", false).first);
}

TEST_F(RuntimeTogglesTest, BadNamesFailAndAFailedSetDoesNothing) {
    keltest::writeFile(SettingsFile(), "[kelvrnipstackdebugInformation]\nValue=True\n");
    auto set = MakeSet();
    EXPECT_EQ(Read(*set, nullptr, true), std::make_pair(true, int64_t{kelapalerr_invalidParameter}));
    tStatus status;
    // The empty file name shows up at the read, which starts from its own clean status and still
    // gets the default.
    tBoolToggles noFileName(accessor, "kelvrnipstack", "", "kelware", status);
    EXPECT_EQ(Read(noFileName, "debugInformation", false), std::make_pair(false, int64_t{kelapalerr_invalidParameter}));

    tStatus failed;
    failed.code = kelapalerr_memoryFull;
    // True against a default of false, which proves that Get writes the default even under a
    // failed status.
    bool value = true;
    set->Get("debugInformation", false, value, failed);
    EXPECT_FALSE(value);
    EXPECT_EQ(failed.code, kelapalerr_memoryFull);
}

TEST(RuntimeTogglesPathTest, SettingsFileNameIsBuiltFromTheNames) {
    keltest::TempDir root;
    keltest::ScopedEnv sysroot("KELVORN_SYSROOT", root.path());
    struct Case {
        const char* component;
        const char* folder;
        const char* expected;
    };
    // The path is /var/local, the folder, systemsettings, then the component, an underscore and
    // the file name. An empty folder drops its level. An empty component drops its slash too,
    // which leaves "systemsettings_features.ini" directly in the folder.
    const Case cases[] = {
        {"kelvrnipstack", "kelware", "/var/local/kelware/systemsettings/kelvrnipstack_features.ini"},
        {"comp", "", "/var/local/systemsettings/comp_features.ini"},
        {"", "kelware", "/var/local/kelware/systemsettings_features.ini"},
    };
    for (const Case& c : cases) {
        SystemSettingsAccessor accessor;
        tStatus status;
        tBoolToggles set(accessor, c.component, "features.ini", c.folder, status);
        // No file exists under the fresh root, so loading fails with -22, but the accessor's
        // buffer still holds the path that was tried.
        set.Load(status);
        EXPECT_EQ(status.code, -22);
        EXPECT_EQ(std::string(accessor.PathBuffer()), root.path() + c.expected);
    }
}

}  // namespace
