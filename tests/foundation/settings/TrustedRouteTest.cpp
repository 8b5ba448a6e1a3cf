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
