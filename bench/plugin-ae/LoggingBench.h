#pragma once
// Shared parts of the capture-logging benchmarks: the simulated system the
// program runs in (its own simulated root and, as root, its own network
// namespace), a logging receive session on ENET1 found by its thread, CPU
// time of threads and processes, and frames of one run counted in a
// capture file by their sequence numbers.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kelvorn.h"

namespace aebench {

inline constexpr const char kBoard[] = "bench-ae";
inline constexpr uint16_t kEtherType = 0x88B5;  // local experimental

// Where the program runs: the simulated root and whether it has its own
// network namespace (root only), with the reason when not.
struct tEnvironment {
    std::string root;
    bool netns = false;
    std::string netnsReason;
};
const tEnvironment& Environment();

// Cores of the measured side, the sender and the TAP relay; -1 when the
// program may not use that core (then nothing is pinned to it).
int AllowedCpu(int wanted);
int MeasuredCpu();
int SenderCpu();
int RelayCpu();
// Pins a thread or process (0: the calling thread) to `cpu` (ignored for -1).
void Pin(pid_t tid, int cpu);
// Pins every thread of a process.
void PinProcess(pid_t pid, int cpu);

// CPU time in nanoseconds of one thread of a process, and of every thread
// of a process; 0 once it is gone.
uint64_t ThreadCpuNs(pid_t pid, pid_t tid);
uint64_t ProcessCpuNs(pid_t pid);
uint64_t CallingThreadCpuNs();
// Context switches of one thread (voluntary and forced).
uint64_t ThreadSwitches(pid_t pid, pid_t tid);
std::vector<pid_t> Threads(pid_t pid);
uint64_t MonotonicNs();

// A frame of `length` bytes (without FCS): broadcast, EtherType kEtherType,
// then "KELB", the run number and the sequence number.
std::vector<uint8_t> SequencedFrame(uint32_t length, uint32_t run);
void SetSequence(std::vector<uint8_t>& frame, uint32_t sequence);

// Frames of run `run` with sequence numbers below `sent` in a pcap or
// pcapng file: how many distinct ones, and how many came twice.
struct tFileCount {
    uint64_t distinct = 0;
    uint64_t duplicates = 0;
    std::string error;
};
tFileCount CountFrames(const std::string& path, uint32_t run, uint64_t sent);

// A receive stream session on ENET1 logging into a pcapng file.
class cLoggingSession {
public:
    cLoggingSession() = default;
    ~cLoggingSession();
    cLoggingSession(const cLoggingSession&) = delete;
    cLoggingSession& operator=(const cLoggingSession&) = delete;

    // Creates and starts it, with a queue of `queueBytes` (0: the default);
    // the logging thread is then known. Empty on success, else why not.
    std::string Start(const std::string& path, uint32_t queueBytes = 0);
    // The queue's counters: queued, dropped (queue full), filtered, handed out.
    bool QueueCounters(uint64_t counters[4]) const;
    // Waits until every queued frame was handed to the logging thread and at
    // least `expected` frames came (dropped ones count); false after `ms`.
    bool WaitUntilLogged(uint64_t expected, int ms) const;
    pid_t LoggingThread() const { return m_thread; }
    // Stops the session; the caller's CPU time during the stop (the final
    // flush) is returned in `stopCpuNs`. Empty on success.
    std::string Stop(uint64_t& stopCpuNs);

private:
    tSessionRef m_session = 0;
    pid_t m_thread = 0;
    bool m_running = false;
};

// Waits until the file `path` contains `text`; false after `ms`.
bool WaitForText(const std::string& path, const std::string& text, int ms);
// Ends a started program with SIGINT and waits for it; its CPU time (user
// and system, from its resource usage) in nanoseconds, or -1 on failure.
int64_t InterruptAndReap(pid_t pid, int ms);
// Waits until a process used less than `cpuNs` over `quietMs`; false after `ms`.
bool WaitUntilQuiet(pid_t pid, uint64_t cpuNs, int quietMs, int ms);

}  // namespace aebench
