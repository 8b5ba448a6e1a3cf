#pragma once
// Named cross-process mutex: a lock file named after the mutex in the
// sub-folder "mutex" of the shared folder ("/var/tmp/kelware/shared", or
// KELVBXTMPSHAREDFILEDIR when it is an absolute path), locked with flock,
// plus one recursive in-process lock per name so that the threads of a
// process queue before flock and a thread may lock again. The file lock is
// given back when the process's last nested lock is released.
//
// Folders are created sticky and world-writable (like /tmp) so that every
// user can add lock files but none can replace another's; existing folders
// and files are never re-moded, and a planted link is never followed. An
// existing folder must be a real folder of root or of this process's user
// that others cannot write to unless it is sticky; a lock file must be a
// regular file with one name.
#include "foundation/vbx/core/vbxException.h"
#include "foundation/vbx/core/vbxString.h"

namespace kel::vbx::osdep {

// A lock folder or file that another user could have planted or may
// replace; what() names it.
class UntrustedLockPath : public exception::AccessDenied {
 public:
  using AccessDenied::AccessDenied;
};

class Mutex {
 public:
  // Opens the named mutex. Throws UntrustedLockPath, PosixError, AccessDenied,
  // ObjectAlreadyExists, InvalidArgument (also for a name that is empty,
  // "." or "..", or contains "/") or std::bad_alloc.
  static void create(Mutex*& out, const WideString& name);
  // Closes it; `object` becomes null. Null is ignored.
  static void destroy(Mutex*& object);
  // Waits until this thread holds the mutex across processes; throws PosixError.
  static void lock(Mutex* object);
  // Releases one lock of this thread. A thread that does not hold the mutex
  // gets PosixError (EPERM) and changes nothing; a failed release of the
  // file lock throws PosixError after the in-process lock is released.
  static void unlock(Mutex* object);

  const WideString& name() const { return m_name; }
  int descriptor() const { return m_fd; }

  // The folder holding the lock files (narrow form, no trailing "/").
  static NarrowString LockFolder();

 private:
  explicit Mutex(const WideString& name) : m_name(name) {}
  ~Mutex() = default;

  int m_fd = -1;
  WideString m_name;
  class MutexGlobalStatics* m_registry = nullptr;
};

}  // namespace kel::vbx::osdep
