#include "ipstack/stack/StackProcessLaunch.h"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <boost/process/exception.hpp>

#include "foundation/status/kelerrStatus.h"
#include "foundation/sysroot/kelSysroot.h"
#include "ipstack/api/kelsysqFolders.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/shared/ConfigReport.h"
#include "ipstack/shared/IpStackLocation.h"
#include "ipstack/shared/StartupStderr.h"
#include "ipstack/shared/StatusFileReader.h"
#include "ipstack/stack/ThrowStatus.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

constexpr char kLaunchFolder[] = "/kel-vorn/";
constexpr char kLaunchProgram[] = "kelvrnipstackp";
constexpr auto kReapPollPause = std::chrono::milliseconds(10);
constexpr auto kListenerPollPause = std::chrono::milliseconds(kOpenRetryPauseMs);
// The exit status of a program the loader could not start.
constexpr int kNotLoadedExitStatus = 127;

std::mutex g_spawnMutex;

// A fork waits for a spawn in progress; both processes then find the mutex
// free (the forking thread holds it in the child too).
void LockSpawnMutex() { g_spawnMutex.lock(); }
void UnlockSpawnMutex() { g_spawnMutex.unlock(); }
const bool g_spawnForkSafe = ::pthread_atfork(LockSpawnMutex, UnlockSpawnMutex, UnlockSpawnMutex) == 0;

// The child starts with no signal blocked and every signal at its default
// action, whatever the calling thread blocks or the host ignores: a stack
// process must stop on SIGTERM and SIGINT. False when the attributes could
// not be set.
bool SetCleanSignals(posix_spawnattr_t& attributes) {
    sigset_t none;
    sigset_t all;
    return ::sigemptyset(&none) == 0 && ::sigfillset(&all) == 0 &&
           ::posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
           ::posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
           ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
}

[[noreturn]] void ThrowProcessError(int number, const std::string& what) {
    throw boost::process::process_error(std::error_code(number, std::system_category()), what);
}

// waitpid without giving up on EINTR.
pid_t WaitPid(pid_t pid, int* status, int options) {
    pid_t result;
    do {
        result = ::waitpid(pid, status, options);
    } while (result == -1 && errno == EINTR);
    return result;
}

void KillAndReap(pid_t pid) {
    if (::kill(pid, SIGKILL) == -1 && errno != ESRCH) ThrowProcessError(errno, "kill(2) failed");
    int status = 0;
    WaitPid(pid, &status, 0);
}

enum class tPoll { running, ended, notChild };

// One look at the child; a stopped child still runs. The wait status of an
// ended child goes to `ending`.
tPoll Poll(pid_t pid, const char* failure, int* ending = nullptr) {
    int status = 0;
    const pid_t result = WaitPid(pid, &status, WNOHANG | WUNTRACED);
    if (result == 0) return tPoll::running;
    if (result == -1) {
        if (errno == ECHILD) return tPoll::notChild;
        ThrowProcessError(errno, failure);
    }
    if (WIFSTOPPED(status)) return tPoll::running;
    if (ending != nullptr) *ending = status;
    return tPoll::ended;
}

// The status of a child that ended before it listened: its status file's
// error when it wrote one, else -13028; the report says how it ended (when
// this process reaped it: `ending` is null when another waiter did) and
// gives `errorLine` when there is one.
[[noreturn]] void ThrowEndedBeforeListening(const std::string& ipcName, const int* ending,
                                            const std::string& errorLine) {
    kelerr::Status status;
    ReadStatusFile(ipcName, status);
    status.SetCodeWithLocation(kelvrnipstackErrIpcBroken, KELVRNIPSTACK_LOCATION(kelvrnipstackErrIpcBroken));
    const bool notLoaded = ending != nullptr && WIFEXITED(*ending) && WEXITSTATUS(*ending) == kNotLoadedExitStatus;
    AppendReportElaboration(status, notLoaded ? kElaborationStackProcessNotLoaded : kElaborationStackProcessEnded);
    if (ending != nullptr && WIFSIGNALED(*ending)) {
        AppendReportItems(status, {tReportItem::Int32(kUsageEndSignal, WTERMSIG(*ending))});
    } else if (ending != nullptr) {
        AppendReportItems(status, {tReportItem::Int32(kUsageExitStatus, WEXITSTATUS(*ending))});
    }
    if (!errorLine.empty()) AppendReportItems(status, {tReportItem::Text(kUsageErrorLine, errorLine)});
    throw kelerr::Exception(std::move(status));
}

}  // namespace

std::string StackProcessLaunchPath() {
    kelerr::Status status;
    std::string folder;
    kelsysq::GetMultiarchLibDir(folder, status);
    if (status.IsFatal()) throw kelerr::Exception(std::move(status));
    return folder + kLaunchFolder + kLaunchProgram;
}

std::vector<std::string> StackProcessEnvironment() {
    std::vector<std::string> environment;
    if (const char* tmpdir = std::getenv("TMPDIR")) environment.push_back(std::string("TMPDIR=") + tmpdir);
    if (kelsysroot::IsActive()) environment.push_back("KELVORN_SYSROOT=" + kelsysroot::Root());
#ifdef KELVRNIPSTACK_SPAWN_KEEPS_LIBRARY_PATH
    // Sanitizer builds find libraries loaded by name only through the
    // library path; the sanitizer options make the child report as its parent.
    for (const char* name : {"LD_LIBRARY_PATH", "ASAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
#endif
    return environment;
}

tStackProcessChild::~tStackProcessChild() {
    if (m_pid <= 0) return;
    try {
        KillAndReap(m_pid);
    } catch (const boost::process::process_error&) {
        // Nothing more can be done for it here.
    }
}

tStackProcessChild SpawnStackProcess(const std::string& launchPath, const std::string& stackName) {
    std::vector<std::string> arguments{launchPath, "--", "-n", stackName};
    std::vector<std::string> environment = StackProcessEnvironment();
    tStartupErrorPipe startupErrors = tStartupErrorPipe::Open();
    posix_spawn_file_actions_t actions;
    int error = ::posix_spawn_file_actions_init(&actions);
    bool actionsMade = error == 0;
    if (actionsMade && startupErrors.AddTo(actions)) {
        environment.push_back(std::string(kStartupStderrVariable) + "=" + std::to_string(kStartupStderrFd));
    } else {
        startupErrors.Close();  // the child inherits fd 2 as it is
        if (actionsMade) {  // a half-added pipe leaves no action behind
            ::posix_spawn_file_actions_destroy(&actions);
            error = ::posix_spawn_file_actions_init(&actions);
            actionsMade = error == 0;
        }
    }
    // The child holds the standard streams and the pipe handed to it, and
    // none of the caller's other descriptors, close-on-exec or not (a
    // library of the caller may have made one without the flag, or another
    // thread may be between making one and setting it).
    const int firstClosed = startupErrors.Active() ? kStartupStderrFd + 1 : STDERR_FILENO + 1;
    if (error == 0) error = ::posix_spawn_file_actions_addclosefrom_np(&actions, firstClosed);
    posix_spawnattr_t attributes;
    const bool attributesMade = error == 0 && ::posix_spawnattr_init(&attributes) == 0;
    if (error == 0 && !attributesMade) error = ENOMEM;
    if (attributesMade && !SetCleanSignals(attributes)) error = EINVAL;
    pid_t pid = -1;
    if (error == 0) {
        static_cast<void>(g_spawnForkSafe);
        std::lock_guard<std::mutex> lock(g_spawnMutex);
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);
        error = ::posix_spawn(&pid, launchPath.c_str(), &actions, &attributes, argv.data(), envp.data());
    }
    if (attributesMade) ::posix_spawnattr_destroy(&attributes);
    if (actionsMade) ::posix_spawn_file_actions_destroy(&actions);
    startupErrors.CloseChildEnds();
    // The path tried goes into the report: the launch path is fixed.
    if (error != 0) ThrowProcessError(error, "posix_spawn of " + launchPath + " failed");
    return tStackProcessChild(pid, std::move(startupErrors));
}

std::chrono::milliseconds AwaitStackProcessListener(tStackProcessChild& child, const std::string& ipcName,
                                                    std::chrono::milliseconds window) {
    const auto end = std::chrono::steady_clock::now() + window;
    tStartupErrorPipe& startupErrors = child.StartupErrors();
    for (;;) {
        int ending = 0;
        const tPoll state = Poll(child.Pid(), "waitpid(2) failed", &ending);
        // After the look at the child: all an ended child wrote is in the pipe.
        startupErrors.Read();
        // Not a child any more: a host that ignores SIGCHLD, or reaps its
        // children itself, has let it go, so it has ended all the same.
        if (state != tPoll::running) {
            const std::string errorLine = startupErrors.LastLine();
            child.Release();
            // Another process took the name while the child started.
            if (IsEndpointServed(ipcName))
                ThrowStatus(kelvrnipstackErrNameInUse, KELVRNIPSTACK_LOCATION(kelvrnipstackErrNameInUse));
            ThrowEndedBeforeListening(ipcName, state == tPoll::ended ? &ending : nullptr, errorLine);
        }
        if (IsEndpointServed(ipcName)) break;
        if (std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(kListenerPollPause);
    }
    startupErrors.Close();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

tReapOutcome ReapStackProcess(pid_t pid, std::chrono::milliseconds wait) {
    if (pid <= 0) return tReapOutcome::notChild;
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const tPoll state = Poll(pid, "waitpid(2) failed");
        if (state == tPoll::ended) return tReapOutcome::ended;
        if (state == tPoll::notChild) return tReapOutcome::notChild;
        if (std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(kReapPollPause);
    }
    const tPoll state = Poll(pid, "is_running error");
    if (state == tPoll::ended) return tReapOutcome::ended;
    if (state == tPoll::notChild) return tReapOutcome::notChild;
    KillAndReap(pid);
    return tReapOutcome::killed;
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
