#include "ProgramRun.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/TestSupport.h"
#include "support/Wait.h"

extern char** environ;

namespace processtest {

namespace {

std::vector<std::string> EnvironmentWithTmpdir(const std::string& tmpdir) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "TMPDIR=", 7) != 0) environment.emplace_back(*variable);
    }
    environment.push_back("TMPDIR=" + tmpdir);
    return environment;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// By read(2): a stream read of the /proc file of an ended process throws.
std::string ReadIfThere(const std::string& path) {
    std::string text;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
    ::close(descriptor);
    return text;
}

// The fields of a /proc stat file that tell what a process or thread does.
struct tStat {
    std::string name;
    char state = '?';
    int parent = 0;
    unsigned long majorFaults = 0;
    unsigned long userTicks = 0;
    unsigned long systemTicks = 0;
};

bool ReadStat(const std::string& path, tStat& stat) {
    const std::string text = ReadIfThere(path);
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    stat.name = text.substr(open + 1, close - open - 1);
    return std::sscanf(text.c_str() + close + 1, " %c %d %*d %*d %*d %*d %*u %*u %*u %lu %*u %lu %lu", &stat.state,
                       &stat.parent, &stat.majorFaults, &stat.userTicks, &stat.systemTicks) == 5;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The CPU time of each thread of the processes from `pid` down, and
// whether one of them is runnable.
struct tProgress {
    std::map<std::string, unsigned long long> cpu;
    bool runnable = false;
};

void AddProgress(pid_t pid, tProgress& progress) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/task/";
    for (const std::string& task : FilesIn(folder)) {
        tStat stat;
        if (!ReadStat(folder + task + "/stat", stat)) continue;
        progress.runnable = progress.runnable || stat.state == 'R';
        progress.cpu[task] = std::strtoull(ReadIfThere(folder + task + "/schedstat").c_str(), nullptr, 10);
    }
    for (pid_t child : ChildrenOf(pid)) AddProgress(child, progress);
}

void AppendActivity(pid_t pid, const std::string& indent, std::string& out) {
    const std::string folder = "/proc/" + std::to_string(pid);
    // Found first: a child that ends while the rest is read shows as gone.
    const std::set<pid_t> children = ChildrenOf(pid);
    tStat process;
    if (!ReadStat(folder + "/stat", process)) {
        out += indent + "pid " + std::to_string(pid) + ": gone\n";
        return;
    }
    const auto tick = static_cast<unsigned long>(::sysconf(_SC_CLK_TCK));
    const auto ms = [tick](unsigned long ticks) { return std::to_string(ticks * 1000 / tick); };
    out += indent + "pid " + std::to_string(pid) + " (" + process.name + ") " + process.state + ", cpu " +
           ms(process.userTicks) + " ms user + " + ms(process.systemTicks) + " ms system, " +
           std::to_string(process.majorFaults) + " major faults\n";
    for (const std::string& task : FilesIn(folder + "/task")) {
        const std::string taskFolder = folder + "/task/" + task;
        tStat thread;
        if (!ReadStat(taskFolder + "/stat", thread)) continue;
        out += indent + "  thread " + task + " (" + thread.name + ") " + thread.state + ", wchan " +
               ReadIfThere(taskFolder + "/wchan") + ", syscall " + FirstLine(ReadIfThere(taskFolder + "/syscall")) +
               "\n";
        std::istringstream stack(ReadIfThere(taskFolder + "/stack"));
        for (std::string frame; std::getline(stack, frame);) out += indent + "    " + frame + "\n";
    }
    for (pid_t child : children) AppendActivity(child, indent + "  ", out);
}

}  // namespace

tProgramRun::tProgramRun(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& tmpdir, const std::string& folder, const std::string& argv0)
    : m_outputPath(folder + "/stdout"), m_errorsPath(folder + "/stderr") {
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, m_outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::posix_spawn_file_actions_addopen(&actions, 2, m_errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv{argv0.empty() ? program : argv0};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = EnvironmentWithTmpdir(tmpdir);
    m_start = std::chrono::steady_clock::now();
    const int error =
        ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, Pointers(argv).data(), Pointers(environment).data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    m_input = input[1];
    if (error != 0) {
        ::close(m_input);
        throw std::runtime_error(std::string("cannot start ") + program + ": " + std::strerror(error));
    }
}

tProgramRun::~tProgramRun() {
    if (!Ended()) {
        ::kill(m_pid, SIGKILL);
        Wait(std::chrono::seconds(10));
    }
    if (m_input != -1) ::close(m_input);
}

void tProgramRun::Type(const std::string& text) {
    [[maybe_unused]] const ssize_t written = ::write(m_input, text.data(), text.size());
}

void tProgramRun::Signal(int signalNumber) { ::kill(m_pid, signalNumber); }

bool tProgramRun::Ended() {
    if (m_ended) return true;
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(m_pid, &status, WNOHANG);
    } while (result == -1 && errno == EINTR);
    if (result != m_pid) return false;
    m_ended = true;
    m_status = status;
    m_end = std::chrono::steady_clock::now();
    return true;
}

bool tProgramRun::Wait(std::chrono::milliseconds timeout) {
    return keltest::waitFor([this] { return Ended(); }, timeout);
}

bool tProgramRun::WaitForEnd() {
    return WaitWhileProgressing(m_pid, [this] { return Ended(); });
}

int tProgramRun::ExitCode() const { return m_ended && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1; }

int tProgramRun::EndSignal() const { return m_ended && WIFSIGNALED(m_status) ? WTERMSIG(m_status) : 0; }

std::chrono::milliseconds tProgramRun::RunTime() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_end - m_start);
}

std::string tProgramRun::Output() const { return ReadIfThere(m_outputPath); }

std::string tProgramRun::Errors() const { return ReadIfThere(m_errorsPath); }

std::string tProgramRun::Activity() const {
    const auto since = std::chrono::steady_clock::now() - m_start;
    return "run of pid " + std::to_string(m_pid) + " after " +
           std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(since).count()) + " ms:\n" +
           ProcessActivity(m_pid) + "standard error: " + Errors();
}

std::set<pid_t> ChildrenOf(pid_t parent) {
    std::set<pid_t> children;
    const std::string folder = "/proc/" + std::to_string(parent) + "/task/";
    for (const std::string& task : FilesIn(folder)) {
        std::istringstream list(ReadIfThere(folder + task + "/children"));
        for (pid_t child; list >> child;) children.insert(child);
    }
    return children;
}

bool WaitWhileProgressing(pid_t pid, const std::function<bool()>& condition) {
    const auto start = std::chrono::steady_clock::now();
    auto moved = start;
    tProgress last;
    while (!condition()) {
        const auto now = std::chrono::steady_clock::now();
        if (now - start >= kRunCap || now - moved >= kStallWindow) return false;
        tProgress current;
        AddProgress(pid, current);
        if (current.runnable || current.cpu != last.cpu) moved = now;
        last = std::move(current);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string ProcessActivity(pid_t pid) {
    std::string out;
    AppendActivity(pid, "", out);
    return out;
}

std::set<std::string> ServedNames() {
    std::set<std::string> names;
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);  // header
    while (std::getline(table, line)) {
        const size_t at = line.find(" @");
        if (at == std::string::npos) continue;
        std::string name = line.substr(at + 2);
        while (!name.empty() && name.back() == '@') name.pop_back();
        names.insert(name);
    }
    return names;
}

bool WaitServed(const std::string& name, bool served) {
    return keltest::waitFor([&] { return (ServedNames().count(name) != 0) == served; });
}

std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> files;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") files.insert(name);
        }
        ::closedir(dir);
    }
    return files;
}

std::vector<std::string> ProcStrings(pid_t pid, const char* file) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file, std::ios::binary);
    std::vector<std::string> strings;
    std::string item;
    while (std::getline(in, item, '\0')) strings.push_back(item);
    return strings;
}

}  // namespace processtest
