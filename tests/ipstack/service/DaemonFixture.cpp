#include "DaemonFixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <thrift/TOutput.h>

#include "ipstack/ipc/tIpcClientIpStackMgr.h"
#include "ipstack/shared/IpStackConstants.h"
#include "ipstack/shared/utilities.h"
#include "support/NetNamespace.h"

namespace daemontest {

const char kDaemonProgram[] = KEL_BINARY_DIR "/bin/kelvrnipstackd";

namespace {

// Made before the program starts a thread.
struct tProgramRoot {
    keltest::TempDir folder;
    tProgramRoot() {
        const std::string multiarch = folder.file("multiarch");
        keltest::writeFile(folder.file("kelrelocations.conf"), "multiarchlibdir=" + multiarch + "\n");
        ::mkdir(multiarch.c_str(), 0755);
        ::mkdir((multiarch + "/kel-vorn").c_str(), 0755);
        if (::symlink(KEL_BINARY_DIR "/bin/kelsim-stackp", (multiarch + "/kel-vorn/kelvrnipstackp").c_str()) != 0)
            throw std::runtime_error("cannot install the stack program");
        ::mkdir(folder.file("tmp").c_str(), 0755);
        ::setenv("KELVORN_SYSROOT", folder.path().c_str(), 1);
        ::setenv("TMPDIR", folder.file("tmp").c_str(), 1);
    }
};

tProgramRoot& ProgramRoot() {
    static tProgramRoot root;
    return root;
}

[[maybe_unused]] const bool kRootReady = !ProgramRoot().folder.path().empty();
[[maybe_unused]] const bool kInNamespace = keltest::EnterNetworkNamespace().entered;
// The probes' refused connections are expected: Thrift keeps quiet about them.
[[maybe_unused]] const bool kQuietThrift = [] {
    apache::thrift::GlobalOutput.setOutputFunction([](const char*) {});
    return true;
}();

std::string SettingsPath(const std::string& stackName) {
    std::string name = stackName;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string path = nKELVRNIPSTACK_LIB_23_8::GetStatusFilePath(nKELVRNIPSTACK_LIB_23_8::kIpcNamePrefix + name);
    path.resize(path.size() - std::string(".json").size());
    return path + ".kelsim.json";
}

std::vector<std::string> CommandLine(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> strings;
    std::string item;
    while (std::getline(in, item, '\0')) strings.push_back(item);
    return strings;
}

}  // namespace

const std::string& Root() { return ProgramRoot().folder.path(); }

void WriteStackSettings(const std::string& stackName, const std::string& json) {
    keltest::writeFile(SettingsPath(stackName), json);
}

void RemoveStackSettings(const std::string& stackName) { ::unlink(SettingsPath(stackName).c_str()); }

std::vector<pid_t> ProcessesWithCommandLine(const std::vector<std::string>& argv) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return found;
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid > 0 && CommandLine(pid) == argv) found.push_back(pid);
    }
    ::closedir(proc);
    return found;
}

std::vector<pid_t> StackProcesses(const std::string& stackName) {
    // Started under the lower-cased name.
    std::string lowerCased = stackName;
    for (char& c : lowerCased) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return found;
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        const std::vector<std::string> argv = CommandLine(pid);
        if (argv.size() == 4 && argv[0].ends_with("/kel-vorn/kelvrnipstackp") && argv[1] == "--" && argv[2] == "-n" &&
            argv[3] == lowerCased) {
            found.push_back(pid);
        }
    }
    ::closedir(proc);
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
    return m_pid > 0 && WaitFor(DaemonAnswers);
}

int tDaemonProcess::Wait(int timeoutMs) {
    if (m_pid <= 0) return -1;
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeoutMs);
    if (!ended) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        status = -1;
    }
    m_pid = -1;
    return status;
}

int tDaemonProcess::Signal(int signalNumber, int timeoutMs) {
    if (m_pid <= 0) return -1;
    ::kill(m_pid, signalNumber);
    return Wait(timeoutMs);
}

std::string tDaemonProcess::Output() const { return keltest::readFile(m_dir.file("stdout")); }
std::string tDaemonProcess::Errors() const { return keltest::readFile(m_dir.file("stderr")); }

}  // namespace daemontest
