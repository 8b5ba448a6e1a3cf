// Folders made by another process between the check that they are missing
// and this process's own mkdir.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "foundation/vbx/core/vbxException.h"
#include "hwmanager/core/osdep/NamedMutex.h"
#include "hwmanager/core/osdep/OsPath.h"
#include "support/TestSupport.h"
#include "tests/hwmanager/hwmsupport/FolderMadeMeanwhile.h"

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
  void TearDown() override { hwmtest::tFolderMadeMeanwhile::Off(); }
  // The folder `raced` is made by "another process" just before ours.
  static void RaceOn(const std::string& raced, mode_t mode = 0755) { hwmtest::tFolderMadeMeanwhile::On(raced, mode); }
  keltest::TempDir dir;
};

TEST_F(FolderRaceTest, AFolderMadeMeanwhileIsTakenAsMade) {
  for (const char* raced : {"a", "a/b", "a/b/c"}) {
    SCOPED_TRACE(raced);
    const std::string base = dir.file(std::string("case-") + std::to_string(std::string(raced).size()));
    RaceOn(base + "/" + raced);
    EXPECT_NO_THROW(createDirectoriesWithMode(W(base + "/a/b/c/"), 0755));
    EXPECT_EQ(hwmtest::tFolderMadeMeanwhile::Raced(), 1);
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
    EXPECT_EQ(hwmtest::tFolderMadeMeanwhile::Raced(), 1);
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
  EXPECT_EQ(hwmtest::tFolderMadeMeanwhile::Raced(), 1);
  EXPECT_EQ(mutex, nullptr);
}

}  // namespace
