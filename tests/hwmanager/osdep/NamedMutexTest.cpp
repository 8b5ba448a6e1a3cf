/*
 * Checks named mutexes that pair a lock inside the process with an flock on a file in a shared
 * folder, so that threads and separate programs exclude each other. Each test points the folder
 * variable into its own temporary folder, then takes a mutex through create, lock, unlock and
 * destroy. One group of tests covers locking: nesting, waiting and who may unlock. The other
 * covers the files: their modes, and the refusal of links, loose folders and odd lock files. Some
 * of these need root, because they act as user nobody against folders root has made.
 */
#include "hwmanager/core/osdep/NamedMutex.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "foundation/vbx/core/vbxException.h"
#include "hwmanager/core/osdep/PosixError.h"
#include "support/TestSupport.h"
#include "support/Wait.h"
#include "tests/hwmanager/hwmsupport/AsNobody.h"

using namespace kel::vbx;
using namespace kel::vbx::osdep;

namespace {

using Clock = std::chrono::steady_clock;

// Uses lstat, so a link is not followed. A missing path gives 0, which matches none of the modes
// expected here, and the mask keeps the sticky bit, so 01777 can be told from 0777.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// True when another open file description can take the lock file now.
bool LockFileIsFree(const std::string& path) {
  // An flock belongs to the open file description, so a fresh open conflicts with a lock held
  // elsewhere in this same process. Closing it drops the trial lock again.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that is missing or cannot be opened counts as not free.
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

class NamedMutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the path is set; the folder itself is made by Mutex::create or by the test.
    shared = dir.file("shared");
    env.emplace("KELVBXTMPSHAREDFILEDIR", shared);
  }
  keltest::TempDir dir;
  std::string shared;
  // Optional because its value is known only once dir exists. Declared last, it is destroyed
  // first, before the folder it points to.
  std::optional<keltest::ScopedEnv> env;
};

TEST_F(NamedMutexTest, LockFolderFollowsTheVariable) {
  EXPECT_EQ(std::string(Mutex::LockFolder().c_str()), shared + "/mutex");
  // A relative value is not used: the folder falls back to the fixed path, placed under the system
  // root variable.
  keltest::ScopedEnv relative("KELVBXTMPSHAREDFILEDIR", "relative/dir");
  keltest::ScopedEnv root("KELVORN_SYSROOT", dir.path());
  EXPECT_EQ(std::string(Mutex::LockFolder().c_str()), dir.path() + "/var/tmp/kelware/shared/mutex");
}

TEST_F(NamedMutexTest, CreatesStickyFoldersAndAPrivateLockFile) {
  Mutex* m = nullptr;
  Mutex::create(m, WideString(L"kel_Ens_DeviceMutexName1_2"));
  ASSERT_NE(m, nullptr);
  // Open to all so that other users can add their locks; the sticky bit keeps them from removing
  // or renaming entries they do not own.
  EXPECT_EQ(ModeOf(shared), 01777u);
  EXPECT_EQ(ModeOf(shared + "/mutex"), 01777u);
  EXPECT_EQ(ModeOf(shared + "/mutex/kel_Ens_DeviceMutexName1_2"), 0644u);
  // Without this flag a program started by exec would inherit the descriptor, and with it the open
  // file description that carries the flock.
  EXPECT_NE(::fcntl(m->descriptor(), F_GETFD) & FD_CLOEXEC, 0);
  Mutex::destroy(m);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(ModeOf(shared + "/mutex/kel_Ens_DeviceMutexName1_2"), 0644u);  // stays on disk
}

TEST_F(NamedMutexTest, ExistingFoldersAndFilesKeepTheirModes) {
  // Neither folder is writable by all, so both are accepted without the sticky bit, and create
  // must not bring them to 01777 or the file to 0644.
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((shared + "/mutex").c_str(), 0750), 0);
  keltest::writeFile(shared + "/mutex/m", "");
  ::chmod((shared + "/mutex/m").c_str(), 0600);
  Mutex* m = nullptr;
  Mutex::create(m, WideString(L"m"));
  Mutex::destroy(m);
  EXPECT_EQ(ModeOf(shared), 0755u);
  EXPECT_EQ(ModeOf(shared + "/mutex"), 0750u);
  EXPECT_EQ(ModeOf(shared + "/mutex/m"), 0600u);
}

TEST_F(NamedMutexTest, PlantedLinkIsNeitherFollowedNorReModed) {
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((shared + "/mutex").c_str(), 0755), 0);
  const std::string victim = dir.file("victim");
  keltest::writeFile(victim, "secret");
  ::chmod(victim.c_str(), 0600);
  ASSERT_EQ(::symlink(victim.c_str(), (shared + "/mutex/planted").c_str()), 0);
  Mutex* m = nullptr;
  // The folders are fine and the target is a plain file, so the link alone is the reason for the
  // refusal, and the error has to name it.
  try {
    Mutex::create(m, WideString(L"planted"));
    ADD_FAILURE() << "a planted link was accepted";
  } catch (const UntrustedLockPath& e) {
    EXPECT_NE(std::string(e.what()).find(shared + "/mutex/planted"), std::string::npos) << e.what();
  }
  EXPECT_EQ(m, nullptr);
  // Following the link could have shown in two ways: a changed mode on the target or changed
  // content.
  EXPECT_EQ(ModeOf(victim), 0600u);
  EXPECT_EQ(keltest::readFile(victim), "secret");
}

TEST_F(NamedMutexTest, NamesThatWouldLeaveTheFolderAreRefused) {
  // The name becomes one entry of the lock folder. An empty name or "." would mean the folder
  // itself, ".." its parent, and a slash would lead to another folder.
  for (const wchar_t* name : {L"", L".", L"..", L"../escape", L"a/b"}) {
    Mutex* m = nullptr;
    EXPECT_THROW(Mutex::create(m, WideString(name)), exception::InvalidArgument);
    EXPECT_EQ(m, nullptr);
  }
}

// The depth goes 1, 2, 1, 0, and only the step to 0 gives up the flock. Dropping it at the first
// unlock would let another program in while this thread is still inside its outer lock.
TEST_F(NamedMutexTest, NestedLocksKeepTheFileLockUntilTheLastUnlock) {
  Mutex* m = nullptr;
  Mutex::create(m, WideString(L"nested"));
  const std::string file = shared + "/mutex/nested";
  EXPECT_TRUE(LockFileIsFree(file));
  Mutex::lock(m);
  Mutex::lock(m);
  EXPECT_FALSE(LockFileIsFree(file));
  Mutex::unlock(m);
  EXPECT_FALSE(LockFileIsFree(file));
  Mutex::unlock(m);
  EXPECT_TRUE(LockFileIsFree(file));
  Mutex::destroy(m);
}

TEST_F(NamedMutexTest, TwoObjectsOfOneNameShareTheInProcessLock) {
  Mutex* a = nullptr;
  Mutex* b = nullptr;
  Mutex::create(a, WideString(L"shared-name"));
  Mutex::create(b, WideString(L"shared-name"));
  Mutex::lock(a);
  std::atomic<bool> acquired{false};
  // Published before the thread locks, so the main thread can look up which system call it is
  // blocked in; 0 means it has not started yet.
  std::atomic<pid_t> otherThread{0};
  std::thread other([&] {
    otherThread = keltest::currentThreadId();
    Mutex::lock(b);
    acquired = true;
    Mutex::unlock(b);
  });
  // The other thread waits in the in-process lock.
  EXPECT_TRUE(keltest::waitFor([&] {
    // Waiting in futex shows that the two objects meet in the in-process lock and not in flock. An
    // early acquire also ends the wait, so a failure is reported at once by the check below.
    return acquired.load() || (otherThread.load() != 0 && keltest::blockedSyscallOf(otherThread) == SYS_futex);
  }));
  EXPECT_FALSE(acquired.load()) << "the second object did not wait";
  // Has to come before join, since the other thread cannot finish while a is locked.
  Mutex::unlock(a);
  other.join();
  EXPECT_TRUE(acquired.load());
  Mutex::destroy(a);
  Mutex::destroy(b);
  // After both are gone a new object starts afresh.
  Mutex* c = nullptr;
  Mutex::create(c, WideString(L"shared-name"));
  Mutex::lock(c);
  Mutex::unlock(c);
  Mutex::destroy(c);
}

TEST_F(NamedMutexTest, MutexHeldByOneProcessBlocksAnother) {
  // One pipe tells the parent that the child holds the lock, the other tells the child to let go,
  // so the order does not depend on timing.
  int toChild[2];
  int fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child makes its own Mutex after the fork: a descriptor inherited from the parent would
  // share one open file description, and its flock would not conflict. It leaves through _exit, so
  // the fixture is not torn down twice.
  if (pid == 0) {
    // Child: hold the mutex until told to let go.
    Mutex* m = nullptr;
    Mutex::create(m, WideString(L"between-processes"));
    Mutex::lock(m);
    char c = 'L';
    (void)!::write(fromChild[1], &c, 1);
    (void)!::read(toChild[0], &c, 1);
    Mutex::unlock(m);
    Mutex::destroy(m);
    ::_exit(0);
  }
  char c = 0;
  // Blocks until the child has the lock; without this the waiter could get there first.
  ASSERT_EQ(::read(fromChild[0], &c, 1), 1);
  Mutex* m = nullptr;
  Mutex::create(m, WideString(L"between-processes"));
  std::atomic<bool> acquired{false};
  std::atomic<pid_t> waiterThread{0};
  std::thread waiter([&] {
    waiterThread = keltest::currentThreadId();
    Mutex::lock(m);
    acquired = true;
    Mutex::unlock(m);
  });
  // The waiter waits in the file lock the child holds.
  EXPECT_TRUE(keltest::waitFor([&] {
    // Here the in-process lock is free, so the wait has to be in flock, unlike the futex wait
    // between two objects of one process.
    return acquired.load() || (waiterThread.load() != 0 && keltest::blockedSyscallOf(waiterThread) == SYS_flock);
  }));
  EXPECT_FALSE(acquired.load()) << "the lock held by the other process did not wait";
  // Any byte will do; it ends the child's read, and the child then unlocks.
  ASSERT_EQ(::write(toChild[1], &c, 1), 1);
  waiter.join();
  EXPECT_TRUE(acquired.load());
  Mutex::destroy(m);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
}

TEST_F(NamedMutexTest, OnlyTheHolderUnlocks) {
  Mutex* m = nullptr;
  Mutex::create(m, WideString(L"held"));
  const std::string file = shared + "/mutex/held";
  // Not locked at all, and locked by another thread: refused, nothing changes.
  try {
    Mutex::unlock(m);
    ADD_FAILURE() << "unlock without lock";
  } catch (const PosixError& e) {
    EXPECT_EQ(e.ErrorNumber(), EPERM);
  }
  // Now the mutex is locked, but by this thread, so the other thread's unlock must fail just like
  // one without a lock.
  Mutex::lock(m);
  std::thread other([&] {
    try {
      Mutex::unlock(m);
      ADD_FAILURE() << "unlock from another thread";
    } catch (const PosixError& e) {
      EXPECT_EQ(e.ErrorNumber(), EPERM);
    }
  });
  other.join();
  // The refused unlock must not have released the flock on its way to the error.
  EXPECT_FALSE(LockFileIsFree(file)) << "the holder still holds the file lock";
  Mutex::unlock(m);
  EXPECT_TRUE(LockFileIsFree(file));
  Mutex::destroy(m);
}

// Folders and lock files that another user planted or may replace are
// refused with an error naming them; nothing is created through them.
TEST_F(NamedMutexTest, UntrustedFoldersAndFilesAreRefused) {
  const std::string folder = shared + "/mutex";
  const std::string elsewhere = dir.file("elsewhere");
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
  // Each case plants one bad thing in an otherwise good shared folder; named is the path the error
  // must mention, which is the planted entry or the loose folder itself.
  const struct {
    const char* what;
    std::function<void()> plant;
    std::string named;
  } cases[] = {
      {"lock folder is a link", [&] { ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0); }, folder},
      {"lock folder writable by all, not sticky",
       [&] {
         ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
         // mkdir's mode is cut by the umask, 0777 to 0755 under 022, and such a folder would not
         // be writable by all; chmod sets the exact mode.
         ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
       },
       folder},
      {"shared folder writable by all, not sticky", [&] { ASSERT_EQ(::chmod(shared.c_str(), 0777), 0); }, shared},
      {"lock file is a pipe",
       [&] {
         ASSERT_EQ(::mkdir(folder.c_str(), 01777), 0);
         ASSERT_EQ(::mkfifo((folder + "/m").c_str(), 0644), 0);
       },
       folder + "/m"},
      {"lock file has a second name",
       [&] {
         ASSERT_EQ(::mkdir(folder.c_str(), 01777), 0);
         keltest::writeFile(elsewhere + "/victim", "");
         // A regular file except for its link count of 2: locking it would mean using a file that
         // also lives under another name elsewhere.
         ASSERT_EQ(::link((elsewhere + "/victim").c_str(), (folder + "/m").c_str()), 0);
       },
       folder + "/m"},
  };
  for (const auto& c : cases) {
    // The cases reuse the same paths, so leftovers of the last one go first. The star stands
    // outside the quotes so that the shell expands it.
    keltest::runCommand("rm -rf '" + shared + "' '" + elsewhere + "'/*");
    ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    c.plant();
    Mutex* m = nullptr;
    try {
      Mutex::create(m, WideString(L"m"));
      ADD_FAILURE() << c.what << ": accepted";
      Mutex::destroy(m);
    } catch (const UntrustedLockPath& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << c.what << ": " << e.what();
    }
    EXPECT_EQ(::access((elsewhere + "/m").c_str(), F_OK), -1) << c.what << ": created through the link";
  }
}

// As root, with the folders made by root: what user nobody can plant stops
// no session of root and gets no file created elsewhere; nobody itself still
// uses the folders.
TEST_F(NamedMutexTest, WhatNobodyPlantsIsRefused) {
  if (!keltest::isRoot()) GTEST_SKIP() << "needs root to act as user nobody";
  const std::string folder = shared + "/mutex";
  Mutex* m = nullptr;
  Mutex::create(m, WideString(L"root-made"));
  Mutex::destroy(m);
  // nobody needs search permission on the temporary folder to reach anything below it.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  // nobody uses a lock of its own in root's folders.
  EXPECT_EQ(hwmtest::AsNobody([] { return hwmtest::TakeNamedLock(L"nobody-own"); }), 0);
  // A link under a board's lock name.
  ASSERT_EQ(hwmtest::AsNobody([&] { return ::symlink((folder + "/nobody-own").c_str(), (folder + "/board").c_str()); }), 0);
  // The link leads to a proper lock file in the same folder, so it must be refused for being a
  // link, whatever it points to.
  try {
    Mutex::create(m, WideString(L"board"));
    ADD_FAILURE() << "root used a link planted by nobody";
    Mutex::destroy(m);
  } catch (const UntrustedLockPath& e) {
    EXPECT_NE(std::string(e.what()).find(folder + "/board"), std::string::npos) << e.what();
  }
  // A shared folder of nobody's own making.
  const std::string nobodyShared = dir.file("nobody-shared");
  const std::string target = nobodyShared + "/target";
  ASSERT_EQ(::mkdir(nobodyShared.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(nobodyShared.c_str(), 01777), 0);
  // The lambda returns 0 only when both the folder and the link were made. Root owns the sticky
  // folder around them; the "mutex" entry in it is nobody's.
  ASSERT_EQ(hwmtest::AsNobody([&] {
              if (::mkdir(target.c_str(), 0777) != 0) return 1;
              return ::symlink(target.c_str(), (nobodyShared + "/mutex").c_str());
            }),
            0);
  keltest::ScopedEnv other("KELVBXTMPSHAREDFILEDIR", nobodyShared);
  EXPECT_THROW(Mutex::create(m, WideString(L"board")), UntrustedLockPath);
  EXPECT_EQ(::access((target + "/board").c_str(), F_OK), -1) << "lock file made in nobody's folder";
}

// A shared folder named through nobody's entries (a link of nobody's, ".."
// out of nobody's folder) is refused before anything is made along it.
TEST_F(NamedMutexTest, ASharedFolderReachedThroughNobodysEntryIsRefused) {
  if (!keltest::isRoot()) GTEST_SKIP() << "needs root to act as user nobody";
  // Sticky and open to all, like a system's temporary folder, so nobody can add entries next to
  // root's.
  const std::string sticky = dir.file("tmp");
  const std::string rootFolder = dir.file("root");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(sticky.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
  ASSERT_EQ(::mkdir(rootFolder.c_str(), 0755), 0);
  ASSERT_EQ(hwmtest::AsNobody([&] {
              if (::mkdir((sticky + "/own").c_str(), 0755) != 0) return 1;
              return ::symlink(rootFolder.c_str(), (sticky + "/link").c_str());
            }),
            0);
  // Followed blindly, the first route would make x inside root's own folder and the second would
  // make y beside "own". The second looks harmless, but nobody owns "own" and could replace it
  // with a link, after which ".." leads somewhere else.
  const struct {
    const char* what;
    std::string shared;
    std::string madeAlongIt;  // must not appear
  } routes[] = {
      {"nobody's link to root's folder", sticky + "/link/x/shared", rootFolder + "/x"},
      {".. out of nobody's folder", sticky + "/own/../y/shared", sticky + "/y"},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.what);
    keltest::ScopedEnv other("KELVBXTMPSHAREDFILEDIR", route.shared);
    Mutex* m = nullptr;
    EXPECT_THROW(Mutex::create(m, WideString(L"board")), UntrustedLockPath);
    // Checks the first folder that would have to be made, so even a half-finished path is noticed.
    EXPECT_EQ(::access(route.madeAlongIt.c_str(), F_OK), -1) << "made " << route.madeAlongIt;
  }
}

// Whatever the umask of the program that makes them, the lock folders and
// files are open to the other users' programs (a lock file made 0600 left
// nobody without its lock).
TEST_F(NamedMutexTest, LocksMadeUnderAnyUmaskAreOpenToOtherUsers) {
  if (!keltest::isRoot()) GTEST_SKIP() << "needs root to act as user nobody";
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const mode_t umaskBefore = ::umask(022);
  for (const mode_t mask : {022, 027, 077}) {
    // Spells the mask in octal: 027 is 23, giving 0, 2 and 7, so the name ends in 0027. Each mask
    // thus gets a new lock file.
    const std::string name = "board-umask-0" + std::to_string(mask / 64) + std::to_string(mask / 8 % 8) +
                             std::to_string(mask % 8);
    SCOPED_TRACE(name);
    ::umask(mask);
    Mutex* m = nullptr;
    ASSERT_NO_THROW(Mutex::create(m, WideString::FromLocalText(name.c_str())));
    Mutex::destroy(m);
    // The folders are made in the first round, where a bare mkdir under 022 would leave 01755;
    // later rounds find them in place.
    EXPECT_EQ(ModeOf(shared), 01777u);
    EXPECT_EQ(ModeOf(shared + "/mutex"), 01777u);
    // Made anew in each round: a plain open with 0644 would give 0640 under 027 and 0600 under
    // 077, and nobody could not open either.
    EXPECT_EQ(ModeOf(shared + "/mutex/" + name), 0644u);
    const std::wstring wide(name.begin(), name.end());
    EXPECT_EQ(hwmtest::AsNobody([&] { return hwmtest::TakeNamedLock(wide.c_str()); }), 0);
  }
  ::umask(umaskBefore);
}

}  // namespace
