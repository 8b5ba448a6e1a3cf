// Product folders of a fresh process whose standard folders are relocated.
#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/kelsysq/probe/FolderProbeClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

// Each test gets its own root folder, which serves the probe as KELVORN_SYSROOT, so folders one
// test creates cannot satisfy another.
class RelocatedKinds : public ::testing::Test {
protected:
    keltest::TempDir root;

    // Writes the relocation table and the share.dir file before the probe starts, as the fresh
    // process reads them. XDG_CONFIG_HOME given here wins over the default of RunFolderProbe,
    // whose emplace keeps an existing entry; HOME is not given and so becomes root/home.
    keltest::ProbeAnswers Run(const std::string& relocations) {
        keltest::writeFile(root.file("kelrelocations.conf"), relocations);
        keltest::writeFile(root.file("etc/kelware/share/share.dir"), root.file("maker") + "\n");
        return keltest::RunFolderProbe(root.path(), {{"KELVORN_SYSROOT", root.path()},
                                                     {"TMPDIR", root.file("scratch")},
                                                     {"XDG_CONFIG_HOME", root.file("cfg")}});
    }
};

TEST_F(RelocatedKinds, EveryKindBuildsOnItsStandardFolder) {
    keltest::ProbeAnswers answers = Run("sharedstatedir=" + root.file("state") + "\n" +
                                        "datarootdir=" + root.file("data") + "\n");
    const std::string state = root.file("state/kel-vorn");
    const std::string data = root.file("data/kel-vorn");
    const std::string errors = root.file("maker/errors");
    const std::string user = root.file("cfg/kel-vorn");
    // The index is the kind. With sharedstatedir at root/state, kind 3 must give
    // root/state/kel-vorn/log. The loop below ends at 23 and has to follow the length of this
    // array.
    const std::string expected[] = {
        /* 0 */ state,           state + "/dbCache", user,         state + "/log",
        /* 4 */ data + "/firmware", data,            state,        errors + "/English",
        /* 8 */ errors + "/German", errors + "/French", errors + "/Japanese", state + "/log",
        /* 12 */ state + "/log", root.file("scratch/kel-vorn"), state, user,
        /* 16 */ data,           root.file("home/zorize"), state, data + "/assistant",
        /* 20 */ data + "/assistant", user,           data,         data + "/examples",
    };
    for (int kind = 0; kind <= 23; ++kind) {
        // A kind without an answer gets a default entry here, not failed and with an empty value,
        // so it is the value comparison that reveals it.
        const keltest::ProbeAnswer& answer = answers["kind" + std::to_string(kind)];
        EXPECT_FALSE(answer.failed) << kind << " failed with " << answer.code;
        EXPECT_EQ(answer.value, expected[kind]) << "kind " << kind;
    }
    EXPECT_TRUE(answers["kind24"].failed);
    EXPECT_EQ(answers["kind24"].code, 1) << "internal error";
    struct stat info {};
    EXPECT_EQ(stat(user.c_str(), &info), 0) << "kinds 2 and 15 create their folder";
    EXPECT_NE(stat(state.c_str(), &info), 0) << "other kinds create nothing";
}

// One relative path spoils the whole table: kinds 0 and 3 build on sharedstatedir, which is not
// relocated here, and fail all the same.
TEST_F(RelocatedKinds, FailedRelocationFailsEveryKindOnTheTable) {
    keltest::ProbeAnswers answers = Run("datarootdir=not/absolute\n");
    for (int kind : {0, 1, 3, 4, 5, 6, 11, 12, 14, 16, 18, 19, 20, 22, 23}) {
        const keltest::ProbeAnswer& answer = answers["kind" + std::to_string(kind)];
        EXPECT_TRUE(answer.failed) << "kind " << kind;
        EXPECT_EQ(answer.code, kelapalerr_resourceNotFound) << "kind " << kind;
    }
    // These take their folder from the environment, the sysroot or share.dir, so a broken
    // relocation table must not reach them.
    for (int kind : {2, 7, 13, 15, 17, 21})
        EXPECT_FALSE(answers["kind" + std::to_string(kind)].failed) << "kind " << kind << " needs no table folder";
}

}  // namespace
