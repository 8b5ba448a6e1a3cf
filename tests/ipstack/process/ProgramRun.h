#pragma once
// A stack-process program run by a test: standard input through a pipe,
// standard output and error into files, its own TMPDIR; and what the
// network namespace serves.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace processtest {

// How long a run that waits on nothing that moves may sit still before a
// wait on it fails: no thread of it ran or was runnable.
inline constexpr std::chrono::seconds kStallWindow{30};
// How long a wait on a run may take however busy it is.
inline constexpr std::chrono::seconds kRunCap{300};

// Waits until `condition` holds while the processes from `pid` down make
// progress: false once none of them ran or was runnable for kStallWindow,
// or after kRunCap. A loaded machine only makes it wait longer.
bool WaitWhileProgressing(pid_t pid, const std::function<bool()>& condition);

class tProgramRun {
public:
    // Starts `program` with `arguments` (after argv[0], which is `argv0`
    // or else the program path) in the current environment with TMPDIR set
    // to `tmpdir`; output files go to `folder`.
    tProgramRun(const std::string& program, const std::vector<std::string>& arguments, const std::string& tmpdir,
                const std::string& folder, const std::string& argv0 = "");
    // Kills and reaps it when it still runs.
    ~tProgramRun();
    tProgramRun(const tProgramRun&) = delete;
    tProgramRun& operator=(const tProgramRun&) = delete;

    pid_t Pid() const { return m_pid; }
    void Type(const std::string& text);
    void Signal(int signalNumber);
    // Waits up to `timeout` for its end; false when it still runs.
    bool Wait(std::chrono::milliseconds timeout);
    // Waits for its end while it makes progress (WaitWhileProgressing).
    bool WaitForEnd();
    bool Ended();
    // Exit code, or -1 when it ended by a signal (or has not ended).
    int ExitCode() const;
    // The signal that ended it, or 0.
    int EndSignal() const;
    // Time from the start to the end seen by Wait or Ended.
    std::chrono::milliseconds RunTime() const;
    std::string Output() const;
    std::string Errors() const;
    // For a failed wait: the time since the start and what the run and each
    // process below it is doing (ProcessActivity).
    std::string Activity() const;

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_status = 0;
    bool m_ended = false;
    std::string m_outputPath;
    std::string m_errorsPath;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_end;
};

// The abstract socket names served in this network namespace, without the
// leading NUL and the NUL padding.
std::set<std::string> ServedNames();

// Waits until `name` is served (or no longer served).
bool WaitServed(const std::string& name, bool served = true);

// The processes whose parent is `parent`.
std::set<pid_t> ChildrenOf(pid_t parent);

// What `pid` and the processes below it do: per process its state, CPU
// time and major page faults, per thread its state and kernel wait, and
// the kernel stack where it can be read. Tells a run that waits on
// something from one that gets no CPU.
std::string ProcessActivity(pid_t pid);

// The files of a folder (names only).
std::set<std::string> FilesIn(const std::string& folder);

// The NUL-separated /proc file of `pid` as texts.
std::vector<std::string> ProcStrings(pid_t pid, const char* file);

}  // namespace processtest
