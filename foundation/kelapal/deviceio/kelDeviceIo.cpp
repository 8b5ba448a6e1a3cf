#include "foundation/kelapal/deviceio/kelDeviceIo.h"

#include "foundation/host/HostDescriptor.h"
#include "foundation/keldynlib/keldynlib.h"
#include "foundation/status/kelerrStatus.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace nKELAPAL000 {

iDeviceIoBackend::~iDeviceIoBackend() = default;

namespace {

struct tSimulatedMapping {
  unsigned long length;
  iDeviceIoBackend* backend;
};

struct tSimulatedDescriptor {
  int backendFd;
  iDeviceIoBackend* backend;
};

// Which real descriptors and mappings belong to a simulated node. The
// counters give the common case (no simulated node at all) a lock-free path.
// One table per copy of this code (each module linking it has its own); it
// outlives the static destructors that may still close devices, and is
// freed when its module ends with nothing routed (tRoutingReaper).
class tRouting {
 public:
  static tRouting& Instance() {
    tRouting* routing = s_current.load(std::memory_order_acquire);
    if (routing != nullptr) return *routing;
    auto* created = new tRouting();
    if (s_current.compare_exchange_strong(routing, created, std::memory_order_acq_rel)) return *created;
    delete created;  // another thread made it first
    return *routing;
  }
  // The table when there is one (no table routes nothing).
  static tRouting* Existing() { return s_current.load(std::memory_order_acquire); }
  // Frees the table unless it still routes a descriptor or a mapping.
  static void FreeWhenIdle() {
    tRouting* routing = s_current.load(std::memory_order_acquire);
    if (routing == nullptr || routing->m_descriptorCount.load(std::memory_order_acquire) != 0 ||
        routing->m_mappingCount.load(std::memory_order_acquire) != 0)
      return;
    if (s_current.compare_exchange_strong(routing, nullptr, std::memory_order_acq_rel)) delete routing;
  }

  bool Lookup(int fd, tSimulatedDescriptor& out) {
    if (m_descriptorCount.load(std::memory_order_acquire) == 0) return false;
    std::shared_lock lock(m_mutex);
    const auto it = m_descriptors.find(fd);
    if (it == m_descriptors.end()) return false;
    out = it->second;
    return true;
  }
  void AddDescriptor(int fd, tSimulatedDescriptor d) {
    std::unique_lock lock(m_mutex);
    m_descriptors[fd] = d;
    m_descriptorCount.store(m_descriptors.size(), std::memory_order_release);
  }
  bool TakeDescriptor(int fd, tSimulatedDescriptor& out) {
    std::unique_lock lock(m_mutex);
    const auto it = m_descriptors.find(fd);
    if (it == m_descriptors.end()) return false;
    out = it->second;
    m_descriptors.erase(it);
    m_descriptorCount.store(m_descriptors.size(), std::memory_order_release);
    return true;
  }

  void AddMapping(void* addr, tSimulatedMapping m) {
    std::unique_lock lock(m_mutex);
    m_mappings[reinterpret_cast<uintptr_t>(addr)] = m;
    m_mappingCount.store(m_mappings.size(), std::memory_order_release);
  }
  bool TakeMapping(void* addr, tSimulatedMapping& out) {
    if (m_mappingCount.load(std::memory_order_acquire) == 0) return false;
    std::unique_lock lock(m_mutex);
    const auto it = m_mappings.find(reinterpret_cast<uintptr_t>(addr));
    if (it == m_mappings.end()) return false;
    out = it->second;
    m_mappings.erase(it);
    m_mappingCount.store(m_mappings.size(), std::memory_order_release);
    return true;
  }

  // The simulator's backend: the test override, else the library loaded
  // once by name. Null when the library is missing.
  iDeviceIoBackend* Backend() {
    if (iDeviceIoBackend* b = m_testBackend.load(std::memory_order_acquire)) return b;
    std::lock_guard lock(m_loadMutex);
    if (m_loaded) return m_loaded;
    kelerr::Status status;
    void* handle = keldynlib_load(m_library.c_str(), RTLD_NOW | RTLD_LOCAL, status);
    if (!handle) return nullptr;
    using tGetBackend = iDeviceIoBackend* (*)();
    auto* get = reinterpret_cast<tGetBackend>(keldynlib_symbol(handle, kSimulatorBackendSymbol, status));
    iDeviceIoBackend* backend = get ? get() : nullptr;
    if (!backend) {
      keldynlib_unload(handle);
      return nullptr;
    }
    m_loaded = backend;  // the library stays loaded for the process
    return backend;
  }
  void SetTestBackend(iDeviceIoBackend* b) { m_testBackend.store(b, std::memory_order_release); }
  void SetLibrary(const char* library) {
    std::lock_guard lock(m_loadMutex);
    m_library = library != nullptr ? library : kSimulatorLibraryName;
    m_loaded = nullptr;
  }

 private:
  std::shared_mutex m_mutex;
  std::unordered_map<int, tSimulatedDescriptor> m_descriptors;
  std::map<uintptr_t, tSimulatedMapping> m_mappings;
  std::atomic<size_t> m_descriptorCount{0};
  std::atomic<size_t> m_mappingCount{0};
  std::mutex m_loadMutex;
  iDeviceIoBackend* m_loaded = nullptr;
  std::string m_library = kSimulatorLibraryName;
  std::atomic<iDeviceIoBackend*> m_testBackend{nullptr};

  static std::atomic<tRouting*> s_current;
};

std::atomic<tRouting*> tRouting::s_current{nullptr};

// Frees the table when this module ends (a module unloaded by dlclose would
// leave it unreachable otherwise).
struct tRoutingReaper {
  ~tRoutingReaper() { tRouting::FreeWhenIdle(); }
} g_routingReaper;

// A read-only descriptor on `path` when it is a simulated node, else -1.
int OpenWhenSimulated(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const int fd = KeepAboveStandardDescriptors(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd < 0) return -1;
  char head[sizeof kSimulatedNodeMagic] = {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
      std::memcmp(head, kSimulatedNodeMagic, sizeof head) == 0)
    return fd;
  ::close(fd);
  return -1;
}

}  // namespace

int DeviceOpen(const char* path, int flags) {
  if (!path) {
    errno = EFAULT;
    return -1;
  }
  const int reserved = OpenWhenSimulated(path);
  if (reserved < 0) return KeepAboveStandardDescriptors(::open(path, flags | O_CLOEXEC));

  tRouting& routing = tRouting::Instance();
  iDeviceIoBackend* backend = routing.Backend();
  if (!backend) {
    ::close(reserved);
    errno = ENODEV;
    return -1;
  }
  const int backendFd = backend->Open(path, flags);
  if (backendFd < 0) {
    const int saved = errno;
    ::close(reserved);
    errno = saved;
    return -1;
  }
  // The caller gets the reserved real descriptor: its number cannot collide
  // with any other open descriptor of the process.
  routing.AddDescriptor(reserved, {backendFd, backend});
  return reserved;
}

int DeviceClose(int fd) {
  tSimulatedDescriptor d{};
  tRouting* routing = tRouting::Existing();
  if (routing == nullptr || !routing->TakeDescriptor(fd, d)) return ::close(fd);
  const int rc = d.backend->Close(d.backendFd);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return rc;
}

int DeviceIoctl(int fd, unsigned long request, void* arg) {
  tSimulatedDescriptor d{};
  if (tRouting* routing = tRouting::Existing(); routing != nullptr && routing->Lookup(fd, d))
    return d.backend->Ioctl(d.backendFd, request, arg);
  return ::ioctl(fd, request, arg);
}

long DeviceRead(int fd, void* buf, unsigned long n) {
  tSimulatedDescriptor d{};
  if (tRouting* routing = tRouting::Existing(); routing != nullptr && routing->Lookup(fd, d))
    return d.backend->Read(d.backendFd, buf, n);
  return ::read(fd, buf, n);
}

long DeviceWrite(int fd, const void* buf, unsigned long n) {
  tSimulatedDescriptor d{};
  if (tRouting* routing = tRouting::Existing(); routing != nullptr && routing->Lookup(fd, d))
    return d.backend->Write(d.backendFd, buf, n);
  return ::write(fd, buf, n);
}

void* DeviceMmap(void* addr, unsigned long length, int prot, int flags, int fd, long offset) {
  tRouting* routing = tRouting::Existing();
  tSimulatedDescriptor d{};
  if (routing == nullptr || !routing->Lookup(fd, d)) return ::mmap(addr, length, prot, flags, fd, offset);
  void* p = d.backend->Mmap(addr, length, prot, flags, d.backendFd, offset);
  if (p != MAP_FAILED) routing->AddMapping(p, {length, d.backend});
  return p;
}

int DeviceMunmap(void* addr, unsigned long length) {
  tSimulatedMapping m{};
  if (tRouting* routing = tRouting::Existing(); routing != nullptr && routing->TakeMapping(addr, m))
    return m.backend->Munmap(addr, length);
  return ::munmap(addr, length);
}

void DeviceIoSetBackendForTesting(iDeviceIoBackend* backend) { tRouting::Instance().SetTestBackend(backend); }

void DeviceIoSetLibraryForTesting(const char* library) { tRouting::Instance().SetLibrary(library); }

}  // namespace nKELAPAL000
