#include "ipstack/stack/StackProcessLaunch.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <boost/process/exception.hpp>

#include "foundation/status/kelerrStatus.h"
#include "foundation/sysroot/kelSysroot.h"
#include "ipstack/api/kelsysqFolders.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

constexpr char kLaunchFolder[] = "/kel-vorn/";
constexpr char kLaunchProgram[] = "kelvrnipstackp";
constexpr auto kReapPollPause = std::chrono::milliseconds(10);

std::mutex g_spawnMutex;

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

// One look at the child; a stopped child still runs.
tPoll Poll(pid_t pid, const char* failure) {
    int status = 0;
    const pid_t result = WaitPid(pid, &status, WNOHANG | WUNTRACED);
    if (result == 0) return tPoll::running;
    if (result == -1) {
        if (errno == ECHILD) return tPoll::notChild;
        ThrowProcessError(errno, failure);
    }
    return WIFSTOPPED(status) ? tPoll::running : tPoll::ended;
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
    pid_t pid = -1;
    int error = 0;
    {
        std::lock_guard<std::mutex> lock(g_spawnMutex);
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);
        error = ::posix_spawn(&pid, launchPath.c_str(), nullptr, nullptr, argv.data(), envp.data());
    }
    // The path tried goes into the report: the launch path is fixed.
    if (error != 0) ThrowProcessError(error, "posix_spawn of " + launchPath + " failed");
    return tStackProcessChild(pid);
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
