/*
 * Creates and maps the shared node file of a simulated board and runs the frame rings in its
 * arena. CreateAeNode fills a temporary file and publishes it under its real name; Open later
 * accepts a file only if its header agrees with the layout computed here. Processes then share one
 * tAeState, guarded by cAeLock, which the ring functions expect to be held already. A waiter
 * counts itself and reads the sequence under the lock, releases it and calls WaitForWake;
 * WakeWaiters changes the sequence to end the wait.
 */
#include "simulation/kerneldriver/ae/AeNode.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "foundation/host/HostDescriptor.h"
#include "simulation/kerneldriver/SimFrames.h"
#include "simulation/kerneldriver/SimNodeFile.h"

namespace kelsim::ae {

namespace {

uint32_t PageSize() { return static_cast<uint32_t>(::sysconf(_SC_PAGESIZE)); }
uint64_t RoundUp(uint64_t v, uint64_t unit) { return (v + unit - 1) / unit * unit; }
// The 304-byte header takes whole pages, so with 4096-byte pages the state starts at 4096.
// Rounding can hide a small change to tAeState from HeaderMatches, so such a change needs a new
// kAeLayoutVersion.
uint64_t StateOffset() { return RoundUp(sizeof(tAeHeader), PageSize()); }
uint64_t ArenaOffset() { return StateOffset() + RoundUp(sizeof(tAeState), PageSize()); }
uint64_t FileSize() { return ArenaOffset() + AeArenaSize(); }

// `fileSize` is the size the file really has. Comparing it with the recorded one keeps Open from
// mapping past the end, where an access would raise SIGBUS.
bool HeaderMatches(const tAeHeader& h, uint64_t fileSize) {
  return std::memcmp(h.magic, kNodeMagic, sizeof kNodeMagic) == 0 && h.layoutVersion == kAeLayoutVersion &&
         h.pageSize == PageSize() && h.stateOffset == StateOffset() && h.arenaOffset == ArenaOffset() &&
         h.arenaSize == AeArenaSize() && h.fileSize == FileSize() && fileSize == h.fileSize;
}

constexpr uint32_t kRecord = sizeof(tAeQueuedFrame);
// Padding to 8 keeps the next record's 64-bit fields aligned: a 60-byte payload needs 32 + 60 = 92
// bytes and takes 96.
uint32_t RecordBytes(uint32_t payload) { return static_cast<uint32_t>(RoundUp(kRecord + payload, 8)); }

}  // namespace

uint64_t MonotonicNs() {
  struct timespec t {};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

uint64_t RealtimeNs() {
  struct timespec t {};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

int64_t SampleRealtimeOffsetNs() {
  // The monotonic reading between the two realtime readings taken closest
  // together (a thread may be preempted between two reads).
  int64_t best = 0;
  uint64_t bestSpan = UINT64_MAX;
  for (int i = 0; i < 64 && bestSpan > 100; ++i) {
    const uint64_t first = RealtimeNs();
    const uint64_t mono = MonotonicNs();
    const uint64_t second = RealtimeNs();
    // A pair that runs backwards means the realtime clock was set in between, so it is dropped. If
    // no pair is accepted, the result stays 0.
    if (second >= first && second - first < bestSpan) {
      bestSpan = second - first;
      // The midpoint stands for the moment of the monotonic reading: first 1000, second 1080 and
      // mono 400 give 1040 - 400 = 640, and the span of 80 ends the loop.
      best = int64_t(first + (second - first) / 2) - int64_t(mono);
    }
  }
  return best;
}

// Checks just magic and version, so read permission is enough; a file accepted here can still be
// refused by Open.
bool cAeNode::IsAeNode(const std::string& path) {
  const int fd = KeepAboveStandardDescriptors(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd < 0) return false;
  tAeHeader h{};
  const bool ok = ::pread(fd, &h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) &&
                  std::memcmp(h.magic, kNodeMagic, sizeof kNodeMagic) == 0 && h.layoutVersion == kAeLayoutVersion;
  ::close(fd);
  return ok;
}

std::shared_ptr<cAeNode> cAeNode::Open(const std::string& path) {
  const int fd = KeepAboveStandardDescriptors(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (fd < 0) return nullptr;
  struct stat st {};
  tAeHeader h{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::pread(fd, &h, sizeof h, 0) != ssize_t(sizeof h) ||
      !HeaderMatches(h, uint64_t(st.st_size))) {
    ::close(fd);
    errno = EINVAL;
    return nullptr;
  }
  void* base = ::mmap(nullptr, h.fileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    // close may overwrite errno, and the caller is to see why the mapping failed.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return nullptr;
  }
  // From here the node owns the descriptor and the mapping, so the early return below releases
  // both through the destructor.
  std::shared_ptr<cAeNode> node(new cAeNode());
  node->m_path = path;
  node->m_fd = fd;
  node->m_base = static_cast<uint8_t*>(base);
  node->m_size = h.fileSize;
  node->m_header = static_cast<tAeHeader*>(base);
  node->m_state = reinterpret_cast<tAeState*>(node->m_base + h.stateOffset);
  if (node->m_state->initialised != 1) {
    errno = EINVAL;
    return nullptr;
  }
  return node;
}

cAeNode::~cAeNode() {
  if (m_base != nullptr) ::munmap(m_base, m_size);
  if (m_fd >= 0) ::close(m_fd);
}

bool cAeNode::Linked() const {
  struct stat st {};
  // The open descriptor keeps the file alive after its last name is gone, so fstat still works and
  // reports a link count of 0.
  return ::fstat(m_fd, &st) == 0 && st.st_nlink > 0;
}

std::string CreateAeNode(const std::string& path, const tAeIdentity& identity, const std::string& busTablePath) {
  const std::string temporary = PreparedNodePath(path);
  // O_EXCL makes this fail if the temporary name is already taken, so two creators never fill the
  // same file.
  const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return "cannot create " + temporary + ": " + std::strerror(errno);
  const uint64_t size = FileSize();
  void* base = MAP_FAILED;
  // ftruncate extends the new file with zeros. Fields not set below rely on that: empty ring
  // windows, unused objects and properties, no faults, link up.
  if (::ftruncate(fd, off_t(size)) == 0) base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    const std::string error = "cannot size " + temporary + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(temporary.c_str());
    return error;
  }
  auto* h = static_cast<tAeHeader*>(base);
  std::memcpy(h->magic, kNodeMagic, sizeof kNodeMagic);
  h->layoutVersion = kAeLayoutVersion;
  h->pageSize = PageSize();
  h->stateOffset = StateOffset();
  h->arenaOffset = ArenaOffset();
  h->arenaSize = AeArenaSize();
  h->fileSize = size;
  std::snprintf(h->busTablePath, sizeof h->busTablePath, "%s", busTablePath.c_str());
  auto* state = reinterpret_cast<tAeState*>(static_cast<uint8_t*>(base) + h->stateOffset);
  const bool ok = InitSharedMutex(&state->mutex);
  state->identity = identity;
  state->clockOffset = SampleRealtimeOffsetNs();
  uint64_t offset = 0;
  // Queues start at a capacity of 1 MiB but lie 16 MiB apart, so one can grow without moving the
  // others. A port takes 8 * 16 + 1 = 129 MiB, and port 1 starts at that offset. The sum must
  // match AeArenaSize.
  for (uint32_t p = 0; p < kAeMaxPorts; ++p) {
    tAePort& port = state->ports[p];
    port.speedBps = 100000000;  // 100BASE-T1
    // 0x02 marks a locally administered address. Serial 0x20ABCDEF gives port 1 the address
    // 02:4B:AB:CD:EF:01.
    const uint8_t mac[6] = {0x02, 0x4B, uint8_t(identity.serialNumber >> 16), uint8_t(identity.serialNumber >> 8),
                            uint8_t(identity.serialNumber), uint8_t(p)};
    std::memcpy(port.mac, mac, sizeof mac);
    port.settings[2] = 100;  // link speed in Mbit/s
    for (uint32_t o = 0; o < kAeObjectsPerPort; ++o) {
      state->objects[p][o].queue.arenaOffset = offset;
      state->objects[p][o].queue.capacity = kAeQueueBytes;
      offset += kAeMaxQueueBytes;
    }
    port.tapRing.arenaOffset = offset;
    port.tapRing.capacity = kAeTapRingBytes;
    offset += kAeTapRingBytes;
  }
  state->initialised = ok ? 1 : 0;
  ::munmap(base, size);
  ::close(fd);
  std::string error;
  if (!ok) {
    ::unlink(temporary.c_str());
    return "cannot initialise the board lock";
  }
  if (!PublishNode(temporary, path, error)) return error;
  return {};
}

// Keeps a pointer into the mapping, so the node must outlive the lock: declare the node first.
cAeLock::cAeLock(tAeState* state) : m_mutex(&state->mutex) { LockSharedMutex(m_mutex); }

cAeLock::~cAeLock() { pthread_mutex_unlock(m_mutex); }

void WakeWaiters(tAeState& state) {
  // The bump comes before the look at `waiters`: a thread that has counted itself but does not
  // sleep yet then finds the word changed and does not block.
  std::atomic_ref<uint32_t>(state.sequence).fetch_add(1, std::memory_order_acq_rel);
  if (std::atomic_ref<uint32_t>(state.waiters).load(std::memory_order_acquire) != 0) WakeAll(&state.sequence);
}

void WaitForWake(tAeState& state, uint32_t sequence, long timeoutMs) {
  WaitWhileEqual(&state.sequence, sequence, timeoutMs);
  // Taking the lock here is why the caller must not hold it. Nothing tells a wake from a timeout,
  // so the caller has to check its condition again.
  cAeLock lock(&state);
  std::atomic_ref<uint32_t>(state.waiters).fetch_sub(1, std::memory_order_acq_rel);
}

void RingReset(tAeRing& ring) { StoreWindow(ring.window, {}); }

uint32_t RingUsed(const tAeRing& ring) { return LoadWindow(ring.window).used; }

bool RingPush(uint8_t* arena, tAeRing& ring, const tAeQueuedFrame& header, const uint8_t* payload) {
  const uint32_t bytes = RecordBytes(header.length);
  const tQueueWindow window = LoadWindow(ring.window);
  const uint32_t tail = (window.head + window.used) % ring.capacity;
  uint32_t at = tail;
  uint32_t skipped = 0;
  if (at + bytes > ring.capacity) {  // no room before the end: a wrap marker, then the start
    skipped = ring.capacity - at;
    at = 0;
  }
  // Skipped bytes need room too: with capacity 1048576 and tail 1048512, a 96-byte record skips 64
  // and needs 160 free bytes.
  if (window.used + skipped + bytes > ring.capacity) return false;
  uint8_t* base = arena + ring.arenaOffset;
  // A gap shorter than a record gets no marker; FrontOf recognises it by its size.
  if (skipped >= kRecord) {
    tAeQueuedFrame marker{};
    std::memcpy(base + tail, &marker, sizeof marker);
  }
  tAeQueuedFrame record = header;
  record.skip = bytes;
  std::memcpy(base + at, &record, sizeof record);
  std::memcpy(base + at + kRecord, payload, header.length);
  // The window is stored last, so a push cut short before this leaves the ring as it was, with the
  // new bytes outside the window.
  StoreWindow(ring.window, {window.head, window.used + skipped + bytes});
  return true;
}

namespace {

// The record at the window's head, after the bytes skipped at the end of
// the ring (taken off `window`); null when nothing is held.
const tAeQueuedFrame* FrontOf(const uint8_t* arena, const tAeRing& ring, tQueueWindow& window) {
  if (window.used == 0) return nullptr;
  const uint8_t* base = arena + ring.arenaOffset;
  const uint32_t toEnd = ring.capacity - window.head;
  const auto* record = reinterpret_cast<const tAeQueuedFrame*>(base + window.head);
  if (toEnd < kRecord || record->skip == 0) {  // the rest of the ring was skipped
    if (window.used <= toEnd) return nullptr;  // damaged
    window.used -= toEnd;
    window.head = 0;
    record = reinterpret_cast<const tAeQueuedFrame*>(base);
  }
  // A length of zero would stall the walk in RingFrames, and one beyond the held bytes would make
  // `used` wrap below zero.
  return record->skip == 0 || record->skip > window.used ? nullptr : record;
}

}  // namespace

const tAeQueuedFrame* RingFront(uint8_t* arena, tAeRing& ring) {
  tQueueWindow window = LoadWindow(ring.window);
  return FrontOf(arena, ring, window);
}

void RingPop(uint8_t* arena, tAeRing& ring) {
  tQueueWindow window = LoadWindow(ring.window);
  const tAeQueuedFrame* record = FrontOf(arena, ring, window);
  if (record == nullptr) return;
  // FrontOf has already taken any skipped end off `window`, so this one store frees the gap and
  // the record together.
  window.used -= record->skip;
  window.head = (window.head + record->skip) % ring.capacity;
  // An emptied ring restarts at offset 0, which gives the next push the whole capacity in one
  // piece.
  StoreWindow(ring.window, window.used == 0 ? tQueueWindow{} : window);
}

uint32_t RingFrames(const uint8_t* arena, const tAeRing& ring) {
  tQueueWindow window = LoadWindow(ring.window);
  uint32_t frames = 0;
  // Walks on a local copy of the window, so the ring itself stays unchanged; a damaged record ends
  // the count early.
  while (const tAeQueuedFrame* record = FrontOf(arena, ring, window)) {
    window.used -= record->skip;
    window.head = (window.head + record->skip) % ring.capacity;
    ++frames;
  }
  return frames;
}

}  // namespace kelsim::ae
