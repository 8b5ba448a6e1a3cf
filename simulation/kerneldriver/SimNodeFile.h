#pragma once
// Creating, opening and mapping simulated node files, and the board lock.
#include "simulation/kerneldriver/SimNodeLayout.h"

#include <memory>
#include <string>

namespace kelsim {

// What a new board starts with.
struct tBoardSetup {
  tBoardIdentity identity{};
  tBoardValues values{};
  uint32_t portState = 2;
  uint32_t firmwareVersion = 0;
  uint32_t transceiverWord = 0;
  std::string busTablePath;
};

// One process's MAP_SHARED mapping of a whole node file.
class cMappedNode {
 public:
  // Opens and maps an existing node file; null with errno set when the file
  // is missing, not a node file, or of another layout (EINVAL).
  static std::shared_ptr<cMappedNode> Open(const std::string& path);
  ~cMappedNode();
  cMappedNode(const cMappedNode&) = delete;
  cMappedNode& operator=(const cMappedNode&) = delete;

  const std::string& Path() const { return m_path; }
  int Fd() const { return m_fd; }
  uint32_t PageSize() const { return m_header->pageSize; }
  uint64_t FileSize() const { return m_size; }
  tNodeHeader* Header() const { return m_header; }
  tBoardState* State() const { return m_state; }
  uint8_t* Arena() const { return m_base + m_header->arenaOffset; }
  // The FlexRay frames from the bus that `port` holds back (after the arena).
  uint8_t* FlexRayPending(uint32_t port) const {
    return Arena() + m_header->arenaSize + uint64_t(port) * kFlexRayPendingBytes;
  }
  // The output frames `port` hands to the bus (a CAN or LIN port: the same
  // area, which such a port holds nothing else in).
  uint8_t* TransmitHandoff(uint32_t port) const { return FlexRayPending(port); }
  // Start of the window at `pageIndex` (inside the mapping; not checked).
  uint8_t* Window(uint32_t pageIndex) const {
    return m_base + WindowOffset(m_header->pageSize, pageIndex);
  }
  uint8_t* StatusBlock(uint32_t port) const { return Window(port * kPagesPerPort + kStatusBlockPage); }
  uint8_t* StateRow(uint32_t port, uint32_t row) const {
    return Window(port * kPagesPerPort + kStateTablePage) + row * kStateRowSize;
  }
  uint8_t* ResponseTable(uint32_t port, uint32_t slot) const { return Window(port * kPagesPerPort + slot); }

  // Gives memory of a released queue back to the file system.
  void Discard(uint64_t arenaOffset, uint64_t length) const;

 private:
  cMappedNode() = default;
  std::string m_path;
  int m_fd = -1;
  uint8_t* m_base = nullptr;
  uint64_t m_size = 0;
  tNodeHeader* m_header = nullptr;
  tBoardState* m_state = nullptr;
};

// Writes a new node file for `setup` under a temporary name next to `path`
// and returns that name (empty with `error` set on failure). PublishNode
// links it into place, so a node never appears half written, and it appears
// as a created entry of its folder (what hot-plug watchers look for).
std::string PrepareNode(const std::string& path, const tBoardSetup& setup, std::string& error);
bool PublishNode(const std::string& preparedPath, const std::string& path, std::string& error);
// The temporary name PrepareNode uses for `path`: hidden, and without the
// backslashes that make a node name match an interface type.
std::string PreparedNodePath(const std::string& path);

// The layout sizes for the running system's page size.
uint64_t ArenaOffsetFor(uint32_t pageSize);
uint64_t NodeFileSizeFor(uint32_t pageSize);

// Holds a board's process-shared robust mutex for its scope.
class cBoardLock {
 public:
  explicit cBoardLock(tBoardState* state);
  ~cBoardLock();
  cBoardLock(const cBoardLock&) = delete;
  cBoardLock& operator=(const cBoardLock&) = delete;

 private:
  pthread_mutex_t* m_mutex;
};

// Initialises a process-shared robust mutex in shared memory.
bool InitSharedMutex(pthread_mutex_t* mutex);
// Locks such a mutex; one whose holder died is taken over.
void LockSharedMutex(pthread_mutex_t* mutex);

// Futex helpers on a shared word. A word that WakeAll raises outside the
// board's lock is read with LoadWord, also under the lock.
void WakeAll(uint32_t* word);
uint32_t LoadWord(uint32_t& word);
// Waits while *word equals `expected`, at most `timeoutMs` (negative: no limit).
void WaitWhileEqual(uint32_t* word, uint32_t expected, long timeoutMs);

}  // namespace kelsim
