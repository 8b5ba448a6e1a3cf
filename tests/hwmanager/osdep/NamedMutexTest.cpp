#include "hwmanager/core/osdep/NamedMutex.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <thread>

#include "foundation/vbx/core/vbxException.h"
#include "hwmanager/core/osdep/PosixError.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

using namespace kel::vbx;
using namespace kel::vbx::osdep;

namespace {

using Clock = std::chrono::steady_clock;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// True when another open file description can take the lock file now.
bool LockFileIsFree(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

class NamedMutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shared = dir.file("shared");
    env.emplace("KELVBXTMPSHAREDFILEDIR", shared);
  }
  keltest::TempDir dir;
  std::string shared;
  std::optional<keltest::ScopedEnv> env;
};

TEST_F(NamedMutexTest, LockFolderFollowsTheVariable) {
  EXPECT_EQ(std::string(Mutex::LockFolder().c_str()), shared + "/mutex");
  keltest::ScopedEnv relative("KELVBXTMPSHAREDFILEDIR", "relative/dir");
  keltest::ScopedEnv root("KELVORN_SYSROOT", dir.path());
  EXPECT_EQ(std::string(Mutex::LockFolder().c_str()), dir.path() + "/var/tmp/kelware/shared/mutex");
}

TEST_F(NamedMutexTest, CreatesStickyFoldersAndAPrivateLockFile) {
  Mutex* m = nullptr;
  Mutex::create(m, WideString(L"kel_Ens_DeviceMutexName1_2"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(ModeOf(shared), 01777u);
  EXPECT_EQ(ModeOf(shared + "/mutex"), 01777u);
  EXPECT_EQ(ModeOf(shared + "/mutex/kel_Ens_DeviceMutexName1_2"), 0644u);
  EXPECT_NE(::fcntl(m->descriptor(), F_GETFD) & FD_CLOEXEC, 0);
  Mutex::destroy(m);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(ModeOf(shared + "/mutex/kel_Ens_DeviceMutexName1_2"), 0644u);  // stays on disk
}

TEST_F(NamedMutexTest, ExistingFoldersAndFilesKeepTheirModes) {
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
  EXPECT_THROW(Mutex::create(m, WideString(L"planted")), PosixError);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(ModeOf(victim), 0600u);
  EXPECT_EQ(keltest::readFile(victim), "secret");
}

TEST_F(NamedMutexTest, NamesThatWouldLeaveTheFolderAreRefused) {
  for (const wchar_t* name : {L"", L".", L"..", L"../escape", L"a/b"}) {
    Mutex* m = nullptr;
    EXPECT_THROW(Mutex::create(m, WideString(name)), exception::InvalidArgument);
    EXPECT_EQ(m, nullptr);
  }
}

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
  std::atomic<pid_t> otherThread{0};
  std::thread other([&] {
    otherThread = keltest::currentThreadId();
    Mutex::lock(b);
    acquired = true;
    Mutex::unlock(b);
  });
  // The other thread waits in the in-process lock.
  EXPECT_TRUE(keltest::waitFor([&] {
    return acquired.load() || (otherThread.load() != 0 && keltest::blockedSyscallOf(otherThread) == SYS_futex);
  }));
  EXPECT_FALSE(acquired.load()) << "the second object did not wait";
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
  int toChild[2];
  int fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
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
  ASSERT_EQ(::read(fromChild[0], &c, 1), 1);
  Mutex* m = nullptr;
  Mutex::create(m, WideString(L"between-processes"));
  std::atomic<bool> acquired{false};
  std::atomic<pid_t> waiterThread{0};
  std::thread waiter([&] {
    waiterThread = keltest::currentThreadId();
    Mutex::lock(m);
    acquired = true;
  });
  // The waiter waits in the file lock the child holds.
  EXPECT_TRUE(keltest::waitFor([&] {
    return acquired.load() || (waiterThread.load() != 0 && keltest::blockedSyscallOf(waiterThread) == SYS_flock);
  }));
  EXPECT_FALSE(acquired.load()) << "the lock held by the other process did not wait";
  ASSERT_EQ(::write(toChild[1], &c, 1), 1);
  waiter.join();
  EXPECT_TRUE(acquired.load());
  Mutex::unlock(m);
  Mutex::destroy(m);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
}

}  // namespace
