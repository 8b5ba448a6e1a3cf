/*
 * Runs the daemon as a forked child and finds the stack processes belonging to the tests by
 * scanning /proc. Starting a daemon forks and execs it with its output sent to files, then polls
 * its endpoint until a client can connect; waiting or signalling collects the exit status and
 * forgets the pid. Process searches keep to the caller's network namespace and compare whole
 * command lines. Stack names are lower-cased both for the settings files and for the search, so
 * callers may use any case.
 */
#include "DaemonFixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <thrift/TOutput.h>

#include "ipstack/ipc/tIpcClientIpStackMgr.h"
#include "ipstack/shared/IpStackConstants.h"
#include "ipstack/stack/product/ProductStackFixture.h"
#include "support/NetNamespace.h"

namespace daemontest {

const char kDaemonProgram[] = KEL_BINARY_DIR "/bin/kelvrnipstackd";

namespace {

// The probes' refused connections are expected: Thrift keeps quiet about them.
[[maybe_unused]] const bool kQuietThrift = [] {
    apache::thrift::GlobalOutput.setOutputFunction([](const char*) {});
    return true;
}();

std::vector<std::string> CommandLine(pid_t pid) {
    // The kernel ends each argument with a NUL, so "a\0-n\0" splits into {"a", "-n"}. A process
    // that has already gone yields an empty vector.
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> strings;
    std::string item;
    while (std::getline(in, item, '\0')) strings.push_back(item);
    return strings;
}

}  // namespace

std::string LowerCased(std::string name) {
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

void WriteStackSettings(const std::string& stackName, const nlohmann::json& settings) {
    producttest::WriteFakeSettings(nKELVRNIPSTACK_LIB_23_8::kIpcNamePrefix + LowerCased(stackName), settings);
}

void RemoveStackSettings(const std::string& stackName) {
    producttest::WriteFakeSettings(nKELVRNIPSTACK_LIB_23_8::kIpcNamePrefix + LowerCased(stackName));
}

namespace {

// The processes in this program's network namespace: other test programs
// run daemons and stacks of the same names at the same time.
std::vector<pid_t> ProcessesOfThisNamespace() {
    std::vector<pid_t> found;
    std::error_code error;
    const auto own = std::filesystem::read_symlink("/proc/self/ns/net", error);
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return found;
    while (const dirent* entry = ::readdir(proc)) {
        // Entries such as "self" or "." convert to 0 and are skipped.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        // A process may exit during the scan; the error code overload turns that into a skip
        // instead of an exception, and each successful call clears the error.
        const auto theirs = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/net", error);
        if (!error && theirs == own) found.push_back(pid);
    }
    ::closedir(proc);
    return found;
}

}  // namespace

std::vector<pid_t> ProcessesWithCommandLine(const std::vector<std::string>& argv) {
    std::vector<pid_t> found;
    for (const pid_t pid : ProcessesOfThisNamespace())
        if (CommandLine(pid) == argv) found.push_back(pid);
    return found;
}

std::vector<pid_t> StackProcesses(const std::string& stackName) {
    // Started under the lower-cased name.
    const std::string lowerCased = LowerCased(stackName);
    std::vector<pid_t> found;
    for (const pid_t pid : ProcessesOfThisNamespace()) {
        const std::vector<std::string> argv = CommandLine(pid);
        // The size test comes first, since it guards the indexing that follows.
        if (argv.size() == 4 && argv[0].ends_with("/kel-vorn/kelvrnipstackp") && argv[1] == "--" && argv[2] == "-n" &&
            argv[3] == lowerCased) {
            found.push_back(pid);
        }
    }
    return found;
}

bool DaemonAnswers() {
    try {
        nKELVRNIPSTACK_LIB_23_8::tIpcClientIpStackMgr probe;
        return probe.IsOpen();
    } catch (const std::exception&) {
        return false;
    }
}

pid_t ReapedChild() {
    const pid_t child = ::fork();
    // _exit keeps the child from running the test program's exit handlers or flushing its copied
    // stdio buffers.
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

void tServingDaemonTest::SetUp() {
    KEL_REQUIRE_NETNS();
    ASSERT_TRUE(daemon.StartServing());
    client = std::make_unique<nKELVRNIPSTACK_LIB_23_8::tIpcClientIpStackMgr>();
}

void tServingDaemonTest::TearDown() {
    client.reset();
    if (daemon.Pid() > 0) daemon.Signal(SIGTERM);
}

tDaemonProcess::~tDaemonProcess() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

void tDaemonProcess::Start(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{kDaemonProgram};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    // execv needs the null terminator. The pointers refer to strings in `all`, which must not
    // change from here on.
    argv.push_back(nullptr);
    const std::string out = m_dir.file("stdout"), err = m_dir.file("stderr");
    m_pid = ::fork();
    if (m_pid == 0) {
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
}

bool tDaemonProcess::StartServing(const std::vector<std::string>& arguments) {
    Start(arguments);
    // On a timeout the child stays in m_pid, so Wait or the destructor still has to collect it.
    return m_pid > 0 && WaitFor(DaemonAnswers);
}

int tDaemonProcess::Wait(int timeoutMs) {
    if (m_pid <= 0) return -1;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs. The status is the raw one: exit code 1
    // reads as 256, death by SIGTERM as 15.
    const bool ended = WaitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeoutMs);
    if (!ended) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        status = -1;
    }
    // Once reaped, the pid may be reused, so the destructor must not signal it.
    m_pid = -1;
    return status;
}

int tDaemonProcess::Signal(int signalNumber, int timeoutMs) {
    // Without this guard, kill with pid -1 would signal every process the test may signal.
    if (m_pid <= 0) return -1;
    ::kill(m_pid, signalNumber);
    return Wait(timeoutMs);
}

std::string tDaemonProcess::Output() const { return keltest::readFile(m_dir.file("stdout")); }
std::string tDaemonProcess::Errors() const { return keltest::readFile(m_dir.file("stderr")); }

}  // namespace daemontest
