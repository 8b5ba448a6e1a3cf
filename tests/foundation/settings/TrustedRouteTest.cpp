// Routes through links and working folders: trusted only when nobody but
// root and the caller can change where any level of them leads.
#include "foundation/settings/TrustedRoute.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

constexpr uid_t kPlanter = 4321;  // another user

// A stand-in for a host, as root sees it:
//   mine/sub             root's folders
//   other/root/sub       a folder of root's inside another user's folder
//   shared/              root's, sticky and open to all (as /tmp)
//   shared/mine/sub      root's folders in it
//   shared/theirs/root   root's folder inside another user's folder there
//   links/               root's folder for root's links
class TrustedRouteTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!keltest::isRoot()) GTEST_SKIP() << "needs root to lay out another user's folders";
        ASSERT_TRUE(IsTrustedRoute(temp.path())) << "the test's folder is reached through another user's entry";
        for (const char* folder : {"mine", "mine/sub", "other", "other/root", "other/root/sub", "shared", "shared/mine",
                                   "shared/mine/sub", "shared/theirs", "shared/theirs/root", "links"})
            ASSERT_EQ(::mkdir(At(folder).c_str(), 0755), 0) << folder;
        ASSERT_EQ(::chmod(At("shared").c_str(), 01777), 0);
        for (const char* folder : {"other", "shared/theirs"})
            ASSERT_EQ(::chown(At(folder).c_str(), kPlanter, kPlanter), 0) << folder;
    }

    std::string At(const std::string& relative) const { return temp.file(relative); }

    // A link of `owner` at `relative` to `target` ("@/" stands for the
    // test's folder).
    void Link(const std::string& relative, std::string target, uid_t owner = 0) {
        if (target.rfind("@/", 0) == 0) target = At(target.substr(2));
        ASSERT_EQ(::symlink(target.c_str(), At(relative).c_str()), 0) << relative;
        ASSERT_EQ(::lchown(At(relative).c_str(), owner, owner), 0) << relative;
    }

    keltest::TempDir temp;
};

TEST_F(TrustedRouteTest, EveryLevelOfALinksTargetCounts) {
    struct tLink {
        const char* at;  // below the test's folder
        const char* target;
        uid_t owner;
    };
    struct tCase {
        const char* what;
        tLink links[2];  // unused ones have no name
        const char* path;  // walked, below the test's folder
        bool trusted;
    };
    const tCase cases[] = {
        {"absolute link to root's folder", {{"links/a", "@/mine/sub", 0}}, "links/a", true},
        {"relative link to root's folder", {{"links/a", "../mine/sub", 0}}, "links/a", true},
        {"absolute link into another user's folder", {{"links/a", "@/other/root", 0}}, "links/a", false},
        {"relative link into another user's folder", {{"links/a", "../other/root/sub", 0}}, "links/a", false},
        {"a level named after the link", {{"links/a", "@/other/root", 0}}, "links/a/sub", false},
        {"chained links, the last into another user's folder",
         {{"links/a", "b", 0}, {"links/b", "@/other/root", 0}},
         "links/a",
         false},
        {"chained links through root's folders", {{"links/a", "b", 0}, {"links/b", "../mine/sub", 0}}, "links/a", true},
        {"a link in a link's target, into another user's folder",
         {{"links/a", "@/mine", 0}, {"mine/b", "../other/root", 0}},
         "links/a/b",
         false},
        {"\"..\" after a link leads out of its target", {{"links/a", "@/other/root/sub", 0}}, "links/a/..", false},
        {"\"..\" after a link into root's folders", {{"links/a", "@/mine/sub", 0}}, "links/a/../sub", true},
        {"\"..\" inside a target passes another user's folder",
         {{"links/a", "@/other/../mine", 0}},
         "links/a",
         false},
        {"link to a sticky shared folder", {{"links/a", "@/shared", 0}}, "links/a", true},
        {"link to root's folder in a sticky shared folder", {{"links/a", "@/shared/mine/sub", 0}}, "links/a", true},
        {"link into another user's folder in a sticky shared folder",
         {{"links/a", "@/shared/theirs/root", 0}},
         "links/a",
         false},
        {"another user's link in a sticky shared folder", {{"shared/a", "mine", kPlanter}}, "shared/a", false},
        {"root's link in a sticky shared folder", {{"shared/a", "mine/sub", 0}}, "shared/a/..", true},
        {"a loop of root's links, left to its use", {{"links/a", "b", 0}, {"links/b", "a", 0}}, "links/a", true},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const tLink& link : c.links)
            if (link.at) Link(link.at, link.target, link.owner);
        EXPECT_EQ(IsTrustedRoute(At(c.path)), c.trusted) << c.path;
        for (const tLink& link : c.links)
            if (link.at) ::unlink(At(link.at).c_str());
    }
}

// Folders that root shares with a group of helpers (as /var/local on
// Debian: root's, group staff, 2775) count only where administered folders
// are trusted; other users' folders and folders open to all never do.
TEST_F(TrustedRouteTest, AFolderRootSharesWithAGroupCountsOnlyWhereAdministeredFoldersAre) {
    constexpr gid_t kHelpers = 50;
    struct tCase {
        const char* what;
        uid_t owner;
        mode_t mode;
        bool own;           // trusted as one of root's or the caller's own
        bool administered;  // trusted where administered folders are
    };
    const tCase cases[] = {
        {"root's, its group may write", 0, 02775, false, true},
        {"root's, its group may write, not set-group-id", 0, 0775, false, true},
        {"root's, open to all", 0, 0777, false, false},
        {"root's, open to all and sticky", 0, 01777, true, true},
        {"root's, private", 0, 0755, true, true},
        {"another user's, its group may write", kPlanter, 02775, false, false},
        {"another user's", kPlanter, 0755, false, false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = At("varlocal");
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((folder + "/kelware").c_str(), 0755), 0);
        ASSERT_EQ(::chown(folder.c_str(), c.owner, kHelpers), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        EXPECT_EQ(IsTrustedRoute(folder + "/kelware", FolderTrust::Own), c.own);
        EXPECT_EQ(IsTrustedRoute(folder + "/kelware", FolderTrust::Administered), c.administered);
        ASSERT_EQ(::rmdir((folder + "/kelware").c_str()), 0);
        ASSERT_EQ(::rmdir(folder.c_str()), 0);
    }
}

// A folder that settings and caches are read from or written into counts
// only when the way to it does: a trusted-looking folder of root's reached
// through another user's folder or link is not believed, nor a file in it.
TEST_F(TrustedRouteTest, FoldersAndFilesAreCheckedAlongTheirRoute) {
    Link("links/root", "@/mine/sub");
    Link("links/theirs", "@/other/root");
    Link("shared/planted", "mine/sub", kPlanter);
    struct tCase {
        const char* folder;  // below the test's folder
        PathTrust trust;
    };
    const tCase cases[] = {
        {"mine/sub", PathTrust::Trusted},
        {"links/root", PathTrust::Trusted},
        {"shared/mine/sub", PathTrust::Trusted},
        {"other/root", PathTrust::Untrusted},
        {"other/root/sub", PathTrust::Untrusted},
        {"links/theirs", PathTrust::Untrusted},
        {"shared/theirs/root", PathTrust::Untrusted},
        {"shared/planted", PathTrust::Untrusted},
        {"mine/missing", PathTrust::Missing},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(CheckTrustedFolder(At(c.folder)), c.trust);
        const std::string file = At(c.folder) + "/settings.ini";
        if (c.trust != PathTrust::Missing) keltest::writeFile(file, "[a]\n");
        EXPECT_EQ(CheckTrustedFile(file), c.trust == PathTrust::Trusted ? PathTrust::Trusted : PathTrust::Untrusted);
        ::unlink(file.c_str());
    }
}

// A relative path starts at the working folder, and the levels above it count.
TEST_F(TrustedRouteTest, ARelativePathCountsTheWorkingFoldersRoute) {
    struct tCase {
        const char* working;  // below the test's folder
        const char* path;
        bool trusted;
    };
    const tCase cases[] = {
        {"mine", "sub", true},
        {"mine/sub", "..", true},
        {"shared/mine", "sub", true},
        {"other/root", "sub", false},
        {"shared/theirs/root", "sub", false},
        {"mine", "../other/root", false},
    };
    const keltest::ScopedWorkingFolder back;
    for (const tCase& c : cases) {
        SCOPED_TRACE(std::string(c.working) + ", " + c.path);
        ASSERT_EQ(::chdir(At(c.working).c_str()), 0);
        EXPECT_EQ(AbsolutePath(c.path), At(c.working) + "/" + c.path);
        EXPECT_EQ(IsTrustedRoute(c.path), c.trusted);
    }
}

}  // namespace
