#pragma once
// Launch and reaping of stack processes: the program's path, the one
// process-wide spawn, the child handle that kills and reaps a child whose
// start failed, and the bounded wait for a released process.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace nKELVRNIPSTACK_LIB_23_8 {

// "multiarchlibdir" + "/kel-vorn/kelvrnipstackp"; a failed folder lookup
// throws kelerr::Exception with the lookup's status.
std::string StackProcessLaunchPath();

// What the stack process inherits: TMPDIR (even empty) and the simulated
// root when this process has them, nothing else (the sanitizer build also
// passes LD_LIBRARY_PATH). "NAME=value" texts.
std::vector<std::string> StackProcessEnvironment();

// A spawned stack process. While valid, destruction kills it (SIGKILL) and
// reaps it; Release() leaves it running.
class tStackProcessChild {
public:
    explicit tStackProcessChild(pid_t pid) : m_pid(pid) {}
    ~tStackProcessChild();
    tStackProcessChild(tStackProcessChild&& other) noexcept : m_pid(other.m_pid) { other.m_pid = -1; }
    tStackProcessChild& operator=(tStackProcessChild&&) = delete;
    tStackProcessChild(const tStackProcessChild&) = delete;
    tStackProcessChild& operator=(const tStackProcessChild&) = delete;

    pid_t Pid() const { return m_pid; }
    void Release() { m_pid = -1; }

private:
    pid_t m_pid;
};

// Spawns `launchPath` with "--", "-n", `stackName` and StackProcessEnvironment()
// under the process-wide spawn mutex. A spawn error throws
// boost::process::process_error with its error number.
tStackProcessChild SpawnStackProcess(const std::string& launchPath, const std::string& stackName);

// Waits up to `window` until something listens on the abstract socket of
// `ipcName`, looking every millisecond, and returns the time left of the
// window. A child that ends first is reaped, `child` lets go of it, and
// kelerr::Exception leaves at once: the error of the status file the child
// wrote, else -13028, with the child's exit status or signal in the report.
std::chrono::milliseconds AwaitStackProcessListener(tStackProcessChild& child, const std::string& ipcName,
                                                    std::chrono::milliseconds window);

enum class tReapOutcome {
    ended,     // it ended within the wait and was reaped
    killed,    // it still ran after the wait: killed and reaped
    notChild,  // not a child of this process: left alone
};

// Waits up to `wait` for `pid` to end, polling waitpid every 10 ms; kills it
// when it still runs then. Failing system calls throw
// boost::process::process_error. A pid of 0 or below is never waited for.
tReapOutcome ReapStackProcess(pid_t pid, std::chrono::milliseconds wait = std::chrono::seconds(10));

}  // namespace nKELVRNIPSTACK_LIB_23_8
