#pragma once
// A process known by its id and its start time, so that a reused id is not
// taken for the process that held it before (holders on the simulated
// boards, client records of the stack process, holders of the daemon's
// instance identifiers).
#include <cstdint>

namespace kelhost {

// A start time that could not be read (no free descriptor, no /proc) of a
// process that exists: such a process is known by its id alone.
inline constexpr uint64_t kStartUnread = UINT64_MAX;

// Start time of process `pid` in clock ticks since boot (field 22 of its
// stat file); 0 when there is no such process or it has ended and waits
// to be reaped (a zombie holds nothing any more); kStartUnread when the
// process exists but its stat file cannot be read.
uint64_t ProcessStart(uint32_t pid);

// True when process `pid` exists and has not ended (or may not have).
inline bool ProcessRunning(uint32_t pid) { return pid != 0 && ProcessStart(pid) != 0; }

// The start to record for holder `pid`: its start time, 0 when no process
// has the id, or kStartUnread.
uint64_t HolderStart(uint32_t pid);

// True when the process `pid` recorded as started at `start` has ended (a
// start of 0: no process had the id when it was recorded), given `now`,
// what ProcessStart(pid) reads now. A start that cannot be read now is no
// sign of an end: the holder is then known by its id alone.
bool HolderEnded(uint32_t pid, uint64_t start, uint64_t now);

inline bool ProcessGone(uint32_t pid, uint64_t start) {
    return pid != 0 && HolderEnded(pid, start, ProcessStart(pid));
}

}  // namespace kelhost
