/*
 * Takes figures about running processes from the kernel: system calls and context switches through
 * perf events, CPU time and process lookup through /proc and the thread clock. tThreadCounters
 * lists the threads of the given processes once, when it is built, and opens two disabled counters
 * for each. Start and Stop switch them all by ioctl, and Sum reads them afterwards. Threads born
 * later have no counter, so a caller asks NoThreadStarted before it relies on the totals.
 */
#include "bench/ipstack_process/ProcessCounters.h"

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace kelbench {

namespace {

namespace fs = std::filesystem;

// The trace point id of system-call entry; 0 when tracefs does not say.
uint64_t SyscallEnterId() {
    // The first path is where tracefs is mounted by itself, the second its place under debugfs. A
    // file that cannot be read fails the extraction, and the next path is tried.
    for (const char* path : {"/sys/kernel/tracing/events/raw_syscalls/sys_enter/id",
                             "/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id"}) {
        uint64_t id = 0;
        if (std::ifstream(path) >> id) return id;
    }
    return 0;
}

int OpenCounter(uint32_t type, uint64_t config, pid_t thread) {
    // Everything not set stays 0, including inherit, so threads that a counted thread creates are
    // not counted with it.
    perf_event_attr attr{};
    attr.size = sizeof attr;
    attr.type = type;
    attr.config = config;
    attr.disabled = 1;
    // Follows one thread on whichever CPU it runs (-1) and in no event group (-1). Returns -1 on
    // failure.
    return int(::syscall(SYS_perf_event_open, &attr, thread, -1, -1, PERF_FLAG_FD_CLOEXEC));
}

template <class tEvents>
void ForEach(const tEvents& events, unsigned long request) {
    for (const auto& event : events) ::ioctl(event.fd, request, 0);
}

// The threads of `processes` now.
std::set<pid_t> ThreadsOf(const std::vector<pid_t>& processes) {
    std::set<pid_t> threads;
    for (const pid_t process : processes) {
        std::error_code error;
        for (auto task = fs::directory_iterator("/proc/" + std::to_string(process) + "/task", error);
             !error && task != fs::directory_iterator(); task.increment(error))
            threads.insert(pid_t(std::stol(task->path().filename().string())));
    }
    return threads;
}

}  // namespace

bool tThreadCounters::NoThreadStarted() const {
    // Only new ids matter: with 100 and 101 counted, finding 100 and 102 gives false, finding 100
    // alone gives true.
    for (const pid_t thread : ThreadsOf(m_processes))
        if (m_threads.count(thread) == 0) return false;
    return true;
}

tThreadCounters::tThreadCounters(const std::vector<pid_t>& processes) : m_processes(processes) {
    const uint64_t syscallId = SyscallEnterId();
    m_valid = syscallId != 0;
    for (size_t index = 0; index < processes.size(); ++index) {
        std::error_code error;
        for (const auto& task :
             fs::directory_iterator("/proc/" + std::to_string(processes[index]) + "/task", error)) {
            const pid_t thread = pid_t(std::stol(task.path().filename().string()));
            const int calls = m_valid ? OpenCounter(PERF_TYPE_TRACEPOINT, syscallId, thread) : -1;
            const int switches = OpenCounter(PERF_TYPE_SOFTWARE, PERF_COUNT_SW_CONTEXT_SWITCHES, thread);
            m_threads.insert(thread);
            // Stored with the position of its process in the list, which lets Sum split the totals
            // by process. Counters that did open are kept even if others failed, so that the
            // destructor closes them.
            if (calls >= 0) m_syscalls.push_back({calls, index});
            if (switches >= 0) m_switches.push_back({switches, index});
            // A thread that ended meanwhile has nothing to count.
            m_valid = m_valid && calls >= 0 && switches >= 0;
        }
    }
}

tThreadCounters::~tThreadCounters() {
    for (const tEvent& event : m_syscalls) ::close(event.fd);
    for (const tEvent& event : m_switches) ::close(event.fd);
}

void tThreadCounters::Start() {
    // Reset comes before enable, so each Start counts from zero. If the calling thread is itself
    // counted, the ioctls it makes after its system-call counter is on are counted too.
    ForEach(m_syscalls, PERF_EVENT_IOC_RESET);
    ForEach(m_switches, PERF_EVENT_IOC_RESET);
    ForEach(m_syscalls, PERF_EVENT_IOC_ENABLE);
    ForEach(m_switches, PERF_EVENT_IOC_ENABLE);
}

void tThreadCounters::Stop() {
    ForEach(m_syscalls, PERF_EVENT_IOC_DISABLE);
    ForEach(m_switches, PERF_EVENT_IOC_DISABLE);
}

uint64_t tThreadCounters::Sum(const std::vector<tEvent>& events, size_t process) {
    uint64_t total = 0;
    for (const tEvent& event : events) {
        // SIZE_MAX, the default, selects the events of all processes.
        if (process != SIZE_MAX && event.process != process) continue;
        uint64_t value = 0;
        if (::read(event.fd, &value, sizeof value) == ssize_t(sizeof value)) total += value;
    }
    return total;
}

double ProcessCpuSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    // An unreadable file gives an empty text, in which no ")" is found, so the result is -1. The
    // last ")" is searched because the command name in parentheses may itself contain spaces or
    // parentheses.
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Fields count from the last ")": utime and stime are fields 14 and 15.
    const size_t at = text.rfind(')');
    if (at == std::string::npos) return -1;
    unsigned long long utime = 0, stime = 0;
    // Skips eleven fields, 3 to 13, and then reads the two wanted.
    if (std::sscanf(text.c_str() + at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                    &stime) != 2)
        return -1;
    // Clock ticks to seconds: at 100 ticks per second, 150 user and 50 system ticks make 2.0 s.
    // Shorter spans than a tick do not show.
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

double ThreadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

pid_t FindProcessInOwnNamespace(const char* command) {
    std::error_code error;
    // The link's text names the namespace, so two processes share one exactly when the texts are
    // equal.
    const fs::path ownNamespace = fs::read_symlink("/proc/self/ns/net", error);
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only names made of digits are processes; the other entries of /proc are passed over.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string comm;
        std::getline(std::ifstream(entry.path() / "comm"), comm);
        std::error_code ignored;
        // The kernel keeps at most 15 characters in comm, so a longer `command` never matches. A
        // process that ended meanwhile gives an empty name and is passed over.
        if (comm == command && fs::read_symlink(entry.path() / "ns/net", ignored) == ownNamespace)
            return pid_t(std::stol(name));
    }
    return -1;
}

}  // namespace kelbench
