// What another local user plants where VornGetPath makes the temporary
// product folders: the caller, root or a user, gets the untrusted-file
// status and nothing changes, neither root's folders nor the planter's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "hwconfig/exports/OtherUsers.h"
#include "kelvornStatus.h"
#include "kelvrnhc.h"
#include "support/FolderMadeMeanwhile.h"
#include "support/TestSupport.h"

namespace {

using hwconfigtest::kNobody;
using hwconfigtest::kPlanter;
using hwconfigtest::RunAs;

struct tEntry {
    mode_t mode;  // with the type
    uid_t owner;
    bool operator==(const tEntry&) const = default;
};
using tTree = std::map<std::string, tEntry>;

tTree* g_tree = nullptr;

// Every name below `root` with its type, mode and owner; links not followed.
tTree Snapshot(const std::string& root) {
    tTree tree;
    g_tree = &tree;
    ::nftw(
        root.c_str(),
        [](const char* path, const struct stat* info, int, FTW*) {
            (*g_tree)[path] = {info->st_mode, info->st_uid};
            return 0;
        },
        16, FTW_PHYS);
    g_tree = nullptr;
    return tree;
}

struct tAnswer {
    int32_t status = 1;
    char first = 0;  // the buffer's first byte
};

// VornGetPath(3, kind) called by `caller` in a child.
tAnswer TemporaryFolder(uid_t caller, int32_t kind) {
    int pipe[2];
    if (::pipe(pipe) != 0) return {};
    RunAs(caller, [&] {
        tAnswer answer;
        char buffer[512];
        std::memset(buffer, '#', sizeof buffer);
        answer.status = VornGetPath(3, kind, buffer, sizeof buffer);
        answer.first = buffer[0];
        return ::write(pipe[1], &answer, sizeof answer) == sizeof answer ? 0 : 1;
    });
    ::close(pipe[1]);
    tAnswer answer;
    if (::read(pipe[0], &answer, sizeof answer) != sizeof answer) ADD_FAILURE() << "the calling child died";
    ::close(pipe[0]);
    return answer;
}

// A stand-in for "/": the temporary folder "tmp" is sticky and open to all,
// root keeps a private folder "root" with a private "database" in it.
struct tStage {
    keltest::TempDir temp;
    std::string Temporary() const { return temp.file("tmp"); }
    std::string RootFolder() const { return temp.file("root"); }
    std::string Below(const std::string& name) const { return Temporary() + "/" + name; }
};

::testing::AssertionResult Lay(const tStage& stage) {
    const bool laid = ::chmod(stage.temp.path().c_str(), 0755) == 0 && ::mkdir(stage.Temporary().c_str(), 0700) == 0 &&
                      ::chmod(stage.Temporary().c_str(), 01777) == 0 && ::mkdir(stage.RootFolder().c_str(), 0700) == 0 &&
                      ::mkdir((stage.RootFolder() + "/database").c_str(), 0700) == 0;
    return laid ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "cannot lay " << stage.temp.path();
}

// VornGetPath(3, 3) of `caller` answers the untrusted-file status, writes
// nothing into its buffer and changes nothing of the stage.
void ExpectRefusedAndNothingChanged(const tStage& stage, uid_t caller) {
    const tTree before = Snapshot(stage.temp.path());
    const tAnswer answer = TemporaryFolder(caller, 3);
    EXPECT_EQ(answer.status, kelvornErrUntrustedFile);
    EXPECT_EQ(answer.first, '#');
    EXPECT_TRUE(Snapshot(stage.temp.path()) == before) << "a mode, an owner or a name changed";
}

TEST(PlantedTemporaryFolder, IsRefusedAtEveryLevelForRootAndForUsers) {
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to plant folders as other users";
    {
        tStage stage;
        ASSERT_TRUE(Lay(stage));
        if (RunAs(kNobody, [&] { return ::access(stage.Temporary().c_str(), W_OK | X_OK); }) != 0)
            GTEST_SKIP() << "other users cannot reach " << stage.temp.path();
    }
    struct tLevel {
        const char* what;
        const char* path;  // below the temporary folder
    };
    // Below the product folder is root's, sticky and open to all.
    const tLevel levels[] = {{"product folder", "kelvorn"}, {"database folder", "kelvorn/database"}};
    using tPlanter = std::function<int(const tStage& stage, const std::string& at, const std::string& rootTarget)>;
    const std::pair<const char*, tPlanter> plants[] = {
        {"link to root's folder",
         [](const tStage&, const std::string& at, const std::string& rootTarget) {
             return ::symlink(rootTarget.c_str(), at.c_str());
         }},
        {"link to the planter's folder",
         [](const tStage& stage, const std::string& at, const std::string&) {
             const std::string own = stage.Below("own");
             return ::mkdir(own.c_str(), 0700) || ::mkdir((own + "/database").c_str(), 0700) ||
                    ::symlink(own.c_str(), at.c_str());
         }},
        {"folder of the planter",
         [](const tStage&, const std::string& at, const std::string&) { return ::mkdir(at.c_str(), 0777); }},
        {"file",
         [](const tStage&, const std::string& at, const std::string&) {
             keltest::writeFile(at, "planted");
             return 0;
         }},
        {"FIFO", [](const tStage&, const std::string& at, const std::string&) { return ::mkfifo(at.c_str(), 0666); }},
    };
    for (const tLevel& level : levels) {
        for (const auto& [what, plant] : plants) {
            for (const uid_t caller : {uid_t{0}, kNobody}) {
                SCOPED_TRACE(testing::Message() << what << " as the " << level.what << ", caller uid " << caller);
                tStage stage;
                ASSERT_TRUE(Lay(stage));
                keltest::ScopedEnv tmpdir("TMPDIR", stage.Temporary());
                const bool deep = std::strchr(level.path, '/') != nullptr;
                if (deep) {
                    ASSERT_EQ(::mkdir(stage.Below("kelvorn").c_str(), 0700), 0);
                    ASSERT_EQ(::chmod(stage.Below("kelvorn").c_str(), 01777), 0);
                }
                const std::string rootTarget = deep ? stage.RootFolder() + "/database" : stage.RootFolder();
                ASSERT_EQ(RunAs(kPlanter, [&] { return plant(stage, stage.Below(level.path), rootTarget); }), 0);
                ExpectRefusedAndNothingChanged(stage, caller);
            }
        }
    }
}

// A temporary folder (TMPDIR) of another user: nothing is made in it.
TEST(PlantedTemporaryFolder, AnotherUsersTemporaryFolderIsRefused) {
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to plant folders as other users";
    tStage stage;
    ASSERT_TRUE(Lay(stage));
    const std::string own = stage.Below("own");
    ASSERT_EQ(RunAs(kPlanter, [&] { return ::mkdir(own.c_str(), 0777); }), 0);
    keltest::ScopedEnv tmpdir("TMPDIR", own);
    for (const uid_t caller : {uid_t{0}, kNobody}) {
        SCOPED_TRACE(caller);
        ExpectRefusedAndNothingChanged(stage, caller);
    }
}

// A TMPDIR whose route passes another user's entry (a link of theirs, ".."
// out of their folder) leads elsewhere once they change it: refused before
// anything is made, even where it leads to a trusted folder today.
TEST(PlantedTemporaryFolder, ARouteThroughAnotherUsersEntryIsRefused) {
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to plant folders as other users";
    using tRoute = std::function<std::string(const tStage& stage)>;
    const std::pair<const char*, tRoute> routes[] = {
        {"the planter's link to root's folder",
         [](const tStage& stage) {
             const std::string link = stage.Below("link");
             return RunAs(kPlanter, [&] { return ::symlink(stage.RootFolder().c_str(), link.c_str()); }) == 0 ? link
                                                                                                              : "";
         }},
        {"out of the planter's folder with ..",
         [](const tStage& stage) {
             const std::string own = stage.Below("own");
             return RunAs(kPlanter, [&] { return ::mkdir(own.c_str(), 0755); }) == 0 ? own + "/.." : "";
         }},
        {"a missing level below the planter's link",
         [](const tStage& stage) {
             const std::string link = stage.Below("link");
             return RunAs(kPlanter, [&] { return ::symlink(stage.RootFolder().c_str(), link.c_str()); }) == 0
                        ? link + "/new"
                        : "";
         }},
    };
    for (const auto& [what, route] : routes) {
        for (const uid_t caller : {uid_t{0}, kNobody}) {
            SCOPED_TRACE(testing::Message() << what << ", caller uid " << caller);
            tStage stage;
            ASSERT_TRUE(Lay(stage));
            ASSERT_EQ(::chmod(stage.RootFolder().c_str(), 0755), 0);
            const std::string temporary = route(stage);
            ASSERT_FALSE(temporary.empty());
            keltest::ScopedEnv tmpdir("TMPDIR", temporary);
            ExpectRefusedAndNothingChanged(stage, caller);
        }
    }
}

// A relative TMPDIR is taken from the working folder, whose route counts
// too: below another user's folder it is refused, below trusted folders the
// folder is made there and answered as an absolute path.
TEST(PlantedTemporaryFolder, ARelativeTemporaryFolderCountsTheWorkingFoldersRoute) {
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to plant folders as other users";
    const keltest::ScopedWorkingFolder back;
    for (const bool planted : {true, false}) {
        for (const uid_t caller : {uid_t{0}, kNobody}) {
            SCOPED_TRACE(testing::Message() << (planted ? "another user's" : "root's") << " working folder, caller uid "
                                            << caller);
            tStage stage;
            ASSERT_TRUE(Lay(stage));
            const std::string working = planted ? stage.Below("own") : stage.RootFolder();
            if (planted) {
                ASSERT_EQ(RunAs(kPlanter, [&] { return ::mkdir(working.c_str(), 0755); }), 0);
            }
            ASSERT_EQ(::chmod(working.c_str(), 0755), 0);
            // Root's folder open to all below it, as trusted as /tmp itself.
            ASSERT_EQ(::mkdir((working + "/tmp").c_str(), 0700), 0);
            ASSERT_EQ(::chmod((working + "/tmp").c_str(), 01777), 0);
            ASSERT_EQ(::chdir(working.c_str()), 0);
            keltest::ScopedEnv tmpdir("TMPDIR", "tmp");
            if (planted) {
                ExpectRefusedAndNothingChanged(stage, caller);
            } else {
                const tAnswer answer = TemporaryFolder(caller, 3);
                EXPECT_EQ(answer.status, 0);
                EXPECT_EQ(answer.first, '/');
                const tTree after = Snapshot(stage.temp.path());
                ASSERT_EQ(after.count(working + "/tmp/kelvorn/database"), 1u);
                EXPECT_EQ(after.at(working + "/tmp/kelvorn/database").owner, caller);
            }
            back.Restore();
        }
    }
}

// A missing level of TMPDIR that another user puts in place between the
// finding that it is missing and its making (a link to a folder of the
// caller's): refused, and nothing made through it.
TEST(PlantedTemporaryFolder, AMissingLevelPlantedMeanwhileIsRefused) {
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to plant folders as other users";
    for (const uid_t caller : {uid_t{0}, kNobody}) {
        SCOPED_TRACE(testing::Message() << "caller uid " << caller);
        tStage stage;
        ASSERT_TRUE(Lay(stage));
        char* real = ::realpath(stage.Temporary().c_str(), nullptr);
        ASSERT_NE(real, nullptr);
        const std::string temporary = real;
        std::free(real);
        const std::string victim = stage.temp.file("victim");
        ASSERT_EQ(::mkdir(victim.c_str(), 0700), 0);
        ASSERT_EQ(::chown(victim.c_str(), caller, caller), 0);
        keltest::ScopedEnv tmpdir("TMPDIR", temporary + "/new/deeper");
        // The planter waits, as its user, until the caller is about to make
        // the level.
        int ask[2];
        int done[2];
        ASSERT_EQ(::pipe(ask), 0);
        ASSERT_EQ(::pipe(done), 0);
        const pid_t planter = ::fork();
        ASSERT_GE(planter, 0);
        if (planter == 0) {
            ::close(ask[1]);
            ::close(done[0]);
            char byte = 0;
            const bool planted = ::setgid(kPlanter) == 0 && ::setuid(kPlanter) == 0 && ::read(ask[0], &byte, 1) == 1 &&
                                 ::symlink(victim.c_str(), (temporary + "/new").c_str()) == 0;
            ::_exit(planted && ::write(done[1], "p", 1) == 1 ? 0 : 1);
        }
        hwmtest::tFolderMadeMeanwhile::On(temporary + "/new", [&](const char*) {
            char byte = 0;
            if (::write(ask[1], "p", 1) != 1 || ::read(done[0], &byte, 1) != 1) ::_exit(101);
        });
        const tAnswer answer = TemporaryFolder(caller, 3);
        hwmtest::tFolderMadeMeanwhile::Off();
        for (const int fd : {ask[0], ask[1], done[0], done[1]}) ::close(fd);
        int planterStatus = -1;
        ASSERT_EQ(::waitpid(planter, &planterStatus, 0), planter);
        EXPECT_TRUE(WIFEXITED(planterStatus) && WEXITSTATUS(planterStatus) == 0) << "the planter failed";
        EXPECT_EQ(answer.status, kelvornErrUntrustedFile);
        EXPECT_EQ(answer.first, '#');
        struct stat planted {};
        ASSERT_EQ(::lstat((temporary + "/new").c_str(), &planted), 0) << "nothing was planted";
        EXPECT_TRUE(S_ISLNK(planted.st_mode));
        EXPECT_TRUE(Snapshot(victim) == (tTree{{victim, {S_IFDIR | 0700, caller}}})) << "made through the link";
    }
}

// A TMPDIR that cannot be used (a file of the caller's, a name too long) is
// not taken for something planted.
TEST(PlantedTemporaryFolder, AnUnusableTemporaryFolderIsNotCalledPlanted) {
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to call as another user";
    tStage stage;
    ASSERT_TRUE(Lay(stage));
    const std::string file = stage.Below("file");
    ASSERT_EQ(RunAs(kNobody, [&] { return keltest::writeFile(file, "mine"), 0; }), 0);
    const std::string unusable[] = {file, file + "/below", stage.Below(std::string(300, 'n'))};
    for (const std::string& temporary : unusable) {
        SCOPED_TRACE(temporary);
        keltest::ScopedEnv tmpdir("TMPDIR", temporary);
        const tAnswer answer = TemporaryFolder(kNobody, 3);
        EXPECT_LT(answer.status, 0);
        EXPECT_NE(answer.status, kelvornErrUntrustedFile);
        EXPECT_EQ(answer.first, '#');
    }
}

// Folders of root or of the caller are used as found: only a folder the call
// makes gets the shared mode.
TEST(PlantedTemporaryFolder, TrustedFoldersAreUsedAndKeepTheirModes) {
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to call as another user";
    struct tCase {
        const char* what;
        uid_t caller;
        mode_t productMode;  // of the product folder root made first
        int32_t kind;
        std::string folder;  // below the temporary folder, answered
        mode_t folderMode;
        uid_t folderOwner;
    };
    const tCase cases[] = {
        {"root's private product folder", 0, 0700, 1, "kelvorn", 0700, 0},
        {"root's product folder opened to all", 0, 0755, 1, "kelvorn", 0755, 0},
        {"a user's folder in root's sticky one", kNobody, 01777, 3, "kelvorn/database", 0755, kNobody},
        {"root's database folder made below it", 0, 0700, 3, "kelvorn/database", 0755, 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tStage stage;
        ASSERT_TRUE(Lay(stage));
        keltest::ScopedEnv tmpdir("TMPDIR", stage.Temporary());
        ASSERT_EQ(::mkdir(stage.Below("kelvorn").c_str(), 0700), 0);
        ASSERT_EQ(::chmod(stage.Below("kelvorn").c_str(), c.productMode), 0);

        const tAnswer answer = TemporaryFolder(c.caller, c.kind);
        EXPECT_EQ(answer.status, 0);
        EXPECT_EQ(answer.first, '/');
        const tTree after = Snapshot(stage.temp.path());
        EXPECT_EQ(after.at(stage.Below("kelvorn")).mode, S_IFDIR | c.productMode);
        ASSERT_EQ(after.count(stage.Below(c.folder)), 1u);
        EXPECT_EQ(after.at(stage.Below(c.folder)).mode, S_IFDIR | c.folderMode);
        EXPECT_EQ(after.at(stage.Below(c.folder)).owner, c.folderOwner);
    }
}

// The folders the call makes get their modes whatever the caller's umask,
// even one that leaves a new folder unreadable for its maker; the shared
// product folder is as open to others as when it is asked for itself.
TEST(PlantedTemporaryFolder, FoldersMadeUnderAnyUmaskGetTheirModes) {
    if (!keltest::isRoot()) GTEST_SKIP() << "needs root to call as another user";
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0477}, mode_t{0777}}) {
        for (const uid_t caller : {uid_t{0}, kNobody}) {
            SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask << std::dec << ", caller uid " << caller);
            tStage stage;
            ASSERT_TRUE(Lay(stage));
            keltest::ScopedEnv tmpdir("TMPDIR", stage.Temporary());
            const mode_t old = ::umask(mask);
            const tAnswer answer = TemporaryFolder(caller, 3);
            ::umask(old);
            EXPECT_EQ(answer.status, 0);
            const tTree after = Snapshot(stage.temp.path());
            for (const auto& [folder, mode] : {std::pair{"kelvorn", 0755}, std::pair{"kelvorn/database", 0755}}) {
                ASSERT_EQ(after.count(stage.Below(folder)), 1u) << folder;
                EXPECT_EQ(after.at(stage.Below(folder)).mode, S_IFDIR | mode) << folder;
                EXPECT_EQ(after.at(stage.Below(folder)).owner, caller) << folder;
            }
        }
    }
}

}  // namespace
