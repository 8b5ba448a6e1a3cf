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
  const char* value = std::getenv(kSharedFolderVariable);
  if (value != nullptr && value[0] == '/') return WideString::FromLocalText(value);
  return WideString::FromLocalText(kelsysroot::Resolve(kDefaultSharedFolder).c_str());
}

void PrepareFolder(const WideString& folder) {
  if (!isAbsoluteDirectory(folder)) createDirectoriesWithMode(requireNonEmptyPath(folder), kSharedFolderMode);
  if (!isAbsoluteDirectory(folder)) throw PosixError(30, "kel/vbx/osdep/CreateSharedUnixDir", ENOTDIR);
}

void CheckName(const WideString& name) {
  const bool dots = name.Compare(WideString(L".")) == 0 || name.Compare(WideString(L"..")) == 0;
  if (name.IsEmpty() || dots || name.Find(L'/') != kNpos)
    throw exception::InvalidArgument(__LINE__, "kel/vbx/osdep/Mutex");
}

// Opens (creating when missing) the lock file; never through a link.
int OpenLockFile(const std::string& path) {
  for (int denied = 0;;) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kLockFileMode);
    // Another user's lock file: a read-only descriptor locks just as well.
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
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
    const WideString folder = joinPath(SharedFolder(), WideString(L"mutex"));
    PrepareFolder(folder);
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
  {
    RecursiveMutexLock guard(object->m_registry->RegistryLock());
    MutexGlobalStatics::Entry& entry = object->m_registry->EntryOf(object->m_name);
    nameLock = entry.lock;
    if (entry.lockCount > 0 && --entry.lockCount == 0) {
      int rc;
      do rc = ::flock(object->m_fd, LOCK_UN);
      while (rc == -1 && errno == EINTR);
    }
  }
  RecursiveMutex::Unlock(nameLock);
}

}  // namespace kel::vbx::osdep
