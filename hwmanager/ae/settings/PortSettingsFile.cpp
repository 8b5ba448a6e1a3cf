#include "hwmanager/ae/settings/PortSettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <sstream>

#include "foundation/host/HostDescriptor.h"
#include "foundation/kelafa/FileLockImpl.h"
#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"
#include "foundation/settings/TemporaryBeside.h"
#include "foundation/status/kelerrStatus.h"
#include "hwmanager/ae/accessor/cProxyStatusLink.h"
#include "kelvornStatus.h"

namespace kelvrnhm_ae_1_0 {

namespace {

constexpr uint32_t kSettingsComponent = kAeComponent;
std::mutex& SettingsWriterMutex() {
  static std::mutex mutex;
  return mutex;
}

[[noreturn]] void ThrowSettingsErrno(uint32_t line, int error) {
  throw nZOVURA000::cExceptionBase(nZOVURA000::tSystemTag{}, kSettingsComponent, kFileIdPortSettings, line, error);
}

// The open file, its stdio view (for the lock) and its lock.
struct tSettingsFile {
  std::FILE* stream = nullptr;
  kelafa::FileLockImpl lock;
  bool locked = false;

  int Descriptor() const { return fileno(stream); }
  void Close() {
    if (stream == nullptr) return;
    if (locked) lock.Unlock();
    locked = false;
    std::fclose(stream);
    stream = nullptr;
  }
  ~tSettingsFile() { Close(); }
};

// True when `fd` is still the file at `path` (no writer renamed a new one
// over it while we waited for the lock).
bool IsCurrentSettingsFile(int fd, const std::string& path) {
  struct stat open {}, named {};
  if (::fstat(fd, &open) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Reads the whole open file into a property tree (an empty file gives an
// empty tree). Throws on a read failure and on text that is not INI.
void LoadIniFromDescriptor(boost::property_tree::ptree& tree, int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) ThrowSettingsErrno(__LINE__, errno);
  std::string text(static_cast<size_t>(info.st_size), '\0');
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t got = ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ThrowSettingsErrno(__LINE__, errno);
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  text.resize(done);
  std::istringstream in(text);
  boost::property_tree::ini_parser::read_ini(in, tree);
}

void WriteAllToDescriptor(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) ThrowSettingsErrno(__LINE__, errno);
    done += static_cast<size_t>(put);
  }
  if (::fsync(fd) != 0) ThrowSettingsErrno(__LINE__, errno);
}

// Renders the tree as INI into a new file beside `path`, flushed, and
// renames it over `path`: a failure leaves the old file as it was.
void WriteIniToDescriptor(const std::string& path, const boost::property_tree::ptree& tree) {
  std::ostringstream out;
  boost::property_tree::ini_parser::write_ini(out, tree);
  std::string temporary;
  const int fd = CreateTemporaryBeside(path, temporary);
  if (fd < 0) ThrowSettingsErrno(__LINE__, errno);
  try {
    if (::fchmod(fd, 0644) != 0) ThrowSettingsErrno(__LINE__, errno);
    WriteAllToDescriptor(fd, out.str());
  } catch (...) {
    ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  const int error = CommitTemporary(fd, temporary, path);
  ::close(fd);
  if (error != 0) ThrowSettingsErrno(__LINE__, error);
}

// Opens the file (created when missing) and takes its lock, reopening when
// another writer replaced it meanwhile. Every reopen follows a write that
// landed, so the loop has no bound: busy writers in other processes can
// replace the file many times while one waits. False: 0xBFF63014 or the
// lock's failure in `status`.
bool OpenLockedSettingsFile(const std::string& path, tSettingsFile& file, cEnsStatus& status) {
  for (;;) {
    const int fd = KeepAboveStandardDescriptors(::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (fd < 0) {
      status.SetError(kSettingsComponent, kFileIdPortSettings, __LINE__, kelvornErrModuleNotLoadable);
      return false;
    }
    file.stream = ::fdopen(fd, "a+");
    if (file.stream == nullptr) {
      ::close(fd);
      status.SetError(kSettingsComponent, kFileIdPortSettings, __LINE__, kelvornErrModuleNotLoadable);
      return false;
    }
    kelerr::Status lockStatus;
    file.lock.FromFile(file.stream, lockStatus);
    file.lock.Lock(lockStatus);
    if (lockStatus.IsFatal()) {
      status.SetSystemError(kSettingsComponent, kFileIdPortSettings, __LINE__, lockStatus.GetCode());
      file.Close();
      return false;
    }
    file.locked = true;
    if (IsCurrentSettingsFile(fd, path)) return true;
    file.Close();
  }
}

}  // namespace

std::string PortSettingsFilePath(cEnsStatus& status) {
  try {
    qvpath::cSysqWrapper wrapper;
    qvpath::cPath path(18, wrapper);
    path.Append(kPortSettingsFileName);
    return path.GetLocalPath();
  } catch (const std::bad_alloc&) {
    status.SetError(kSettingsComponent, kFileIdPortSettings, __LINE__, kelvornErrOutOfMemory);
  } catch (const nZOVURA000::cExceptionBase& failure) {
    status.Merge(failure.GetStatus());
  } catch (...) {
    status.SetInternalError(kSettingsComponent, kFileIdPortSettings, __LINE__);
  }
  return {};
}

void PersistPortSetting(uint32_t serial, uint32_t port, const char* item, uint32_t value, cEnsStatus& status) {
  if (status.IsFatal() || item == nullptr) return;
  const std::string path = PortSettingsFilePath(status);
  if (status.IsFatal()) return;
  std::lock_guard<std::mutex> writers(SettingsWriterMutex());
  tSettingsFile file;
  if (!OpenLockedSettingsFile(path, file, status)) return;
  try {
    boost::property_tree::ptree tree;
    LoadIniFromDescriptor(tree, file.Descriptor());
    char key[96];
    std::snprintf(key, sizeof key, "%s.%x_%u_%s", kPortSettingsSection, serial, port, item);
    char text[16];
    std::snprintf(text, sizeof text, "\"%u\"", value);
    tree.put(boost::property_tree::ptree::path_type(key, '.'), std::string(text));
    WriteIniToDescriptor(path, tree);
  } catch (const std::bad_alloc&) {
    status.SetError(kSettingsComponent, kFileIdPortSettings, __LINE__, kelvornErrOutOfMemory);
  } catch (const nZOVURA000::cExceptionBase& failure) {
    status.Merge(failure.GetStatus());
  } catch (...) {
    status.SetInternalError(kSettingsComponent, kFileIdPortSettings, __LINE__);
  }
}

}  // namespace kelvrnhm_ae_1_0
