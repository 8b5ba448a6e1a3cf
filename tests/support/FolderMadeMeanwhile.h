#pragma once
// mkdir, mkdirat, renameat2 and linkat replaced for the whole test program so that,
// for one chosen path, "another process" makes the folder (or puts what it
// likes) just before this process does: the step between finding a folder missing and making it, held. A
// second chosen path is watched: the moment it first appears, before this
// process goes on, a callback looks at it. Include in one source of a
// program only.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace hwmtest {

struct tFolderMadeMeanwhile {
  std::string path;  // the name taken first by the other process; empty: none
  mode_t mode = 0755;
  std::function<void(const char*)> plant;  // what it puts there; none: a folder of `mode`
  int raced = 0;     // how often the other process won
  std::string watched;                                // empty: none
  std::function<void(const std::string&)> onAppear;  // called once with `watched`

  static tFolderMadeMeanwhile& Instance() {
    static tFolderMadeMeanwhile instance;
    return instance;
  }
  static void On(const std::string& folder, mode_t mode = 0755) {
    Instance().path = folder;
    Instance().mode = mode;
    Instance().raced = 0;
    Instance().plant = nullptr;
  }
  static void On(const std::string& name, std::function<void(const char*)> plant) {
    On(name);
    Instance().plant = std::move(plant);
  }
  static void Watch(const std::string& folder, std::function<void(const std::string&)> callback) {
    Instance().watched = folder;
    Instance().onAppear = std::move(callback);
  }
  static int Raced() { return Instance().raced; }
  static void Off() {
    Instance().path.clear();
    Instance().watched.clear();
    Instance().onAppear = nullptr;
  }

  // Before this process makes `target`: the other process may be first.
  void Before(const char* target) {
    if (path.empty() || path != target) return;
    path.clear();
    ++raced;
    if (plant)
      plant(target);
    else if (::syscall(SYS_mkdirat, AT_FDCWD, target, 0700) == 0)
      ::chmod(target, mode);
  }
  // After this process made `target` (rc its result).
  long After(const char* target, long rc) {
    if (rc == 0 && !watched.empty() && watched == target) {
      watched.clear();
      if (onAppear) onAppear(target);
    }
    return rc;
  }
};

}  // namespace hwmtest

extern "C" int mkdir(const char* path, mode_t mode) {
  hwmtest::tFolderMadeMeanwhile& race = hwmtest::tFolderMadeMeanwhile::Instance();
  race.Before(path);
  return static_cast<int>(race.After(path, ::syscall(SYS_mkdirat, AT_FDCWD, path, mode)));
}

// A name below the folder `folder` as a path (the folder's path as the
// process sees it), to compare with the chosen one.
inline std::string FolderMadeMeanwhilePath(int folder, const char* name) {
  if (folder == AT_FDCWD || name[0] == '/') return name;
  char target[4096];
  const std::string self = "/proc/self/fd/" + std::to_string(folder);
  const ssize_t length = ::readlink(self.c_str(), target, sizeof target - 1);
  return length < 0 ? std::string(name) : std::string(target, static_cast<size_t>(length)) + "/" + name;
}

extern "C" int mkdirat(int folder, const char* name, mode_t mode) {
  hwmtest::tFolderMadeMeanwhile& race = hwmtest::tFolderMadeMeanwhile::Instance();
  if (race.path.empty() && race.watched.empty()) return static_cast<int>(::syscall(SYS_mkdirat, folder, name, mode));
  const std::string path = FolderMadeMeanwhilePath(folder, name);
  race.Before(path.c_str());
  return static_cast<int>(race.After(path.c_str(), ::syscall(SYS_mkdirat, folder, name, mode)));
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  hwmtest::tFolderMadeMeanwhile& race = hwmtest::tFolderMadeMeanwhile::Instance();
  race.Before(to);
  return static_cast<int>(race.After(to, ::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags)));
}

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  hwmtest::tFolderMadeMeanwhile& race = hwmtest::tFolderMadeMeanwhile::Instance();
  race.Before(to);
  return static_cast<int>(race.After(to, ::syscall(SYS_linkat, fromFolder, from, toFolder, to, flags)));
}
