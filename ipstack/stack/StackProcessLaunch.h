#pragma once
// Launch and reaping of stack processes: the program's path, the one
// process-wide spawn, the child handle that kills and reaps a child whose
// start failed, and the bounded wait for a released process.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "ipstack/stack/StartupErrorPipe.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

// "multiarchlibdir" + "/kel-vorn/kelvrnipstackp"; a failed folder lookup
// throws kelerr::Exception with the lookup's status.
std::string StackProcessLaunchPath();

// What the stack process inherits: TMPDIR (even empty) and the simulated
// root when this process has them, nothing else (the sanitizer build also
// passes LD_LIBRARY_PATH; SpawnStackProcess adds the start-up pipe's
// variable). "NAME=value" texts.
std::vector<std::string> StackProcessEnvironment();

// A spawned stack process and the pipe of its standard error while it
// starts. While valid, destruction kills it (SIGKILL) and reaps it;
// Release() leaves it running. Either closes the pipe.
class tStackProcessChild {
public:
    explicit tStackProcessChild(pid_t pid, tStartupErrorPipe startupErrors = {})
        : m_pid(pid), m_startupErrors(std::move(startupErrors)) {}
    ~tStackProcessChild();
    tStackProcessChild(tStackProcessChild&& other) noexcept
        : m_pid(other.m_pid), m_startupErrors(std::move(other.m_startupErrors)) {
        other.m_pid = -1;
    }
    tStackProcessChild& operator=(tStackProcessChild&&) = delete;
    tStackProcessChild(const tStackProcessChild&) = delete;
    tStackProcessChild& operator=(const tStackProcessChild&) = delete;

    pid_t Pid() const { return m_pid; }
    tStartupErrorPipe& StartupErrors() { return m_startupErrors; }
    void Release() {
        m_pid = -1;
        m_startupErrors.Close();
    }

private:
    pid_t m_pid;
    tStartupErrorPipe m_startupErrors;
};

// Spawns `launchPath` with "--", "-n", `stackName` and StackProcessEnvironment()
// under the process-wide spawn mutex. When this process has a standard
// error, the child's fd 2 is a tStartupErrorPipe until it restores its own
// (kStartupStderrVariable added to its environment). The child blocks no
// signal and has every signal at its default action, whatever the caller's
// thread blocks or the host ignores. A spawn error throws
// boost::process::process_error with its error number.
tStackProcessChild SpawnStackProcess(const std::string& launchPath, const std::string& stackName);

// Waits up to `window` until something listens on the abstract socket of
// `ipcName`, looking every millisecond, and returns the time left of the
// window; the child's start-up pipe is read meanwhile and closed then. A
// child that ends first is reaped, `child` lets go of it, and
// kelerr::Exception leaves at once: the error of the status file the child
// wrote, else -13028, with the child's exit status or signal and the last
// line it printed to the pipe in the report; -13020 when another process
// serves the name by then. A child reaped by another
// waiter (SIGCHLD ignored, a host's own waitpid) is reported at once too,
// without its exit status.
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
