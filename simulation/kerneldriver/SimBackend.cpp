/*
 * Answers open, close, ioctl and mmap calls on simulated boards inside the calling process, by
 * working on node files mapped into memory. cSimBackend hands out its own descriptor numbers and
 * keeps the mapped node behind each, while ae boards are passed on to m_ae. An ioctl is checked,
 * copied in and run by a cSimBoard over the node, with the bus router passing frames to the other
 * ports on the same bus. Router and backend take their mappings from one node cache, and each of
 * the three guards its own map with a mutex.
 */
#include "simulation/kerneldriver/SimBackend.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace kelsim {

namespace {

// Resolving links gives a node one cache key, whichever name it was opened by.
std::string RealPath(const char* path) {
  char resolved[PATH_MAX];
  return ::realpath(path, resolved) ? std::string(resolved) : std::string();
}

// A node file recreated under its old name leaves the earlier mapping readable but stale. Device
// and inode reveal this, since the descriptor held open keeps the old inode from being reused.
bool SameFile(const cMappedNode& node, const std::string& path) {
  struct stat onDisk {}, mapped {};
  return ::stat(path.c_str(), &onDisk) == 0 && ::fstat(node.Fd(), &mapped) == 0 && onDisk.st_dev == mapped.st_dev &&
         onDisk.st_ino == mapped.st_ino;
}

}  // namespace

// ---- node cache ----------------------------------------------------------

std::shared_ptr<cMappedNode> cNodeCache::Get(const std::string& path, bool recheck) {
  std::lock_guard lock(m_mutex);
  auto it = m_nodes.find(path);
  // Without `recheck` a cached mapping is returned with no look at the disk. Replacing or erasing
  // an entry leaves the old mapping alive for those who still hold its shared pointer.
  if (it != m_nodes.end() && (!recheck || SameFile(*it->second, path))) return it->second;
  std::shared_ptr<cMappedNode> node = cMappedNode::Open(path);
  if (!node) {
    if (it != m_nodes.end()) m_nodes.erase(it);
    return nullptr;
  }
  m_nodes[path] = node;
  return node;
}

void cNodeCache::Forget(const std::string& path) {
  std::lock_guard lock(m_mutex);
  m_nodes.erase(path);
}

// ---- bus router ----------------------------------------------------------

void cBusRouter::Resolve(tRoute& route, const std::string& node, uint32_t port, bool recheck) {
  // Needs route.table to be set and the router's lock held. The first pass finds the bus of this
  // port, the second collects the other ports on it: with A:0 and B:1 on x and C:0 on y, A:0 gets
  // only B:1.
  route.targets.clear();
  const std::vector<tBusMember> members = route.table->Members();
  std::string bus;
  for (const tBusMember& m : members)
    if (m.port == port && node == m.node) bus = m.bus;
  if (bus.empty()) return;
  for (const tBusMember& m : members) {
    if (bus != m.bus || (m.port == port && node == m.node)) continue;
    // A member whose node cannot be mapped is left out until the table's generation changes again.
    if (std::shared_ptr<cMappedNode> target = m_nodes.Get(m.node, recheck)) route.targets.push_back({target, m.port});
  }
}

std::vector<cBusRouter::tTarget> cBusRouter::Targets(const cMappedNode& source, uint32_t port) {
  // Resolve takes the cache's lock while this one is held, so the cache must not call back into
  // the router.
  std::lock_guard lock(m_mutex);
  tRoute& route = m_routes[{source.Path(), port}];
  // Opening the table is tried once per route; `resolved` is set even when there is none, so later
  // frames don't try again.
  if (!route.table && !route.resolved) {
    const char* path = source.Header()->busTablePath;
    const std::string tablePath(path, strnlen(path, sizeof source.Header()->busTablePath));
    std::string error;
    if (!tablePath.empty() && tablePath.size() < kPathSize) route.table = cBusTable::Open(tablePath, false, error);
  }
  if (route.table) {
    // The generation is read before the members. An edit made in between leaves the older number
    // stored, and the next call resolves again.
    const uint32_t generation = route.table->Generation();
    if (!route.resolved || generation != route.generation) {
      // After an edit, a node file replaced under its name is mapped anew.
      Resolve(route, source.Path(), port, route.resolved);
      route.generation = generation;
    }
  }
  route.resolved = true;
  // Returned as a copy, so callers reach the boards without the router's lock, and the shared
  // pointers keep the nodes mapped meanwhile.
  return route.targets;
}

void cBusRouter::Transmit(const cMappedNode& source, uint32_t port, const uint8_t* frames, uint32_t size) {
  TransmitBatch(source, port, frames, size, tBatch{});
}

void cBusRouter::TransmitBatch(const cMappedNode& source, uint32_t port, const uint8_t* frames, uint32_t size,
                               const tBatch& batch) {
  for (const tTarget& target : Targets(source, port))
    cSimBoard(*target.node).Receive(target.port, frames, size, batch);
}

bool cBusRouter::LinSlaveResponse(const cMappedNode& source, uint32_t port, uint32_t identifier, uint8_t* data,
                                  uint32_t& length) {
  // The first port that answers ends the search.
  for (const tTarget& target : Targets(source, port))
    if (cSimBoard(*target.node).LinSlaveResponse(target.port, identifier, data, length)) return true;
  return false;
}

std::vector<tFlexRayClock> cBusRouter::FlexRayClocks(const cMappedNode& source, uint32_t port) {
  std::vector<tFlexRayClock> clocks;
  tFlexRayClock clock;
  for (const tTarget& target : Targets(source, port)) {
    bool unplayed = false;
    if (cSimBoard(*target.node).FlexRayClockOf(target.port, clock, &unplayed)) clocks.push_back(clock);
    if (unplayed) PlaySchedule(*target.node, target.port);
  }
  return clocks;
}

void cBusRouter::PlaySchedule(const cMappedNode& source, uint32_t port) {
  // The caller has only a reference; the cache supplies the shared pointer that Play is given.
  m_players.Play(m_nodes.Get(source.Path(), false), port);
}

void cBusRouter::PlayTransmit(const cMappedNode& source, uint32_t port) {
  m_transmitters.Play(m_nodes.Get(source.Path(), false), port);
}

void cBusRouter::PlayOrphanedPorts(const cMappedNode& node) {
  // A FlexRay cluster's ports play their own cycles.
  if (cSimBoard(node).IsFlexRay()) return;
  auto playOn = [this](const cMappedNode& board, uint32_t port) {
    if (cSimBoard(board).TransmitOrphaned(port)) PlayTransmit(board, port);
    if (cSimBoard(board).LinOrphaned(port)) PlaySchedule(board, port);
  };
  for (uint32_t port = 0; port < kMaxPorts; ++port) {
    playOn(node, port);
    for (const tTarget& target : Targets(node, port)) playOn(*target.node, target.port);
  }
}

// ---- backend -------------------------------------------------------------

cSimBackend& cSimBackend::Instance() {
  static cSimBackend* backend = [] {
    auto* created = new cSimBackend();  // outlives static destructors
    std::atexit([] { cSimBackend::Instance().m_router.StopPlayers(); });
    return created;
  }();
  return *backend;
}

std::shared_ptr<cMappedNode> cSimBackend::Node(int fd) {
  // The returned shared pointer keeps the node mapped even if another thread closes the descriptor
  // during a request.
  std::lock_guard lock(m_mutex);
  auto it = m_open.find(fd);
  return it == m_open.end() ? nullptr : it->second;
}

int cSimBackend::Open(const char* path, int /*flags*/) {
  if (!path) {
    errno = EFAULT;
    return -1;
  }
  const std::string real = RealPath(path);
  if (real.empty()) return -1;  // errno from realpath
  if (ae::cAeNode::IsAeNode(real)) return m_ae.Open(real);
  std::shared_ptr<cMappedNode> node = m_nodes.Get(real, true);
  if (!node) return -1;
  std::lock_guard lock(m_mutex);
  // Numbers only go up, so a closed descriptor fails with EBADF and does not reach a board opened
  // later.
  if (m_nextFd == INT_MAX) {
    errno = EMFILE;
    return -1;
  }
  const int fd = m_nextFd++;
  m_open[fd] = node;
  return fd;
}

int cSimBackend::Close(int fd) {
  if (ae::cAeBackend::Owns(fd)) return m_ae.Close(fd);
  std::lock_guard lock(m_mutex);
  if (m_open.erase(fd) == 0) {
    errno = EBADF;
    return -1;
  }
  return 0;
}

int cSimBackend::Ioctl(int fd, unsigned long request, void* arg) {
  if (ae::cAeBackend::Owns(fd)) return m_ae.Ioctl(fd, request, arg);
  std::shared_ptr<cMappedNode> node = Node(fd);
  if (!node) {
    errno = EBADF;
    return -1;
  }
  const uint32_t n = RequestIndex(request);
  if (n == 0) {
    errno = ENOTTY;
    return -1;
  }
  if (!arg) {
    errno = EFAULT;
    return -1;
  }
  tIoctlArgument argument{};
  // Working on a copy means that the checks and the later use see the same sizes and addresses.
  std::memcpy(&argument, arg, sizeof argument);
  const tRequestShape shape = kRequestShapes[n];
  if (argument.inputSize != shape.inputSize || argument.outputSize != shape.outputSize) {
    errno = EINVAL;
    return -1;
  }
  if ((shape.inputSize > 0 && argument.inputAddress == 0) || argument.outputAddress == 0) {
    errno = EFAULT;
    return -1;
  }
  alignas(8) uint8_t input[64] = {};
  alignas(8) uint8_t output[32] = {};
  if (shape.inputSize)
    std::memcpy(input, reinterpret_cast<const void*>(static_cast<uintptr_t>(argument.inputAddress)), shape.inputSize);
  tRecordIn in{input, shape.inputSize};
  tRecordOut out{output, shape.outputSize};
  m_router.PlayOrphanedPorts(*node);
  // The result is 0 or an errno value. On failure nothing is copied to the caller's output.
  const int failure = cSimBoard(*node).Request(n, in, out, &m_router);
  if (failure) {
    errno = failure;
    return -1;
  }
  std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(argument.outputAddress)), output, shape.outputSize);
  const uint32_t returned = shape.outputSize;
  // Only the bytesReturned field is written back; the rest of the caller's argument stays as it
  // was.
  std::memcpy(static_cast<uint8_t*>(arg) + offsetof(tIoctlArgument, bytesReturned), &returned, sizeof returned);
  return 0;
}

long cSimBackend::Read(int fd, void*, unsigned long) {
  errno = Node(fd) ? EINVAL : EBADF;
  return -1;
}

long cSimBackend::Write(int fd, const void*, unsigned long) {
  errno = Node(fd) ? EINVAL : EBADF;
  return -1;
}

void* cSimBackend::Mmap(void* addr, unsigned long length, int prot, int flags, int fd, long offset) {
  std::shared_ptr<cMappedNode> node = Node(fd);
  if (!node) {
    errno = EBADF;
    return MAP_FAILED;
  }
  const uint64_t page = node->PageSize();
  const uint64_t windowsEnd = node->Header()->stateOffset;
  // Only the windows may be mapped, never page 0 (the header) nor the
  // board's private state; status blocks and state tables are read only.
  if (length == 0 || offset <= 0 || uint64_t(offset) % page != 0 || uint64_t(offset) >= windowsEnd ||
      length > windowsEnd - uint64_t(offset) || !(flags & MAP_SHARED)) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  const uint64_t pageInPort = (uint64_t(offset) / page) % kPagesPerPort;
  if ((prot & PROT_WRITE) && pageInPort >= kStatusBlockPage) {
    errno = EACCES;
    return MAP_FAILED;
  }
  // `fd` is a number known only to this class, so the kernel is given the node's real descriptor.
  return ::mmap(addr, length, prot, flags, node->Fd(), offset);
}

int cSimBackend::Munmap(void* addr, unsigned long length) { return ::munmap(addr, length); }

}  // namespace kelsim
