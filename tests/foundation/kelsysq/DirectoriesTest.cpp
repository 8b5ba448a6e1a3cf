#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/kelsysq/kelsysqDirectories.h"
#include "foundation/status/kelerrStatus.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <sys/stat.h>
#include <vector>

using kelsysq::MakeDirectories;
using kelsysq::MakeDirectory;
using nlohmann::json;

namespace {

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

json Detail(const kelerr::Status& status) { return json::parse(status.GetJson()); }

TEST(MakeDirectory, CreatesPrivateDirectoryAndReportsWhetherItExisted) {
    keltest::TempDir temp;
    const std::string path = temp.file("new");
    // Starts with the opposite of the expected answer, so the check fails if the call never writes
    // the flag.
    bool existed = true;
    kelerr::Status status;
    MakeDirectory(path.c_str(), status, &existed);
    ASSERT_FALSE(status.IsFatal());
    EXPECT_FALSE(existed);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask 07777 also covers the set-id and sticky bits, so the directory must have exactly
    // owner-only access and nothing more.
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    MakeDirectory(path.c_str(), status, &existed);
    EXPECT_FALSE(status.IsFatal());
    EXPECT_TRUE(existed);
    MakeDirectory(path.c_str(), status, nullptr);  // the flag is optional
    EXPECT_FALSE(status.IsFatal());
}

TEST(MakeDirectory, FailuresCarryCodeAndDetail) {
    keltest::TempDir temp;
    keltest::writeFile(temp.file("file"), "x");
    struct Case {
        std::string path;
        int32_t code;
        int errnum;
        const char* desc;
        bool hasPath;
    };
    // One row per way mkdir can fail here: the name is taken by a regular file, the parent is
    // absent, or the parent is a regular file. Only the absent parent gives resourceNotFound, and
    // its detail carries no path.
    const Case cases[] = {
        {temp.file("file"), kelapalerr_objectNameCollision, EEXIST, "path exist but not a dir", true},
        {temp.file("missing/child"), kelapalerr_resourceNotFound, ENOENT, "parent not found", false},
        {temp.file("file/child"), kelapalerr_osFault, ENOTDIR, "mkdir failed", true},
    };
    for (const Case& c : cases) {
        kelerr::Status status;
        MakeDirectory(c.path.c_str(), status, nullptr);
        EXPECT_EQ(status.GetCode(), c.code) << c.path;
        json detail = Detail(status);
        EXPECT_EQ(detail["component"], "vorn");
        EXPECT_EQ(detail["internal_error"]["api"], "errno");
        EXPECT_EQ(detail["internal_error"]["code"], c.errnum) << c.path;
        EXPECT_FALSE(detail["internal_error"]["string"].get<std::string>().empty());
        EXPECT_EQ(detail["kelsysq_debug"]["desc"], c.desc);
        EXPECT_EQ(detail["kelsysq_debug"].contains("path"), c.hasPath) << c.path;
        if (c.hasPath) {
            EXPECT_EQ(detail["kelsysq_debug"]["path"], c.path);
        }
    }
}

TEST(MakeDirectory, StatusHoldingAnErrorDoesNothing) {
    keltest::TempDir temp;
    kelerr::Status status;
    status.SetCode(kelapalerr_memoryFull);
    MakeDirectory(temp.file("skipped").c_str(), status, nullptr);
    EXPECT_FALSE(IsDirectory(temp.file("skipped")));
    EXPECT_EQ(status.GetCode(), kelapalerr_memoryFull);
}

TEST(MakeDirectories, CreatesEveryMissingLevel) {
    keltest::TempDir temp;
    const std::string path = temp.file("a/b/c");
    bool existed = true;
    kelerr::Status status;
    MakeDirectories(path.c_str(), status, &existed);
    ASSERT_FALSE(status.IsFatal()) << status.GetJson();
    EXPECT_FALSE(existed);
    // A single call has to leave all three levels behind, not just the last.
    for (const char* level : {"a", "a/b", "a/b/c"}) EXPECT_TRUE(IsDirectory(temp.file(level))) << level;

    MakeDirectories(path.c_str(), status, &existed);
    EXPECT_FALSE(status.IsFatal());
    EXPECT_TRUE(existed);

    MakeDirectories((path + "/d/").c_str(), status, &existed);  // a trailing '/'
    EXPECT_FALSE(status.IsFatal());
    EXPECT_FALSE(existed);
    EXPECT_TRUE(IsDirectory(temp.file("a/b/c/d")));
}

TEST(MakeDirectories, KeepsTheFirstFailingLevel) {
    keltest::TempDir temp;
    keltest::writeFile(temp.file("a/file"), "x");
    kelerr::Status status;
    // The level a/file is a regular file, so mkdir below it fails with ENOTDIR, the same osFault
    // that a single MakeDirectory reports for such a parent.
    MakeDirectories(temp.file("a/file/b/c").c_str(), status, nullptr);
    EXPECT_EQ(status.GetCode(), kelapalerr_osFault) << "ENOTDIR below a regular file";
    EXPECT_FALSE(IsDirectory(temp.file("a/file/b")));

    kelerr::Status collision;
    MakeDirectories(temp.file("a/file").c_str(), collision, nullptr);
    EXPECT_EQ(collision.GetCode(), kelapalerr_objectNameCollision);
    EXPECT_EQ(Detail(collision)["kelsysq_debug"]["path"], temp.file("a/file"));

    kelerr::Status relative;
    MakeDirectories("", relative, nullptr);
    EXPECT_EQ(relative.GetCode(), kelapalerr_resourceNotFound) << "nothing left to step back to";
}

// Records the levels asked for; levels in `existing` exist, others are
// created when their parent was created or exists.
std::vector<std::string> g_calls;
std::vector<std::string> g_existing;

// Imitates MakeDirectory on a list of names. A listed level reports existed, a level whose parent
// is listed gets created, and anything else fails with resourceNotFound, the answer that makes
// MakeDirectories step back.
void RecordingCreate(const char* path, kelerr::Status& status, bool* existed) {
    g_calls.push_back(path);
    std::string level(path);
    for (const std::string& have : g_existing) {
        if (have == level) {
            *existed = true;
            return;
        }
    }
    // Cuts at the last slash: "/r/a" gives "/r", while "/x" gives an empty parent, which no test
    // lists.
    std::string parent = level.substr(0, level.rfind('/'));
    for (const std::string& have : g_existing) {
        if (have == parent) {
            // Appending may move the vector's elements and invalidate the running loop, so the
            // function has to return without touching the iteration again.
            g_existing.push_back(level);
            *existed = false;
            return;
        }
    }
    status.SetCode(kelapalerr_resourceNotFound);
}

TEST(MakeDirectories, StepsBackLevelByLevelThenCreatesDownwards) {
    g_calls.clear();
    g_existing = {"/r"};
    kelerr::Status status;
    bool existed = true;
    MakeDirectories("/r/a/b/c", &RecordingCreate, status, &existed);
    EXPECT_FALSE(status.IsFatal());
    EXPECT_FALSE(existed);
    // Only "/r" exists, so the first two calls fail, "/r/a" succeeds, and the two failed levels
    // are tried again on the way down. The failures met while stepping back must not stay in the
    // caller's status.
    const std::vector<std::string> expected = {"/r/a/b/c", "/r/a/b", "/r/a", "/r/a/b", "/r/a/b/c"};
    EXPECT_EQ(g_calls, expected);

    // Nothing to step back to: the top level's failure stays.
    g_calls.clear();
    g_existing.clear();
    kelerr::Status top;
    MakeDirectories("/x/y", &RecordingCreate, top, nullptr);
    EXPECT_EQ(top.GetCode(), kelapalerr_resourceNotFound);
    // Above "/x" only an empty path remains, so the walk stops after two calls and never goes
    // downwards.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"/x/y", "/x"}));
}

TEST(TrimTrailingSeparators, TrimsEndThenStart) {
    struct Case { std::string in; const char* out; };
    // The end loses whitespace, slashes and NULs in any mix, but the start loses only whitespace,
    // so an absolute path keeps its leading slash. A lone "/" counts as an ending and becomes
    // empty. The explicit length 8 keeps the two NULs in the input.
    const Case cases[] = {
        {"  /opt/share/ \n", "/opt/share"},
        {"log/", "log"},
        {std::string("/a/b//\0\0", 8), "/a/b"},
        {"a b/c\n/d", "a b/c\n/d"},
        {"/", ""},
        {"", ""},
        {" \t\n", ""},
        {"\t/x", "/x"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        kelsysq::TrimTrailingSeparators(text);
        EXPECT_EQ(text, c.out) << json(c.in).dump();
    }
}

}  // namespace
