#pragma once
// Counts for the per-call and per-MiB figures of the stack process
// benchmark: system calls entered and context switches of every thread of
// some processes (perf events, one per thread alive when counting starts),
// CPU time of a process (/proc) and of the calling thread.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace kelbench {

class tThreadCounters {
public:
    // Opens disabled counters on every thread of `processes`.
    explicit tThreadCounters(const std::vector<pid_t>& processes);
    ~tThreadCounters();
    tThreadCounters(const tThreadCounters&) = delete;
    tThreadCounters& operator=(const tThreadCounters&) = delete;

    // False when the system has no perf events or no system-call trace point.
    bool Valid() const { return m_valid; }
    // Whether no thread of the processes started since the counters opened.
    bool NoThreadStarted() const;
    void Start();
    void Stop();
    uint64_t Syscalls() const { return Sum(m_syscalls); }
    uint64_t Switches() const { return Sum(m_switches); }
    // Those of the process at `index` in the list given.
    uint64_t SyscallsOf(size_t index) const { return Sum(m_syscalls, index); }
    uint64_t SwitchesOf(size_t index) const { return Sum(m_switches, index); }

private:
    struct tEvent {
        int fd;
        size_t process;  // index in the list given
    };
    static uint64_t Sum(const std::vector<tEvent>& events, size_t process = SIZE_MAX);
    bool m_valid = true;
    std::vector<pid_t> m_processes;
    std::set<pid_t> m_threads;  // counted
    std::vector<tEvent> m_syscalls;
    std::vector<tEvent> m_switches;
};

// User and system CPU time of process `pid` in seconds (-1 when unreadable).
double ProcessCpuSeconds(pid_t pid);
// CPU time of the calling thread in seconds.
double ThreadCpuSeconds();
// The process named `command` (as /proc/PID/comm) in the caller's network
// namespace; -1 when there is none.
pid_t FindProcessInOwnNamespace(const char* command);

}  // namespace kelbench
