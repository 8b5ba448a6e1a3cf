// Folders made by another process between the check that they are missing
// and this process's own mkdir: mkdir is replaced in this program so that,
// for one chosen path, the other process's mkdir happens just before it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "foundation/vbx/core/vbxException.h"
#include "hwmanager/core/osdep/NamedMutex.h"
#include "hwmanager/core/osdep/OsPath.h"
#include "support/TestSupport.h"

namespace {

std::string g_madeMeanwhile;  // the folder the other process makes first
mode_t g_meanwhileMode = 0755;
int g_raced = 0;

}  // namespace

extern "C" int mkdir(const char* path, mode_t mode) {
  if (!g_madeMeanwhile.empty() && g_madeMeanwhile == path) {
    g_madeMeanwhile.clear();
    ++g_raced;
    if (::syscall(SYS_mkdirat, AT_FDCWD, path, 0700) != 0 || ::chmod(path, g_meanwhileMode) != 0) return -1;
  }
  return static_cast<int>(::syscall(SYS_mkdirat, AT_FDCWD, path, mode));
}

using namespace kel::vbx;
using namespace kel::vbx::osdep;

namespace {

WideString W(const std::string& s) { return WideString::FromLocalText(s.c_str()); }

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class FolderRaceTest : public ::testing::Test {
 protected:
  void TearDown() override { g_madeMeanwhile.clear(); }
  // The folder `raced` is made by "another process" just before ours.
  static void RaceOn(const std::string& raced, mode_t mode = 0755) {
    g_madeMeanwhile = raced;
    g_meanwhileMode = mode;
    g_raced = 0;
  }
  keltest::TempDir dir;
};

TEST_F(FolderRaceTest, AFolderMadeMeanwhileIsTakenAsMade) {
  for (const char* raced : {"a", "a/b", "a/b/c"}) {
    SCOPED_TRACE(raced);
    const std::string base = dir.file(std::string("case-") + std::to_string(std::string(raced).size()));
    RaceOn(base + "/" + raced);
    EXPECT_NO_THROW(createDirectoriesWithMode(W(base + "/a/b/c/"), 0755));
    EXPECT_EQ(g_raced, 1);
    EXPECT_TRUE(IsFolder(base + "/a/b/c"));
  }
}

// Two programs opening the same board at once: the one that finds the lock
// folders missing but loses the race to make them still gets its mutex.
TEST_F(FolderRaceTest, ANamedMutexIsCreatedWhileAnotherProcessMakesItsFolders) {
  for (const char* raced : {"shared", "shared/mutex"}) {
    SCOPED_TRACE(raced);
    const std::string base = dir.file(std::string("case-") + std::to_string(std::string(raced).size()));
    keltest::ScopedEnv env("KELVBXTMPSHAREDFILEDIR", base + "/shared");
    RaceOn(base + "/" + raced);
    Mutex* mutex = nullptr;
    EXPECT_NO_THROW(Mutex::create(mutex, WideString(L"board")));
    EXPECT_EQ(g_raced, 1);
    ASSERT_NE(mutex, nullptr);
    EXPECT_NO_THROW(Mutex::lock(mutex));
    EXPECT_NO_THROW(Mutex::unlock(mutex));
    Mutex::destroy(mutex);
  }
}

// What another user made meanwhile is checked as if it had been there before.
TEST_F(FolderRaceTest, ALockFolderPlantedMeanwhileIsStillRefused) {
  keltest::ScopedEnv env("KELVBXTMPSHAREDFILEDIR", dir.file("shared"));
  RaceOn(dir.file("shared/mutex"), 0777);  // writable by all, not sticky
  Mutex* mutex = nullptr;
  EXPECT_THROW(Mutex::create(mutex, WideString(L"board")), UntrustedLockPath);
  EXPECT_EQ(g_raced, 1);
  EXPECT_EQ(mutex, nullptr);
}

}  // namespace
