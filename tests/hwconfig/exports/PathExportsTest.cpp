// VornGetPath and VornAppendPath.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "hwconfig/SysrootEnvironment.h"
#include "kelvornStatus.h"
#include "kelvrnhc.h"

namespace {

using hwconfigtest::SysrootEnvironment;

// Exercises two calls: one turns a folder type and kind into a path and, except for the database
// cache, makes that folder; the other joins a component onto a path in the caller's buffer. Types
// 1 and 2 resolve below the simulated root, while type 3 follows TMPDIR, which the tests point at
// a directory of their own. Buffers are often filled with '#' beforehand to show that a refusal
// wrote nothing. The two helpers use lstat, so a symlink is not mistaken for the folder it leads
// to.
bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

mode_t ModeOf(const std::string& path) {
    // Zero-initialised so that a failed lstat yields mode 0, which matches none of the expected
    // modes.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    // Keeps the sticky bit along with the permissions, as the log folder's 01777 needs, and drops
    // the file type.
    return info.st_mode & 07777;
}

class VornGetPathTest : public ::testing::Test {
protected:
    std::string Get(uint32_t type, int32_t kind, int32_t* status) {
        // Zeroed so that a call that writes nothing returns an empty string.
        char buffer[512] = {};
        *status = VornGetPath(type, kind, buffer, sizeof buffer);
        return buffer;
    }
    keltest::TempDir temp;
};

TEST_F(VornGetPathTest, FoldersAreCreatedAndReturned) {
    keltest::ScopedEnv tmpdir("TMPDIR", temp.path());
    const std::string kelware = SysrootEnvironment::Root() + "/var/local/kelware/kelvorn";
    struct Case {
        uint32_t type;
        int32_t kind;
        std::string path;
        mode_t mode;  // others pass, write their own files, read, or nothing
    };
    // Types 1 and 2 share one base folder. The second row that asks for it finds it already made
    // and must still see mode 0711, even after subfolders were added.
    const Case cases[] = {
        {1, 1, kelware, 0711},
        {1, 2, kelware + "/firmware", 0700},
        {1, 5, kelware + "/vzVorn", 0700},
        {2, 1, kelware, 0711},
        {2, 4, kelware + "/busMonitor", 0700},
        {2, 6, kelware + "/log", 01777},
        {3, 1, temp.path() + "/kelvorn", 0755},
        {3, 3, temp.path() + "/kelvorn/database", 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int32_t status = -1;
        EXPECT_EQ(Get(c.type, c.kind, &status), c.path);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(IsFolder(c.path));
        EXPECT_EQ(ModeOf(c.path), c.mode);
    }
}

TEST_F(VornGetPathTest, TemporaryFolderWithoutTmpdir) {
    // With the variable unset, the path falls back to /tmp below the simulated root; a TMPDIR that
    // is set is used without that prefix.
    keltest::ScopedEnv tmpdir("TMPDIR", std::nullopt);
    int32_t status = -1;
    EXPECT_EQ(Get(3, 3, &status), SysrootEnvironment::Root() + "/tmp/kelvorn/database");
    EXPECT_EQ(status, 0);
}

TEST_F(VornGetPathTest, DatabaseCacheFolderIsNotCreated) {
    int32_t status = -1;
    const std::string expected = SysrootEnvironment::Root() + "/var/lib/kel-vorn/dbCache";
    EXPECT_EQ(Get(1, 3, &status), expected);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(IsFolder(expected));

    char small[8];
    std::memset(small, '#', sizeof small);
    // The literal does not fit a signed 32-bit integer, so it is cast to compare with the returned
    // status.
    EXPECT_EQ(VornGetPath(1, 3, small, sizeof small), static_cast<int32_t>(0xBFF63258u));
    EXPECT_EQ(small[0], '#');
}

TEST_F(VornGetPathTest, UnsupportedTypesAndKinds) {
    // The kinds allowed depend on the type: kind 4 is refused for type 1 but valid for type 2, and
    // kind 3 the other way round.
    const std::tuple<uint32_t, int32_t, int32_t> cases[] = {
        {1, 4, kelvornErrFolderKindNotSupported}, {1, 0, kelvornErrFolderKindNotSupported},
        {2, 3, kelvornErrFolderKindNotSupported}, {3, 2, kelvornErrFolderKindNotSupported},
        {3, -1, kelvornErrFolderKindNotSupported}, {0, 1, kelvornErrFolderTypeNotSupported},
        {4, 1, kelvornErrFolderTypeNotSupported}, {5, 1, kelvornErrFolderTypeNotSupported},
        {0xFFFFFFFF, 1, kelvornErrFolderTypeNotSupported},
    };
    for (const auto& [type, kind, code] : cases) {
        SCOPED_TRACE(testing::Message() << type << "," << kind);
        char buffer[256];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(VornGetPath(type, kind, buffer, sizeof buffer), code);
        EXPECT_EQ(buffer[0], '#');
        // An unsupported folder wins over a null buffer.
        EXPECT_EQ(VornGetPath(type, kind, nullptr, 0), code);
    }
}

TEST_F(VornGetPathTest, BufferSizes) {
    keltest::ScopedEnv tmpdir("TMPDIR", temp.path());
    const std::string path = temp.path() + "/kelvorn/database";
    std::string buffer(path.size() + 8, '#');
    // size() leaves out the NUL, so a buffer of exactly that size is one byte short; the next
    // call, with one more, just fits.
    EXPECT_EQ(VornGetPath(3, 3, buffer.data(), static_cast<uint32_t>(path.size())), kelvornErrPathBufferTooSmall);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(VornGetPath(3, 3, buffer.data(), static_cast<uint32_t>(path.size() + 1)), 0);
    EXPECT_STREQ(buffer.c_str(), path.c_str());
    EXPECT_EQ(VornGetPath(3, 3, nullptr, 100), kelvornErrPathNullPointer);
}

TEST_F(VornGetPathTest, PlantedSymlinkIsRefused) {
    keltest::ScopedEnv tmpdir("TMPDIR", temp.path());
    const std::string victim = temp.file("victim");
    ASSERT_EQ(::mkdir(victim.c_str(), 0700), 0);
    // The parent folder belongs to the caller, so the link below it is what causes the refusal.
    ASSERT_EQ(::mkdir(temp.file("kelvorn").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(victim.c_str(), temp.file("kelvorn/database").c_str()), 0);
    char buffer[512];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(VornGetPath(3, 3, buffer, sizeof buffer), kelvornErrUntrustedFile);
    EXPECT_EQ(buffer[0], '#');
    // Had the link been followed, the victim could have received the 0755 of a database folder.
    EXPECT_EQ(ModeOf(victim), 0700u);
}

TEST_F(VornGetPathTest, FolderThatCannotBeMadeIsAnInternalError) {
    keltest::ScopedEnv tmpdir("TMPDIR", temp.path());
    // A plain file blocks the parent folder; this is reported as an internal error and not as an
    // untrusted file.
    keltest::writeFile(temp.file("kelvorn"), "a file where the folder belongs");
    char buffer[512];
    EXPECT_EQ(VornGetPath(3, 3, buffer, sizeof buffer), kelvornErrInternal);
}

TEST(VornAppendPath, Joins) {
    struct Case {
        const char* path;
        const char* component;
        const char* result;
    };
    // A slash is added only when the path is not empty and does not already end in one. An empty
    // component still gets its separator, so "/a" becomes "/a/".
    const Case cases[] = {
        {"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"/", "etc", "/etc"}, {"", "b", "b"}, {"/a", "", "/a/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char buffer[32];
        std::strcpy(buffer, c.path);
        EXPECT_EQ(VornAppendPath(buffer, sizeof buffer, c.component), 0);
        EXPECT_STREQ(buffer, c.result);
    }
}

TEST(VornAppendPath, Refusals) {
    char buffer[8] = "/abc";
    // "/abc/de" needs 8 bytes with its NUL.
    EXPECT_EQ(VornAppendPath(buffer, 7, "de"), kelvornErrPathBufferTooSmall);
    // The refusal must leave the text whole, because the next call appends to this same buffer.
    EXPECT_STREQ(buffer, "/abc");
    EXPECT_EQ(VornAppendPath(buffer, 8, "de"), 0);
    EXPECT_STREQ(buffer, "/abc/de");

    EXPECT_EQ(VornAppendPath(nullptr, 8, "x"), kelvornErrPathNullPointer);
    EXPECT_EQ(VornAppendPath(buffer, 8, nullptr), kelvornErrPathNullPointer);

    // A path without its NUL inside the buffer is never read past it.
    char unterminated[4] = {'/', 'a', 'b', 'c'};
    EXPECT_EQ(VornAppendPath(unterminated, sizeof unterminated, "d"), kelvornErrPathBufferTooSmall);
    // Compared by length, since the array has no NUL for a string comparison to stop at.
    EXPECT_EQ(std::memcmp(unterminated, "/abc", 4), 0);
}

}  // namespace
