#include "hwmanager/core/osdep/OsPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "foundation/host/HostDescriptor.h"
#include "foundation/vbx/core/vbxException.h"
#include "foundation/vbx/core/vbxIConv.h"

namespace kel::vbx::osdep {

namespace {

constexpr const char kPathFile[] = "kel/vbx/osdep/path";

std::string Narrow(const WideString& path) { return WideToNarrow(path).c_str(); }

// Sets exactly `mode` on the folder `path` (not through a planted link).
int SetFolderMode(const std::string& path, mode_t mode) {
  const int fd = KeepAboveStandardDescriptors(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd < 0) return errno;
  int rc;
  do rc = ::fchmod(fd, mode);
  while (rc == -1 && errno == EINTR);
  const int err = rc == -1 ? errno : 0;
  ::close(fd);
  return err;
}

void RemoveFolder(const std::string& path) {
  int rc;
  do rc = ::rmdir(path.c_str());
  while (rc == -1 && errno == EINTR);
}

// Makes one folder with exactly `mode`; returns 0 or the error number. The
// folder is made under a temporary name beside it and moved into place
// without replacing anything, so no other process sees it before its mode
// is set (mkdir's mode is cut by the umask).
int MakeFolderWithMode(const std::string& path, mode_t mode) {
  std::string temporary = path.substr(0, path.rfind('/') + 1) + ".folder-XXXXXX";
  if (::mkdtemp(temporary.data()) == nullptr) {
    // As mkdir would answer: what is in the way first.
    const int err = errno;
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? EEXIST : err;
  }
  int err = SetFolderMode(temporary, mode);
  if (err == 0 && ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0)
    err = errno;
  if (err != 0) RemoveFolder(temporary);
  if (err == ENOTEMPTY) return EEXIST;
  if (err != EINVAL) return err;
  // A file system that cannot move without replacing: made in place.
  int rc;
  do rc = ::mkdir(path.c_str(), mode);
  while (rc == -1 && errno == EINTR);
  if (rc == -1) return errno;
  err = SetFolderMode(path, mode);
  if (err != 0) RemoveFolder(path);
  return err;
}

}  // namespace

WideString requireNonEmptyPath(const WideString& path) {
  if (path.IsEmpty()) throw exception::InvalidArgument(500, kPathFile);
  if (path.At(path.Length() - 1) == L'/') return path;
  return WideString::Concat(path, WideString(L"/"));
}

WideString joinPath(const WideString& first, const WideString& second) {
  if ((!second.IsEmpty() && second.At(0) == L'/') || first.IsEmpty()) return second;
  if (first.At(first.Length() - 1) == L'/') return WideString::Concat(first, second);
  return WideString::Concat(WideString::Concat(first, WideString(L"/")), second);
}

bool isDirectory(const WideString& path) {
  const std::string narrow = Narrow(path);
  struct stat st {};
  int rc;
  do rc = ::stat(narrow.c_str(), &st);
  while (rc == -1 && errno == EINTR);
  return rc == 0 && S_ISDIR(st.st_mode);
}

bool isAbsolutePath(const WideString& path) { return !path.IsEmpty() && path.At(0) == L'/'; }

bool isAbsoluteDirectory(const WideString& path) { return isAbsolutePath(path) && isDirectory(path); }

void createDirectories(const WideString& path, bool applyMode, mode_t mode) {
  if (!isAbsolutePath(path)) throw exception::InvalidArgument(586, kPathFile);
  const std::string narrow = Narrow(path);
  const size_t last = narrow.rfind('/');
  for (size_t slash = narrow.find('/', 1); slash != std::string::npos && slash <= last;
       slash = narrow.find('/', slash + 1)) {
    const std::string prefix = narrow.substr(0, slash);
    struct stat st {};
    if (::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    int err = 0;
    if (applyMode) {
      err = MakeFolderWithMode(prefix, mode);
    } else {
      int rc;
      do rc = ::mkdir(prefix.c_str(), 0700);
      while (rc == -1 && errno == EINTR);
      if (rc == -1) err = errno;
    }
    // Made meanwhile by another process opening the same folders.
    if (err == 0 || (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) continue;
    const std::string message = "Access denied: " + prefix;
    if (err == EEXIST) throw exception::ObjectAlreadyExists(514, kPathFile);
    if (err == ENOENT) throw exception::AccessDenied(516, kPathFile, message.c_str());
    throw exception::AccessDenied(519, kPathFile, message.c_str());
  }
}

void createDirectoriesWithMode(const WideString& path, mode_t mode) { createDirectories(path, true, mode); }

NarrowString WideToNarrow(const wchar_t* text) {
  if (text == nullptr) return NarrowString();
  const size_t length = std::wcslen(text);
  if (length > 0xFFFFFFFFu) throw exception::OutOfRange(67, "kel/vbx/NumericCast");
  if (length == 0) return NarrowString();
  std::vector<char> buffer(length * 4 + 1);
  char* end = buffer.data() + buffer.size() - 1;
  IConvFromWide(text, text + length, "", buffer.data(), end);
  return NarrowString(buffer.data(), static_cast<uint32_t>(end - buffer.data()));
}

}  // namespace kel::vbx::osdep
