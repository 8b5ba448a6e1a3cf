// The maker's shared folder from its pointer file, under a simulated root.
#include <gtest/gtest.h>

#include <string>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/api/kelsysqFolders.h"
#include "support/TestSupport.h"

namespace {

// Checks how the shared folder is found from share.dir, with KELVORN_SYSROOT pointing at a
// temporary directory. A test may write the pointer file under that root, then asks for the
// folders and compares the strings and the status code. The default folder carries the root as a
// prefix, while a path read from the pointer file comes back without it.
class SharedDirTest : public testing::Test {
protected:
    keltest::TempDir root;
    keltest::ScopedEnv sysroot{"KELVORN_SYSROOT", root.path()};
    std::string PointerFile() const { return root.file("etc/kelware/share/share.dir"); }
};

TEST_F(SharedDirTest, WithoutThePointerFileTheDefaultFolder) {
    std::string folder;
    kelerr::Status status;
    kelsysq::GetSharedDir(folder, status);
    EXPECT_EQ(folder, root.path() + "/usr/local/kelware/share");
    EXPECT_EQ(status.code, 0);
}

TEST_F(SharedDirTest, PointerFileContentIsTrimmed) {
    struct Case {
        std::string content;
        std::string expected;
    };
    // Blanks, line ends and NUL bytes at the ends go, and so does a trailing slash, while inner
    // blanks stay. The length 8 keeps both NULs after the six characters of "/opt/x". An empty
    // file gives an empty folder, not the default, which is for an absent file.
    const Case cases[] = {
        {"/opt/kel/share/\n", "/opt/kel/share"},
        {"  /opt/kel/share  \r\n", "/opt/kel/share"},
        {std::string("/opt/x\0\0", 8), "/opt/x"},
        {"/opt/a b/", "/opt/a b"},
        {"/", ""},
        {" \t\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        keltest::writeFile(PointerFile(), c.content);
        // Non-empty at the start, so the cases that expect "" prove the string is overwritten.
        std::string folder = "old";
        kelerr::Status status;
        kelsysq::GetSharedDir(folder, status);
        EXPECT_EQ(folder, c.expected) << "content: " << c.content;
        EXPECT_EQ(status.code, 0);
        std::string folder32;
        EXPECT_EQ(kelsysq::GetShared32Dir(folder32, status), 0);
        EXPECT_EQ(folder32, folder);
    }
}

TEST_F(SharedDirTest, FoldersUnderAFailedStatusAreLeftUntouched) {
    keltest::writeFile(PointerFile(), "/opt/kel/share\n");
    kelerr::Status status;
    status.SetCode(-52000);
    std::string folder = "untouched";
    EXPECT_EQ(kelsysq::GetShared32Dir(folder, status), -52000);
    EXPECT_EQ(folder, "untouched");
    kelsysq::GetSharedDir(folder, status);
    kelsysq::GetMultiarchLibDir(folder, status);
    EXPECT_EQ(folder, "untouched");
    EXPECT_EQ(status.code, -52000);
}

// A wrong key would fail with -52008.
TEST_F(SharedDirTest, MultiarchLibraryFolderIsInTheStandardPathTable) {
    std::string folder;
    kelerr::Status status;
    kelsysq::GetMultiarchLibDir(folder, status);
    // Accepts a warning and rejects an error only; the detail is printed on failure.
    EXPECT_FALSE(status.IsFatal()) << status.GetJson();
    EXPECT_FALSE(folder.empty());
}

}  // namespace
