#pragma once
// Creating and mapping the node file of a simulated automotive-Ethernet
// board, its lock, and the frame rings in its arena.
#include <memory>
#include <string>

#include "simulation/kerneldriver/ae/AeNodeLayout.h"

namespace kelsim::ae {

// One process's MAP_SHARED mapping of a whole node file.
class cAeNode {
 public:
  // Null with errno set when the file is missing or not an ae node.
  static std::shared_ptr<cAeNode> Open(const std::string& path);
  // True when the file at `path` starts like an ae node.
  static bool IsAeNode(const std::string& path);
  ~cAeNode();
  cAeNode(const cAeNode&) = delete;
  cAeNode& operator=(const cAeNode&) = delete;

  const std::string& Path() const { return m_path; }
  tAeHeader* Header() const { return m_header; }
  tAeState* State() const { return m_state; }
  uint8_t* Arena() const { return m_base + m_header->arenaOffset; }
  // True while the node file still has a name (not removed).
  bool Linked() const;

 private:
  cAeNode() = default;
  std::string m_path;
  int m_fd = -1;
  uint8_t* m_base = nullptr;
  uint64_t m_size = 0;
  tAeHeader* m_header = nullptr;
  tAeState* m_state = nullptr;
};

// Writes a new node for `identity` at `path` (through a temporary name, so it
// never appears half written). Empty on success, else the error.
std::string CreateAeNode(const std::string& path, const tAeIdentity& identity, const std::string& busTablePath);

// Holds the board's robust mutex for its scope.
class cAeLock {
 public:
  explicit cAeLock(tAeState* state);
  ~cAeLock();
  cAeLock(const cAeLock&) = delete;
  cAeLock& operator=(const cAeLock&) = delete;

 private:
  pthread_mutex_t* m_mutex;
};

// Frame rings (lock held). Push copies the frame in; false when full.
bool RingPush(uint8_t* arena, tAeRing& ring, const tAeQueuedFrame& header, const uint8_t* payload);
// The oldest frame (null when empty); its payload follows the record.
const tAeQueuedFrame* RingFront(uint8_t* arena, tAeRing& ring);
void RingPop(uint8_t* arena, tAeRing& ring);
void RingReset(tAeRing& ring);
// Bytes held (skipped ones included) and frames queued.
uint32_t RingUsed(const tAeRing& ring);
uint32_t RingFrames(const uint8_t* arena, const tAeRing& ring);

// Bumps the board's wait word and wakes its waiters, if any.
void WakeWaiters(tAeState& state);
// Waits (lock not held) while the wait word still reads `sequence`, at most
// `timeoutMs`; the caller counted itself in `waiters` under the lock and
// counts itself out here.
void WaitForWake(tAeState& state, uint32_t sequence, long timeoutMs);

// Clock readings in nanoseconds.
uint64_t MonotonicNs();
uint64_t RealtimeNs();
// CLOCK_REALTIME minus CLOCK_MONOTONIC, the two read close together.
int64_t SampleRealtimeOffsetNs();

}  // namespace kelsim::ae
