/*
 * Finds the interface folders of one type with a single glob in the constructor, then steps a
 * pointer through the resulting list. The getters work on the folder under that pointer: they read
 * small files from it or from its device folder, or cut the driver name out of the path itself.
 * File contents are not cached, so a repeated query reads the file again. Callers test isDone
 * before next, and the path strings live until the destructor frees the glob result.
 */
#include "hwmanager/core/apal/tDeviceInterfaceIterator.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/host/HostDescriptor.h"
#include "foundation/sysroot/kelSysroot.h"
#include "hwmanager/core/apal/apalReport.h"

namespace nKELAPAL000 {

namespace {

constexpr const char kIteratorUnit[] = "tDeviceInterfaceIterator";
constexpr const char kHelperUnit[] = "linuxDevEnumHelper";
constexpr const char kStringUnit[] = "tBasicString";
constexpr const char kDriverRoot[] = "/proc/driver/kel";
constexpr const char kInterfacesMarker[] = "/deviceInterfaces/";
constexpr size_t kReadLimit = 4096;
constexpr int kOpenAttempts = 10;

// `text` with glob's special characters taken literally.
std::string GlobEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The backslash is escaped too, because glob would otherwise take it as an escape and drop it.
    // For example, `a*b` becomes `a\*b`.
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

FILE* OpenWithRetry(const char* path) {
  // Any failure is retried at once, without a pause, so a missing file costs ten attempts before
  // null is returned.
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (FILE* f = OpenStreamAboveStandard(path, "re")) return f;
  }
  return nullptr;
}

// Reads up to kReadLimit bytes; -1 on a read error.
long ReadSmallFile(FILE* f, char* buffer) {
  const size_t n = std::fread(buffer, 1, kReadLimit, f);
  // A short count from fread can mean end of file or an error; ferror tells them apart.
  if (std::ferror(f)) return -1;
  return static_cast<long>(n);
}

}  // namespace

void HwmApalSetErrno(tStatus& status, const char* unit, int line) {
  // errno is read here, so callers must make no call that could change it between the failure and
  // this one.
  HwmApalSetCode(status, MapErrnoToKelapalCode(errno), unit, line);
}

tDeviceInterfaceIterator::tDeviceInterfaceIterator(const char* interfaceTypeName, tStatus& status) {
  // The literal ends in two backslashes and a star, which glob reads as one real backslash
  // followed by anything. Type `T` thus matches a folder `T\1` but not `T2`.
  const std::string pattern = GlobEscape(kelsysroot::Resolve(kDriverRoot)) + "/*/deviceInterfaces/" +
                              GlobEscape(interfaceTypeName != nullptr ? interfaceTypeName : "") + "\\\\*";
  int rc = 0;
  {
    const tStandardDescriptorsHeld held;
    rc = ::glob(pattern.c_str(), GLOB_ONLYDIR, nullptr, &m_matches);
  }
  // Set whatever glob returned, so the destructor also frees a partial result.
  m_haveMatches = true;
  // No match is not an error: `m_position` stays null and the iterator is done from the start.
  if (rc == 0) {
    m_position = m_matches.gl_pathv;
  } else if (rc != GLOB_NOMATCH) {
    HwmApalSetCode(status, kelapalerr_softwareFaultAPALInternalUseOnly, kIteratorUnit, __LINE__);
  }
}

tDeviceInterfaceIterator::~tDeviceInterfaceIterator() {
  if (m_haveMatches) ::globfree(&m_matches);
}

// Null means nothing was listed; a null entry is the terminator glob puts after the last path.
bool tDeviceInterfaceIterator::isDone() const { return m_position == nullptr || *m_position == nullptr; }

void tDeviceInterfaceIterator::next() { ++m_position; }

void tDeviceInterfaceIterator::getInterfacePath(tInterfacePath& path, tStatus& status) {
  if (status.IsFatal()) return;
  if (isDone()) {
    HwmApalSetCode(status, kelapalerr_resourceNotFound, kIteratorUnit, __LINE__);
    return;
  }
  const std::string file = std::string(*m_position) + "/interfacePath";
  FILE* f = OpenWithRetry(file.c_str());
  if (f == nullptr) {
    HwmApalSetCode(status, kelapalerr_resourceNotFound, kHelperUnit, __LINE__);
    return;
  }
  char buffer[kReadLimit];
  const long n = ReadSmallFile(f, buffer);
  // Closed before the result is judged, so the error returns below leak no stream.
  std::fclose(f);
  if (n < 0) {
    HwmApalSetCode(status, kelapalerr_ioFault, kHelperUnit, __LINE__);
    return;
  }
  // The negative case must be gone before this cast. 255 bytes still fit with the NUL; 256 are
  // refused and `path` stays untouched.
  if (static_cast<size_t>(n) > tInterfacePath::kCapacity - 1) {
    HwmApalSetCode(status, kelapalerr_bufferTooSmall, kHelperUnit, __LINE__);
    return;
  }
  std::memcpy(path.text, buffer, static_cast<size_t>(n));
  path.text[n] = '\0';
  path.used = static_cast<uint64_t>(n) + 1;
}

void tDeviceInterfaceIterator::getBusProperty(const char* name, void* buffer, size_t capacity, size_t* size,
                                              tStatus& status) {
  readProperty("busProperties", name, buffer, capacity, size, status);
}

void tDeviceInterfaceIterator::getDeviceProperty(const char* name, void* buffer, size_t capacity, size_t* size,
                                                 tStatus& status) {
  readProperty("deviceProperties", name, buffer, capacity, size, status);
}

void tDeviceInterfaceIterator::readProperty(const char* folder, const char* name, void* buffer, size_t capacity,
                                            size_t* size, tStatus& status) {
  if (isDone()) {
    HwmApalSetCode(status, kelapalerr_resourceNotFound, kIteratorUnit, __LINE__);
    return;
  }
  // The device folder is two levels above the interface folder.
  std::string path = *m_position;
  // Two cuts turn `/proc/driver/kel/D/deviceInterfaces/T\1` into `/proc/driver/kel/D`, to which
  // the property folder and file name are added.
  for (int level = 0; level < 2; ++level) {
    const size_t slash = path.rfind('/');
    path.resize(slash == std::string::npos ? 0 : slash);
  }
  path += '/';
  path += folder;
  path += '/';
  path += name != nullptr ? name : "";
  if (status.IsFatal()) return;

  FILE* f = OpenWithRetry(path.c_str());
  if (f == nullptr) {
    HwmApalSetCode(status, kelapalerr_resourceNotFound, kHelperUnit, __LINE__);
    return;
  }
  char data[kReadLimit];
  const long n = ReadSmallFile(f, data);
  if (n < 0) {
    HwmApalSetCode(status, kelapalerr_ioFault, kHelperUnit, __LINE__);
  } else {
    // The size is stored before the buffer is judged, so a caller can ask with a null buffer and
    // then allocate. A 12-byte file with capacity 8 gives size 12, an untouched buffer and the
    // too-small code.
    if (size != nullptr) *size = static_cast<size_t>(n);
    if (buffer != nullptr && capacity >= static_cast<size_t>(n))
      std::memcpy(buffer, data, static_cast<size_t>(n));
    else
      HwmApalSetCode(status, kelapalerr_bufferTooSmall, kHelperUnit, __LINE__);
  }
  std::fclose(f);
}

void tDeviceInterfaceIterator::getDriverName(tBasicString& name, tStatus& status) {
  // Cleared first, so a fatal status or a finished iterator leaves an empty name; neither adds an
  // error here.
  name.clear();
  if (status.IsFatal() || isDone()) return;
  const std::string prefix = kelsysroot::Resolve(kDriverRoot) + "/";
  // A view into glob's own string, so the trimming below copies nothing.
  // `/proc/driver/kel/D/deviceInterfaces/T\1` loses its root, then everything from the marker on,
  // leaving `D`.
  std::string_view rest = *m_position;
  if (rest.substr(0, prefix.size()) == prefix) rest.remove_prefix(prefix.size());
  const size_t marker = rest.find(kInterfacesMarker);
  if (marker != std::string_view::npos) rest = rest.substr(0, marker);
  // The append gets its own status, so that any fatal result is reported to the caller as memory
  // full.
  tStatus local;
  name.append(rest.data(), rest.data() + rest.size(), local);
  if (local.IsFatal()) HwmApalSetCode(status, kelapalerr_memoryFull, kStringUnit, __LINE__);
}

}  // namespace nKELAPAL000
