/*
 * Checks path joining, folder creation, errno mapping and wide-to-narrow conversion against the
 * real file system and C library. Narrow test paths pass through W into the functions under test,
 * and results return through N as text or through ModeOf as permission bits read from disk. Folder
 * tests work inside a temporary directory, so they share no paths. The locale test changes
 * process-wide state and puts it back at the end.
 */
#include "hwmanager/core/osdep/OsPath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include "foundation/vbx/core/vbxException.h"
#include "hwmanager/core/osdep/PosixError.h"
#include "support/TestSupport.h"
#include "tests/hwmanager/hwmsupport/AsNobody.h"

using namespace kel::vbx;
using namespace kel::vbx::osdep;

namespace {

std::string N(const WideString& w) { return WideToNarrow(w).c_str(); }
WideString W(const std::string& s) { return WideString::FromLocalText(s.c_str()); }

// Uses lstat, so a symbolic link is reported itself and not its target. A result of 0 means the
// path could not be read, which the tests take as "nothing was created"; the mask drops the file
// type bits and keeps the permission, setuid, setgid and sticky bits.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(OsPathTest, JoinPath) {
  struct Case {
    const char* first;
    const char* second;
    const char* joined;
  };
  // A second path that starts with "/" replaces the first, and an empty first path adds no
  // separator, so "b" stays relative.
  const Case cases[] = {{"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"/a", "/b", "/b"}, {"", "b", "b"}};
  for (const Case& c : cases) EXPECT_EQ(N(joinPath(W(c.first), W(c.second))), c.joined) << c.first << " + " << c.second;
}

TEST(OsPathTest, RequireNonEmptyPath) {
  EXPECT_EQ(N(requireNonEmptyPath(W("/a"))), "/a/");
  EXPECT_EQ(N(requireNonEmptyPath(W("/a/"))), "/a/");
  try {
    requireNonEmptyPath(WideString());
    FAIL() << "no exception";
  } catch (const exception::InvalidArgument& e) {
    EXPECT_EQ(e.Line(), 500);
  }
}

TEST(OsPathTest, CreateDirectoriesMakesEveryFolderBeforeTheLastSlash) {
  keltest::TempDir dir;
  createDirectoriesWithMode(W(dir.file("a/b/c")), 0751);
  EXPECT_EQ(ModeOf(dir.file("a")), 0751u);
  EXPECT_EQ(ModeOf(dir.file("a/b")), 0751u);
  EXPECT_EQ(ModeOf(dir.file("a/b/c")), 0u);  // names no folder
  // With false as second argument the mode 0 is not applied: both folders come out as 0700.
  createDirectories(W(dir.file("x/y/")), false, 0);
  EXPECT_EQ(ModeOf(dir.file("x")), 0700u);
  EXPECT_EQ(ModeOf(dir.file("x/y")), 0700u);
  // Existing folders are skipped and keep their mode.
  ::chmod(dir.file("a").c_str(), 0755);
  // Only "d" is new here, so 0700 applies to it alone and "a" keeps the 0755 set just above.
  createDirectoriesWithMode(W(dir.file("a/b/d/")), 0700);
  EXPECT_EQ(ModeOf(dir.file("a")), 0755u);
  EXPECT_EQ(ModeOf(dir.file("a/b/d")), 0700u);
  // Only the root precedes the last "/": nothing to create.
  EXPECT_NO_THROW(createDirectories(W("/x"), true, 0777));
  EXPECT_TRUE(isAbsoluteDirectory(W(dir.file("a/b"))));
  EXPECT_FALSE(isAbsoluteDirectory(W("relative")));
}

TEST(OsPathTest, CreateDirectoriesFailures) {
  keltest::TempDir dir;
  EXPECT_THROW(createDirectories(W("b/c"), true, 0755), exception::InvalidArgument);
  // Something other than a folder in the way.
  keltest::writeFile(dir.file("file"), "x");
  EXPECT_THROW(createDirectories(W(dir.file("file/sub/")), true, 0755), exception::ObjectAlreadyExists);
  // The link's target does not exist, so a check that follows links would find nothing there. The
  // name is taken all the same and must be reported as such.
  ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dir.file("dangling").c_str()), 0);
  EXPECT_THROW(createDirectories(W(dir.file("dangling/")), true, 0755), exception::ObjectAlreadyExists);
  // In a folder the caller may not write to, what is in the way still comes first.
  if (keltest::isRoot()) {
    // Mode 0755 lets other users enter the folder but not create anything in it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    EXPECT_EQ(hwmtest::AsNobody([&] {
                try {
                  createDirectories(W(dir.file("file/sub/")), true, 0755);
                } catch (const exception::ObjectAlreadyExists&) {
                  // Only the expected exception gives 0; a normal return or a different exception
                  // ends in 1.
                  return 0;
                } catch (...) {
                }
                return 1;
              }),
              0);
  }
  // Any other refusal of mkdir.
  try {
    // A name of 300 characters is longer than the 255 bytes that common Linux file systems allow,
    // so mkdir fails even for root.
    createDirectories(W(dir.file(std::string(300, 'n') + "/")), true, 0755);
    FAIL() << "no exception";
  } catch (const exception::AccessDenied& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Access denied: ", 0), 0u) << e.what();
  }
}

TEST(OsPathTest, PosixErrorCodes) {
  struct Case {
    int err;
    uint32_t code;
  };
  for (const Case c : {Case{0, 0}, Case{ENOENT, 7}, Case{EACCES, 42}, Case{ENOTDIR, 42}}) {
    const PosixError e(1, "f", c.err);
    EXPECT_EQ(e.GetErrorCode(), c.code);
    EXPECT_EQ(e.ErrorNumber(), c.err);
    EXPECT_STREQ(e.what(), std::strerror(c.err));
  }
  // Without a third argument the constructor takes the number from errno, so errno is set directly
  // before the call.
  errno = EPERM;
  EXPECT_EQ(PosixError(1, "f").ErrorNumber(), EPERM);
}

TEST(OsPathTest, WideToNarrowReplacesWhatTheLocaleCannotShow) {
  // Copied into a string because a later setlocale call may overwrite the text behind the returned
  // pointer.
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "C");
  EXPECT_EQ(std::string(WideToNarrow(L"a\u00e9b").c_str()), "a?b");
  EXPECT_EQ(std::string(WideToNarrow(L"plain").c_str()), "plain");
  EXPECT_EQ(std::string(WideToNarrow(static_cast<const wchar_t*>(nullptr)).c_str()), "");
  EXPECT_EQ(std::string(WideToNarrow(L"").c_str()), "");
  std::setlocale(LC_CTYPE, previous.c_str());
}

}  // namespace
