// Folders made by another process between the check that they are missing
// and this process's own mkdir.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "foundation/vbx/core/vbxException.h"
#include "hwmanager/core/osdep/NamedMutex.h"
#include "hwmanager/core/osdep/OsPath.h"
#include "support/TestSupport.h"
#include "tests/hwmanager/hwmsupport/AsNobody.h"
#include "support/FolderMadeMeanwhile.h"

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
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base))
      EXPECT_EQ(entry.path().filename().string().rfind(".folder-", 0), std::string::npos) << "left: " << entry.path();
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

// What another user put in place meanwhile, at each level the lock folders
// are made, is checked as if it had been there before: refused, and no lock
// file made through it.
TEST_F(FolderRaceTest, WhatIsPlantedMeanwhileIsStillRefused) {
  const std::string elsewhere = dir.file("elsewhere");
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(elsewhere.c_str(), 01777), 0);
  struct Plant {
    const char* what;
    std::function<void(const char*)> put;
  };
  const Plant plants[] = {
      {"a link to a folder", [&](const char* at) { ASSERT_EQ(::symlink(elsewhere.c_str(), at), 0); }},
      {"a folder writable by all, not sticky",
       [](const char* at) {
         ASSERT_EQ(::mkdir(at, 0700), 0);
         ASSERT_EQ(::chmod(at, 0777), 0);
       }},
      {"a folder of another user",
       [](const char* at) {
         ASSERT_EQ(::mkdir(at, 0700), 0);
         ASSERT_EQ(::chmod(at, 01777), 0);
         ASSERT_EQ(::chown(at, 65534, 65534), 0);
       }},
  };
  int row = 0;
  for (const char* level : {"top", "top/shared", "top/shared/mutex"}) {
    for (const Plant& plant : plants) {
      if (!keltest::isRoot() && std::string(plant.what) == "a folder of another user") continue;
      SCOPED_TRACE(std::string(plant.what) + " at " + level);
      const std::string base = dir.file("case-" + std::to_string(++row));
      for (const auto& entry : std::filesystem::directory_iterator(elsewhere)) std::filesystem::remove_all(entry);
      keltest::ScopedEnv env("KELVBXTMPSHAREDFILEDIR", base + "/top/shared");
      hwmtest::tFolderMadeMeanwhile::On(base + "/" + level, plant.put);
      Mutex* mutex = nullptr;
      EXPECT_THROW(Mutex::create(mutex, WideString(L"board")), UntrustedLockPath);
      EXPECT_EQ(hwmtest::tFolderMadeMeanwhile::Raced(), 1);
      EXPECT_EQ(mutex, nullptr);
      EXPECT_EQ(::access((elsewhere + "/board").c_str(), F_OK), -1);
      EXPECT_EQ(::access((elsewhere + "/mutex/board").c_str(), F_OK), -1);
      EXPECT_EQ(::access((elsewhere + "/shared/mutex/board").c_str(), F_OK), -1);
      // Nor any folder.
      EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "made through the link: "
                                                        << keltest::runCommand("ls -A '" + elsewhere + "'");
    }
  }
}

// The lock file named by another process between this one finding it missing
// and naming its own: a plain lock file is shared, anything else refused.
TEST_F(FolderRaceTest, ALockFileNamedMeanwhile) {
  keltest::ScopedEnv env("KELVBXTMPSHAREDFILEDIR", dir.file("shared"));
  const std::string folder = dir.file("shared/mutex");
  const std::string other = dir.file("other");
  keltest::writeFile(other, "");
  struct Plant {
    const char* what;
    std::function<void(const char*)> put;
    bool shared;
  };
  const Plant plants[] = {
      {"a lock file", [](const char* at) { keltest::writeFile(at, ""); }, true},
      {"a link", [&](const char* at) { ASSERT_EQ(::symlink(other.c_str(), at), 0); }, false},
      {"a second name of another file", [&](const char* at) { ASSERT_EQ(::link(other.c_str(), at), 0); }, false},
  };
  int row = 0;
  for (const Plant& plant : plants) {
    SCOPED_TRACE(plant.what);
    const std::string name = "board-" + std::to_string(++row);
    hwmtest::tFolderMadeMeanwhile::On(folder + "/" + name, plant.put);
    Mutex* mutex = nullptr;
    if (plant.shared) {
      ASSERT_NO_THROW(Mutex::create(mutex, WideString::FromLocalText(name.c_str())));
      EXPECT_NO_THROW(Mutex::lock(mutex));
      EXPECT_NO_THROW(Mutex::unlock(mutex));
      Mutex::destroy(mutex);
    } else {
      EXPECT_THROW(Mutex::create(mutex, WideString::FromLocalText(name.c_str())), UntrustedLockPath);
      EXPECT_EQ(mutex, nullptr);
    }
    EXPECT_EQ(hwmtest::tFolderMadeMeanwhile::Raced(), 1);
  }
}

// Another user opens its lock the moment root's lock folders appear (umask
// 022 cuts mkdir's mode to 01755): the folders are already open to it.
TEST_F(FolderRaceTest, LockFoldersAppearOnlyWithTheirFinalMode) {
  if (!keltest::isRoot()) GTEST_SKIP() << "needs root to act as user nobody";
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const mode_t umaskBefore = ::umask(022);
  for (const char* watched : {"shared", "shared/mutex"}) {
    SCOPED_TRACE(watched);
    const std::string base = dir.file(std::string("case-") + std::to_string(std::string(watched).size()));
    ASSERT_EQ(::mkdir(base.c_str(), 0755), 0);
    keltest::ScopedEnv env("KELVBXTMPSHAREDFILEDIR", base + "/shared");
    mode_t seen = 0;
    int nobody = -1;  // exit status of nobody's lock; -1: not tried
    hwmtest::tFolderMadeMeanwhile::Watch(base + "/" + watched, [&](const std::string& path) {
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0) seen = st.st_mode & 07777;
      if (path != base + "/shared/mutex") return;
      nobody = hwmtest::AsNobody([] { return hwmtest::TakeNamedLock(L"nobody"); });
    });
    Mutex* mutex = nullptr;
    EXPECT_NO_THROW(Mutex::create(mutex, WideString(L"board")));
    Mutex::destroy(mutex);
    EXPECT_EQ(seen, 01777u);
    if (std::string(watched) == "shared/mutex") {
      EXPECT_EQ(nobody, 0);
    }
  }
  ::umask(umaskBefore);
}

}  // namespace
