#pragma once
// Which process holds what on a simulated board (or a client record of a
// stack process): a process is known by its id and its start time, so that
// a reused id is not taken for the holder.
#include <cstdint>

namespace kelsim {

// Start time of process `pid` in clock ticks since boot (field 22 of its
// stat file); 0 when there is no such process or it has ended and waits
// to be reaped (a zombie holds nothing any more).
uint64_t ProcessStart(uint32_t pid);

// True when process `pid` exists and has not ended.
inline bool ProcessRunning(uint32_t pid) { return pid != 0 && ProcessStart(pid) != 0; }

// Recorded as the start of a holder that ran but whose start time could not
// be read (no free descriptor, no /proc): it is known by its id alone.
inline constexpr uint64_t kStartUnread = UINT64_MAX;

// The start to record for holder `pid`: its start time, 0 when no process
// has the id, or kStartUnread.
uint64_t HolderStart(uint32_t pid);

// True when the process `pid` that started at `start` has ended (a start of
// 0: no process had the id when it was recorded).
inline bool ProcessGone(uint32_t pid, uint64_t start) {
  if (pid == 0) return false;
  if (start == kStartUnread) return !ProcessRunning(pid);
  return start == 0 || ProcessStart(pid) != start;
}

}  // namespace kelsim
