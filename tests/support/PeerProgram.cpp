/*
 * Runs a program as a child under another user id, talks to it over two pipes, and reads facts
 * about processes from /proc. The constructor forks and leaves the parent's pipe ends in m_output
 * and m_input; ReadLines turns what arrives into m_lines, which LastCount searches for the two
 * public count methods. Release closes the input end, then WaitForEnd reaps the child once and
 * keeps the result, so the destructor can call Release again. The free functions take a pid and
 * share no state with the class.
 */
#include "support/PeerProgram.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/IdleProcesses.h"
#include "support/Wait.h"

namespace keltest {

namespace {

// A guard for a test that hangs with the program's input open: a test
// program's time limit, which a slow run of the test stays within.
constexpr unsigned kChildLifeSeconds = 600;

}  // namespace

tPeerProgram::tPeerProgram(const std::vector<std::string>& argv, uid_t uid, gid_t gid, pid_t under) {
    std::vector<char*> arguments;
    for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    // Opened before the user changes: the build tree may sit in a folder
    // only its owner can enter, and the program itself needs no path.
    const int program = ::open(arguments[0], O_RDONLY | O_CLOEXEC);
    // An early return leaves m_child at -1, so Pid() is -1 while StartError() stays 0; the errno
    // is kept for a failed fork.
    if (program < 0) return;
    int output[2];
    int input[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(program);
        return;
    }
    // Close-on-exec keeps these ends out of programs started by other forks; a stray copy of the
    // input's write end would hold back the end of file that Release relies on.
    if (::pipe2(input, O_CLOEXEC) != 0) {
        ::close(program);
        ::close(output[0]);
        ::close(output[1]);
        return;
    }
    m_child = under > 0 ? ForkUnder(under) : ::fork();
    if (m_child < 0) m_startError = errno;
    if (m_child == 0) {
        ::alarm(kChildLifeSeconds);
        // Groups go first and the user last, since after setuid to an ordinary user the process
        // may no longer change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(100);
        if (::dup2(input[0], STDIN_FILENO) < 0 || ::dup2(output[1], STDOUT_FILENO) < 0) ::_exit(101);
        ::fexecve(program, arguments.data(), environ);
        ::_exit(102);
    }
    ::close(program);
    ::close(output[1]);
    ::close(input[0]);
    m_output = output[0];
    m_input = input[1];
}

tPeerProgram::~tPeerProgram() {
    Release();
    // The output end stays open until the child is reaped; closed earlier, a last write of the
    // child would raise SIGPIPE.
    if (m_output >= 0) ::close(m_output);
}

void tPeerProgram::ReadLines(int timeoutMs) {
    if (m_output < 0) return;
    pollfd polled{m_output, POLLIN, 0};
    while (::poll(&polled, 1, timeoutMs) > 0) {
        char bytes[256];
        const ssize_t n = ::read(m_output, bytes, sizeof bytes);
        if (n <= 0) return;
        m_pending.append(bytes, static_cast<size_t>(n));
        // A read may end inside a line: "ready 1\nrea" yields one line and leaves "rea" pending
        // for the next read.
        size_t end;
        while ((end = m_pending.find('\n')) != std::string::npos) {
            m_lines.push_back(m_pending.substr(0, end));
            m_pending.erase(0, end + 1);
        }
        // After the first bytes the wait drops to 0, so the rest of the call drains what is
        // already there and does not wait again.
        timeoutMs = 0;
    }
}

int tPeerProgram::WaitForCount(const std::string& word, int atLeast) {
    if (m_child < 0) return -1;
    int last = -1;
    waitFor([&] {
        ReadLines(10);
        last = LastCount(word);
        return last >= atLeast;
    });
    return last;
}

int tPeerProgram::CountNow(const std::string& word) {
    if (m_child < 0) return -1;
    ReadLines(0);
    return LastCount(word);
}

int tPeerProgram::LastCount(const std::string& word) const {
    int last = -1;
    for (const std::string& line : m_lines) {
        std::istringstream in(line);
        std::string first;
        int count = -1;
        // A line whose second word is no number fails the extraction and is skipped: "ready 1",
        // "ready x", "ready 3" give 3.
        if (in >> first >> count && first == word) last = count;
    }
    return last;
}

bool tPeerProgram::Release() {
    if (m_input >= 0) {
        ::close(m_input);
        m_input = -1;
    }
    return WaitForEnd();
}

bool tPeerProgram::WaitForEnd() {
    if (m_child <= 0 || m_reaped) return m_cleanEnd;
    int status = 0;
    const bool ended = ::waitpid(m_child, &status, 0) == m_child;
    m_reaped = true;
    m_cleanEnd = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m_cleanEnd;
}

size_t ThreadsOf(pid_t pid) {
    std::error_code error;
    size_t count = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", error), end;
         !error && it != end; it.increment(error)) {
        ++count;
    }
    return count;
}

tProcessUse ReadProcessUse(pid_t pid) {
    tProcessUse use;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // "VmRSS:    1234 kB" gives 1234, as stol skips the blanks and stops at the unit. Without
        // such a line the value stays -1.
        if (line.rfind("VmRSS:", 0) == 0) use.residentKb = std::stol(line.substr(6));
    }
    if (DIR* folder = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        use.descriptors = 0;
        while (const dirent* entry = ::readdir(folder)) {
            if (entry->d_name[0] != '.') ++use.descriptors;
        }
        ::closedir(folder);
    }
    return use;
}

std::map<int, std::string> DescriptorTargets(pid_t pid) {
    std::map<int, std::string> targets;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && it != end; it.increment(error)) {
        std::error_code linkError;
        const std::filesystem::path target = std::filesystem::read_symlink(it->path(), linkError);
        // A descriptor closed between the listing and this read has no link any more and is left
        // out.
        if (!linkError) targets[std::stoi(it->path().filename().string())] = target.string();
    }
    return targets;
}

std::string StandardErrorMismatch(pid_t pid) {
    const std::map<int, std::string> own = DescriptorTargets(::getpid());
    const std::map<int, std::string> its = DescriptorTargets(pid);
    const auto ownError = own.find(STDERR_FILENO);
    const auto itsError = its.find(STDERR_FILENO);
    if (ownError == own.end() || itsError == its.end()) return "a standard error is missing";
    std::string mismatch;
    if (itsError->second != ownError->second) mismatch += "its fd 2 is " + itsError->second + "; ";
    for (const auto& [fd, target] : its) {
        // Standard input and output may share the same target, so the search starts above 2.
        if (fd > STDERR_FILENO && target == ownError->second) mismatch += "fd " + std::to_string(fd) + " too; ";
    }
    return mismatch;
}

tOpenFileLimits ReadOpenFileLimits(pid_t pid) {
    tOpenFileLimits limits;
    std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    const std::string title = "Max open files";
    while (std::getline(in, line)) {
        if (line.rfind(title, 0) != 0) continue;
        std::istringstream values(line.substr(title.size()));
        std::string soft;
        std::string hard;
        values >> soft >> hard;
        limits.soft = soft == "unlimited" ? -1 : std::stol(soft);
        limits.hard = hard == "unlimited" ? -1 : std::stol(hard);
    }
    return limits;
}

tSoftFileLimit::tSoftFileLimit(unsigned long soft) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    m_soft = limit.rlim_cur;
    // A soft limit above the hard one is refused, so 5000 under a hard limit of 4096 becomes 4096.
    limit.rlim_cur = std::min<rlim_t>(soft, limit.rlim_max);
    m_lowered = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

tSoftFileLimit::~tSoftFileLimit() {
    if (!m_lowered) return;
    // Reads the limits anew, so that a hard limit changed meanwhile is kept and just the soft one
    // goes back.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    limit.rlim_cur = m_soft;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace keltest
