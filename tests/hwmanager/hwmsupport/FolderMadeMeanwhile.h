#pragma once
// mkdir replaced for the whole test program so that, for one chosen path,
// "another process" makes the folder just before this process does: the
// step between finding a folder missing and making it, held. Include in one
// source of a program only.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

namespace hwmtest {

struct tFolderMadeMeanwhile {
  std::string path;  // the folder made first by the other process; empty: none
  mode_t mode = 0755;
  int raced = 0;     // how often the other process won

  static tFolderMadeMeanwhile& Instance() {
    static tFolderMadeMeanwhile instance;
    return instance;
  }
  static void On(const std::string& folder, mode_t mode = 0755) {
    Instance() = {folder, mode, 0};
  }
  static int Raced() { return Instance().raced; }
  static void Off() { Instance().path.clear(); }
};

}  // namespace hwmtest

extern "C" int mkdir(const char* path, mode_t mode) {
  hwmtest::tFolderMadeMeanwhile& race = hwmtest::tFolderMadeMeanwhile::Instance();
  if (!race.path.empty() && race.path == path) {
    race.path.clear();
    ++race.raced;
    if (::syscall(SYS_mkdirat, AT_FDCWD, path, 0700) != 0 || ::chmod(path, race.mode) != 0) return -1;
  }
  return static_cast<int>(::syscall(SYS_mkdirat, AT_FDCWD, path, mode));
}
