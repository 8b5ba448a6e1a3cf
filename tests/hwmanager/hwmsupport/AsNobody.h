#pragma once
// Running a step as user nobody (65534; needs root) in a child process.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <functional>

#include "hwmanager/core/osdep/NamedMutex.h"

namespace hwmtest {

// The child's exit status (100: the user could not be changed, -1: the
// child did not exit).
inline int AsNobody(const std::function<int()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    ::_exit(work());
  }
  int status = 0;
  int rc;
  do rc = ::waitpid(child, &status, 0);
  while (rc == -1 && errno == EINTR);
  return rc != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Creates, locks, unlocks and destroys the named mutex: 0, or 1 with the
// reason on stderr.
inline int TakeNamedLock(const wchar_t* name) {
  try {
    kel::vbx::osdep::Mutex* own = nullptr;
    kel::vbx::osdep::Mutex::create(own, kel::vbx::WideString(name));
    kel::vbx::osdep::Mutex::lock(own);
    kel::vbx::osdep::Mutex::unlock(own);
    kel::vbx::osdep::Mutex::destroy(own);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lock %ls: %s\n", name, e.what());
    return 1;
  }
}

}  // namespace hwmtest
