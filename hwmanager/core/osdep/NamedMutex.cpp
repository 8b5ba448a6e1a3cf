#include "hwmanager/core/osdep/NamedMutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

#include "foundation/host/HostDescriptor.h"
#include "foundation/settings/TrustedFolders.h"
#include "foundation/sysroot/kelSysroot.h"
#include "foundation/vbx/core/vbxException.h"
#include "foundation/vbx/core/vbxRealtime.h"
#include "foundation/vbx/core/vbxRecursiveMutex.h"
#include "foundation/vbx/core/vbxSleep.h"
#include "hwmanager/core/osdep/OsPath.h"
#include "hwmanager/core/osdep/PosixError.h"

namespace kel::vbx::osdep {

namespace {

constexpr const char kDefaultSharedFolder[] = "/var/tmp/kelware/shared";
constexpr const char kSharedFolderVariable[] = "KELVBXTMPSHAREDFILEDIR";
constexpr mode_t kSharedFolderMode = 01777;  // sticky: users cannot replace each other's files
constexpr mode_t kLockFileMode = 0644;       // flock needs no write access
constexpr int kAccessAttempts = 3;

WideString SharedFolder() {
  // Not taken from the environment of a set-user-id program.
  const char* value = ::secure_getenv(kSharedFolderVariable);
  if (value != nullptr && value[0] == '/') return WideString::FromLocalText(value);
  return WideString::FromLocalText(kelsysroot::Resolve(kDefaultSharedFolder).c_str());
}

[[noreturn]] void ThrowUntrusted(int line, const char* what, const std::string& path) {
  const std::string message = std::string(what) + ": " + path;
  throw UntrustedLockPath(line, "kel/vbx/osdep/Mutex", message.c_str());
}

// A real folder (not a link) of root or of this user, which others cannot
// write to unless it is sticky.
void CheckFolder(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw PosixError(__LINE__, "kel/vbx/osdep/CreateSharedUnixDir");
  if (!S_ISDIR(st.st_mode)) ThrowUntrusted(__LINE__, "Lock folder is not a folder", path);
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) ThrowUntrusted(__LINE__, "Lock folder of another user", path);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
    ThrowUntrusted(__LINE__, "Lock folder writable by others and not sticky", path);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Each level is checked before the next is made in it, so nothing is
// created through a planted link or in another user's folder, even one put
// there meanwhile (a checked level cannot be swapped by another user). The
// folder holding the shared folder counts too: its owner could swap the
// shared folder for one of its own.
void PrepareFolder(const WideString& shared, const WideString& folder) {
  const std::string sharedPath = WideToNarrow(shared).c_str();
  const std::string folderPath = WideToNarrow(folder).c_str();
  const size_t slash = sharedPath.find_last_of('/', sharedPath.size() > 1 ? sharedPath.size() - 2 : 0);
  const std::string parent = slash == std::string::npos || slash == 0 ? "/" : sharedPath.substr(0, slash);
  // Nothing is made through a link or a folder another user can change.
  if (!IsTrustedRoute(parent)) ThrowUntrusted(__LINE__, "Lock folder reached through another user's entry", parent);
  for (const std::string* level : {&parent, &sharedPath, &folderPath}) {
    if (!Exists(*level))
      createDirectoriesWithMode(requireNonEmptyPath(WideString::FromLocalText(level->c_str())), kSharedFolderMode);
    CheckFolder(*level);
  }
}

void CheckName(const WideString& name) {
  const bool dots = name.Compare(WideString(L".")) == 0 || name.Compare(WideString(L"..")) == 0;
  if (name.IsEmpty() || dots || name.Find(L'/') != kNpos)
    throw exception::InvalidArgument(__LINE__, "kel/vbx/osdep/Mutex");
}

// A lock file is a regular file with one name (a second name could be a
// hard link another user made to a file of ours).
void CheckLockFile(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    throw PosixError(__LINE__, "kel/vbx/osdep/CreateSharedUnixFile", err);
  }
  if (S_ISREG(st.st_mode) && st.st_nlink == 1) return;
  ::close(fd);
  ThrowUntrusted(__LINE__, "Planted lock file", path);
}

constexpr int kLockFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Makes the lock file with exactly kLockFileMode (the mode given to open is
// cut by the umask): an unnamed file, its mode set, then named without
// replacing anything. -1 with errno EEXIST when another process was first.
int CreateLockFile(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  int fd = KeepAboveStandardDescriptors(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kLockFileMode));
  int rc = -1;
  if (fd >= 0 && ::fchmod(fd, kLockFileMode) == 0) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    rc = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
  }
  if (rc == 0) return fd;
  const int err = errno;
  const bool opened = fd >= 0;
  if (opened) ::close(fd);
  // No unnamed files on this file system, or no /proc to name one: made in place.
  const bool noUnnamed = !opened && (err == EOPNOTSUPP || err == EISDIR);
  const bool noProc = opened && err == ENOENT && ::access("/proc/self/fd", F_OK) != 0;
  if (!noUnnamed && !noProc) {
    errno = err;
    return -1;
  }
  fd = KeepAboveStandardDescriptors(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kLockFlags, kLockFileMode));
  if (fd >= 0 && ::fchmod(fd, kLockFileMode) != 0) {
    const int chmodErr = errno;
    ::close(fd);
    errno = chmodErr;
    return -1;
  }
  return fd;
}

// Opens (creating when missing) the lock file; never through a link, never
// blocking on a planted pipe.
int OpenLockFile(const std::string& path) {
  for (int denied = 0, raced = 0;;) {
    int fd = KeepAboveStandardDescriptors(::open(path.c_str(), O_RDWR | kLockFlags));
    // Another user's lock file: a read-only descriptor locks just as well.
    if (fd < 0 && errno == EACCES) fd = KeepAboveStandardDescriptors(::open(path.c_str(), O_RDONLY | kLockFlags));
    if (fd < 0 && errno == ENOENT) fd = CreateLockFile(path);
    if (fd >= 0) {
      CheckLockFile(fd, path);
      return fd;
    }
    if (errno == ELOOP) ThrowUntrusted(__LINE__, "Planted link in place of a lock file", path);
    if (errno == EINTR) continue;
    // Made by another process meanwhile (or made and removed again).
    if (errno == EEXIST && ++raced < kAccessAttempts) continue;
    if (errno == EACCES && ++denied < kAccessAttempts) {
      SleepMilliseconds(1);
      continue;
    }
    throw PosixError(58, "kel/vbx/osdep/CreateSharedUnixFile");
  }
}

int CloseDescriptor(int fd) {
  if (IsRealTimeKernel()) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1 && (flags & O_ACCMODE) != O_RDONLY) {
      int rc;
      do rc = ::fsync(fd);
      while (rc == -1 && errno == EINTR);
      if (rc == -1) return -1;
    }
  }
  return ::close(fd);  // not repeated: the descriptor is gone even after EINTR
}

}  // namespace

// Names open in this process: open count, lock count and the in-process lock.
class MutexGlobalStatics {
 public:
  struct Entry {
    uint64_t openCount = 0;
    uint64_t lockCount = 0;
    RecursiveMutex* lock = nullptr;
  };

  MutexGlobalStatics() { RecursiveMutex::Create(m_lock); }
  ~MutexGlobalStatics() { RecursiveMutex::Destroy(m_lock); }

  void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  RecursiveMutex* RegistryLock() { return m_lock; }
  Entry& EntryOf(const WideString& name) { return m_entries[std::wstring(name.c_str())]; }
  void Erase(const WideString& name) { m_entries.erase(std::wstring(name.c_str())); }
  size_t Size() const { return m_entries.size(); }

  static MutexGlobalStatics* Instance() {
    ::pthread_once(&s_once, [] {
      s_instance = new MutexGlobalStatics();
      std::atexit([] { s_instance->Release(); });
    });
    return s_instance;
  }

 private:
  std::atomic<int32_t> m_refs{1};
  RecursiveMutex* m_lock = nullptr;
  std::map<std::wstring, Entry> m_entries;
  static pthread_once_t s_once;
  static MutexGlobalStatics* s_instance;
};

pthread_once_t MutexGlobalStatics::s_once = PTHREAD_ONCE_INIT;
MutexGlobalStatics* MutexGlobalStatics::s_instance = nullptr;

NarrowString Mutex::LockFolder() { return WideToNarrow(joinPath(SharedFolder(), WideString(L"mutex"))); }

void Mutex::create(Mutex*& out, const WideString& name) {
  CheckName(name);
  Mutex* object = new Mutex(name);
  object->m_registry = MutexGlobalStatics::Instance();
  object->m_registry->AddRef();
  try {
    const WideString shared = SharedFolder();
    const WideString folder = joinPath(shared, WideString(L"mutex"));
    PrepareFolder(shared, folder);
    const NarrowString path = WideToNarrow(joinPath(folder, name));
    object->m_fd = OpenLockFile(path.c_str());
    RecursiveMutexLock guard(object->m_registry->RegistryLock());
    MutexGlobalStatics::Entry& entry = object->m_registry->EntryOf(name);
    if (entry.openCount == 0) {
      try {
        RecursiveMutex::Create(entry.lock);
      } catch (...) {
        object->m_registry->Erase(name);
        throw;
      }
    }
    ++entry.openCount;
  } catch (...) {
    if (object->m_fd >= 0) CloseDescriptor(object->m_fd);
    object->m_registry->Release();
    delete object;
    throw;
  }
  out = object;
}

void Mutex::destroy(Mutex*& object) {
  if (object == nullptr) return;
  {
    RecursiveMutexLock guard(object->m_registry->RegistryLock());
    MutexGlobalStatics::Entry& entry = object->m_registry->EntryOf(object->m_name);
    if (entry.openCount <= 1) {
      RecursiveMutex::Destroy(entry.lock);
      object->m_registry->Erase(object->m_name);
    } else {
      --entry.openCount;
    }
  }
  if (object->m_fd != -1) CloseDescriptor(object->m_fd);
  object->m_registry->Release();
  delete object;
  object = nullptr;
}

void Mutex::lock(Mutex* object) {
  RecursiveMutex* nameLock = nullptr;
  {
    RecursiveMutexLock guard(object->m_registry->RegistryLock());
    nameLock = object->m_registry->EntryOf(object->m_name).lock;
  }
  RecursiveMutex::Lock(nameLock);
  int rc;
  do rc = ::flock(object->m_fd, LOCK_EX);
  while (rc == -1 && errno == EINTR);
  if (rc == -1) {
    const int err = errno;
    RecursiveMutex::Unlock(nameLock);
    throw PosixError(369, "kel/vbx/osdep/Mutex", err);
  }
  RecursiveMutexLock guard(object->m_registry->RegistryLock());
  ++object->m_registry->EntryOf(object->m_name).lockCount;
}

void Mutex::unlock(Mutex* object) {
  RecursiveMutex* nameLock = nullptr;
  int err = 0;
  {
    RecursiveMutexLock guard(object->m_registry->RegistryLock());
    MutexGlobalStatics::Entry& entry = object->m_registry->EntryOf(object->m_name);
    nameLock = entry.lock;
    // Only the holder may release: another thread would give the file lock
    // away while the holder still counts on it.
    if (nameLock == nullptr || !::pthread_equal(nameLock->Owner(), ::pthread_self()))
      throw PosixError(__LINE__, "kel/vbx/osdep/Mutex", EPERM);
    if (entry.lockCount > 0 && --entry.lockCount == 0) {
      int rc;
      do rc = ::flock(object->m_fd, LOCK_UN);
      while (rc == -1 && errno == EINTR);
      if (rc == -1) err = errno;
    }
  }
  RecursiveMutex::Unlock(nameLock);
  if (err != 0) throw PosixError(__LINE__, "kel/vbx/osdep/Mutex", err);
}

}  // namespace kel::vbx::osdep
