/*
 * Creates board node files, maps them into a process and provides the cross-process locking and
 * waiting on them. PrepareNode fills a complete file under a temporary name and PublishNode links
 * it to its real name. Open accepts a file whose header and size equal what this build computes
 * for the running page size, then hands the mapping to a cMappedNode. The mutex and the futex
 * words lie in that shared mapping, so the lock and wait helpers work between processes.
 */
#include "simulation/kerneldriver/SimNodeFile.h"
#include "foundation/host/HostDescriptor.h"
#include "simulation/kerneldriver/SimFrames.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace kelsim {

namespace {

// How often a waiter for a shared mutex looks whether its holder died.
constexpr long kLockLookNs = 50000000;

uint32_t SystemPageSize() { return static_cast<uint32_t>(::sysconf(_SC_PAGESIZE)); }

// Division instead of a bit mask, so the unit need not be a power of two. With unit 4096, 4097
// gives 8192, while 4096 and 0 stay as they are.
uint64_t RoundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

// Stored offsets must equal the computed ones, so later code can use them on the mapping without
// range checks. The real file size is compared too, because touching a mapped page past the end of
// a file raises SIGBUS.
bool HeaderMatchesLayout(const tNodeHeader& h, uint64_t fileSize) {
  const uint32_t page = SystemPageSize();
  return std::memcmp(h.magic, kNodeMagic, sizeof kNodeMagic) == 0 && h.layoutVersion == kLayoutVersion &&
         h.pageSize == page && h.stateOffset == StateAreaOffset(page) && h.arenaOffset == ArenaOffsetFor(page) &&
         h.arenaSize == kArenaSize && h.fileSize == NodeFileSizeFor(page) && fileSize == h.fileSize;
}

void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

}  // namespace

// The state is padded to whole pages, so the arena begins on a page boundary.
uint64_t ArenaOffsetFor(uint32_t pageSize) {
  return StateAreaOffset(pageSize) + RoundUp(sizeof(tBoardState), pageSize);
}

uint64_t NodeFileSizeFor(uint32_t pageSize) {
  return ArenaOffsetFor(pageSize) + kArenaSize + uint64_t(kMaxPorts) * kFlexRayPendingBytes;
}

std::shared_ptr<cMappedNode> cMappedNode::Open(const std::string& path) {
  const int fd = KeepAboveStandardDescriptors(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (fd < 0) return nullptr;
  struct stat st {};
  tNodeHeader header{};
  // The header is read with pread first, so a foreign or too short file is refused before anything
  // is mapped.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ::pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
      !HeaderMatchesLayout(header, static_cast<uint64_t>(st.st_size))) {
    ::close(fd);
    errno = EINVAL;
    return nullptr;
  }
  void* base = ::mmap(nullptr, header.fileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    // close may change errno, so the mmap error is kept for the caller.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return nullptr;
  }
  auto* state = reinterpret_cast<tBoardState*>(static_cast<uint8_t*>(base) + header.stateOffset);
  // PrepareNode sets this word to 1 once the mutex is set up; any other value means the board lock
  // cannot be used.
  if (state->initialised != 1) {
    ::munmap(base, header.fileSize);
    ::close(fd);
    errno = EINVAL;
    return nullptr;
  }
  // The constructor is private, which rules out make_shared. Once the fields are set, the
  // destructor owns both mapping and descriptor.
  std::shared_ptr<cMappedNode> node(new cMappedNode());
  node->m_path = path;
  node->m_fd = fd;
  node->m_base = static_cast<uint8_t*>(base);
  node->m_size = header.fileSize;
  node->m_header = static_cast<tNodeHeader*>(base);
  node->m_state = state;
  return node;
}

cMappedNode::~cMappedNode() {
  if (m_base) ::munmap(m_base, m_size);
  if (m_fd >= 0) ::close(m_fd);
}

void cMappedNode::Discard(uint64_t arenaOffset, uint64_t length) const {
  const uint64_t page = m_header->pageSize;
  // The start rounds up and the end rounds down, so bytes of neighbours sharing an edge page
  // survive. With 4096-byte pages, arena offset 100 and length 10000 free just the arena's second
  // page (4096 to 8192); a range within one page frees nothing. KEEP_SIZE leaves the file length
  // as the header check expects it.
  uint64_t start = RoundUp(m_header->arenaOffset + arenaOffset, page);
  const uint64_t end = (m_header->arenaOffset + arenaOffset + length) / page * page;
  if (end > start)
    (void)::fallocate(m_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(start),
                      static_cast<off_t>(end - start));
}

bool InitSharedMutex(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 && pthread_mutex_init(mutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return ok;
}

std::string PrepareNode(const std::string& path, const tBoardSetup& setup, std::string& error) {
  const uint32_t page = SystemPageSize();
  const uint64_t size = NodeFileSizeFor(page);
  const std::string temporary = PreparedNodePath(path);
  // O_EXCL makes a second preparation of the same node fail instead of writing into the first
  // one's file.
  const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    error = "cannot create " + temporary + ": " + std::strerror(errno);
    return {};
  }
  void* base = MAP_FAILED;
  // Growing the file fills it with zeros, so state not set below starts as 0. A failed ftruncate
  // leaves base at MAP_FAILED and shares the error path.
  if (::ftruncate(fd, static_cast<off_t>(size)) == 0)
    base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    error = "cannot size " + temporary + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(temporary.c_str());
    return {};
  }
  auto* bytes = static_cast<uint8_t*>(base);
  auto* header = static_cast<tNodeHeader*>(base);
  std::memcpy(header->magic, kNodeMagic, sizeof kNodeMagic);
  header->layoutVersion = kLayoutVersion;
  header->pageSize = page;
  header->stateOffset = StateAreaOffset(page);
  header->arenaOffset = ArenaOffsetFor(page);
  header->arenaSize = kArenaSize;
  header->fileSize = size;
  std::snprintf(header->busTablePath, sizeof header->busTablePath, "%s", setup.busTablePath.c_str());

  auto* state = reinterpret_cast<tBoardState*>(bytes + header->stateOffset);
  bool ok = InitSharedMutex(&state->mutex);
  state->clockOffset = SampleClockOffset();
  state->identity = setup.identity;
  state->values = setup.values;
  for (uint32_t p = 0; p < kMaxPorts; ++p) {
    tPortState& port = state->ports[p];
    port.portState = setup.portState;
    port.firmwareVersion = setup.firmwareVersion;
    port.transceiverWord = setup.transceiverWord;
    port.ready = 1;
    // An idle port: status word without the ready bit until an application opens it.
    Put32(bytes + WindowOffset(page, p * kPagesPerPort + kStatusBlockPage) + kStatusWordOffset, 0);
  }
  state->initialised = ok ? 1 : 0;
  ::munmap(base, size);
  ::close(fd);
  if (!ok) {
    error = "cannot initialise the board lock";
    ::unlink(temporary.c_str());
    return {};
  }
  return temporary;
}

// "/dev/a\b" becomes "/dev/.a_b.partial". Staying in the same folder keeps both names on one file
// system, which link requires.
std::string PreparedNodePath(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  for (char& c : name)
    if (c == '\\') c = '_';
  return path.substr(0, slash == std::string::npos ? 0 : slash + 1) + "." + name + ".partial";
}

bool PublishNode(const std::string& preparedPath, const std::string& path, std::string& error) {
  int rc = ::link(preparedPath.c_str(), path.c_str());
  // link does not replace an existing name, so the old one is removed first. Processes that mapped
  // the old node keep that file until they unmap it.
  if (rc != 0 && errno == EEXIST) {  // a stale node of the same name
    ::unlink(path.c_str());
    rc = ::link(preparedPath.c_str(), path.c_str());
  }
  const int saved = errno;
  ::unlink(preparedPath.c_str());
  if (rc != 0) {
    error = "cannot publish " + path + ": " + std::strerror(saved);
    return false;
  }
  return true;
}

void LockSharedMutex(pthread_mutex_t* mutex) {
  // A holder that died leaves the mutex "owner dead": the state it guards is
  // consistent after every complete step, so the lock is simply taken over.
  // The kernel wakes one waiter for that; when that one dies too (another
  // thread of the killed program) the others sleep on, so each looks again
  // now and then.
  int rc = pthread_mutex_trylock(mutex);
  while (rc == EBUSY) {
    struct timespec deadline {};
    ::clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec += kLockLookNs;
    // pthread_mutex_timedlock rejects nanoseconds of a full second or more: 980000000 + 50000000
    // becomes 30000000 and one second more.
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_nsec -= 1000000000L;
      ++deadline.tv_sec;
    }
    rc = pthread_mutex_timedlock(mutex, &deadline);
    if (rc == ETIMEDOUT) rc = EBUSY;
  }
  // Unlocking without this call would make the mutex permanently unrecoverable.
  if (rc == EOWNERDEAD) pthread_mutex_consistent(mutex);
}

// Keeps a bare pointer into the mapping, so the node must stay mapped until the lock is released.
cBoardLock::cBoardLock(tBoardState* state) : m_mutex(&state->mutex) { LockSharedMutex(m_mutex); }

cBoardLock::~cBoardLock() { pthread_mutex_unlock(m_mutex); }

uint32_t LoadWord(uint32_t& word) { return std::atomic_ref<uint32_t>(word).load(std::memory_order_acquire); }

// The word is raised before the wake: a waiter that read the old value but does not sleep yet
// finds it changed and returns at once. The futex calls omit the private flag because waiters may
// be in other processes.
void WakeAll(uint32_t* word) {
  std::atomic_ref<uint32_t>(*word).fetch_add(1, std::memory_order_acq_rel);
  ::syscall(SYS_futex, word, FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

// Returns alike after a wake, a timeout, a signal or an already changed word, so the caller must
// check its condition again. Read the word before testing that condition and pass the value as
// `expected`, or a wake in between is lost.
void WaitWhileEqual(uint32_t* word, uint32_t expected, long timeoutMs) {
  struct timespec ts {};
  struct timespec* timeout = nullptr;
  if (timeoutMs >= 0) {
    ts.tv_sec = timeoutMs / 1000;
    // The timeout is relative: 1500 ms becomes 1 s and 500000000 ns.
    ts.tv_nsec = (timeoutMs % 1000) * 1000000L;
    timeout = &ts;
  }
  ::syscall(SYS_futex, word, FUTEX_WAIT, expected, timeout, nullptr, 0);
}

}  // namespace kelsim
