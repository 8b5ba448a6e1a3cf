/*
 * Runs a function in a traced child whose lowest standard descriptors are closed, and reports new
 * descriptors that land in that range and are used there or remain to the end.
 * RunTracedWithClosedStandardDescriptors forks on a helper thread, which also runs
 * tTracer::Follow, as ptrace requests must come from the tracing thread. Follow resumes the child
 * from one system call stop to the next; OnExit records a new low descriptor in m_landed, and
 * OnEntry judges its first use. Meanwhile the calling thread reads the function's own text from a
 * pipe, and it joins both results at the end.
 */
#include "support/StandardDescriptorWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "support/Wait.h"

namespace keltest {

namespace {

// System calls that return a new descriptor.
const std::set<uint64_t> kMakesDescriptor = {
    SYS_open,          SYS_creat,         SYS_openat,      SYS_openat2,        SYS_socket,        SYS_accept,
    SYS_accept4,       SYS_dup,           SYS_dup2,        SYS_dup3,           SYS_eventfd,       SYS_eventfd2,
    SYS_epoll_create,  SYS_epoll_create1, SYS_inotify_init, SYS_inotify_init1, SYS_timerfd_create, SYS_signalfd,
    SYS_signalfd4,     SYS_memfd_create,  SYS_pidfd_open,  SYS_userfaultfd,    SYS_fanotify_init, SYS_open_by_handle_at,
    SYS_pidfd_getfd,   SYS_perf_event_open};

// System calls whose first argument is a descriptor.
const std::set<uint64_t> kUsesFirstArgument = {
    SYS_read,        SYS_write,         SYS_close,        SYS_fstat,        SYS_lseek,        SYS_ioctl,
    SYS_pread64,     SYS_pwrite64,      SYS_readv,        SYS_writev,       SYS_connect,      SYS_accept,
    SYS_accept4,     SYS_sendto,        SYS_recvfrom,     SYS_sendmsg,      SYS_recvmsg,      SYS_shutdown,
    SYS_bind,        SYS_listen,        SYS_getsockname,  SYS_getpeername,  SYS_setsockopt,   SYS_getsockopt,
    SYS_fcntl,       SYS_flock,         SYS_fsync,        SYS_fdatasync,    SYS_ftruncate,    SYS_getdents,
    SYS_getdents64,  SYS_fchdir,        SYS_fchmod,       SYS_fchown,       SYS_fstatfs,      SYS_fadvise64,
    SYS_epoll_wait,  SYS_epoll_pwait,   SYS_epoll_ctl,    SYS_inotify_add_watch, SYS_openat,  SYS_newfstatat,
    SYS_statx,       SYS_readlinkat,    SYS_faccessat,    SYS_faccessat2,   SYS_unlinkat,     SYS_mkdirat,
    SYS_fallocate,   SYS_preadv,        SYS_pwritev,      SYS_preadv2,      SYS_pwritev2,     SYS_recvmmsg,
    SYS_sendmmsg,    SYS_timerfd_settime, SYS_timerfd_gettime, SYS_sendfile, SYS_splice,     SYS_fgetxattr,
    SYS_fsetxattr,   SYS_flistxattr,    SYS_setns,        SYS_syncfs,       SYS_copy_file_range};

// The library's own placeholders for closed standard descriptors
// (tStandardDescriptorsHeld) are made to land there; their names go on
// with the number of the process.
constexpr char kPlaceholderName[] = "kel-standard-placeholder";

// A text of at most 200 bytes at `address` in the traced thread.
std::string PeekText(pid_t tid, uint64_t address) {
    std::string text;
    while (text.size() < 200) {
        // PEEKDATA returns the word itself, so -1 can be valid data; errno, cleared first, tells a
        // failure.
        errno = 0;
        const long word = ::ptrace(PTRACE_PEEKDATA, tid, address + text.size(), nullptr);
        if (errno != 0) break;
        char bytes[sizeof word];
        std::memcpy(bytes, &word, sizeof word);
        for (const char byte : bytes) {
            if (byte == '\0') return text;
            text += byte;
        }
    }
    return text;
}

using tEntry = decltype(__ptrace_syscall_info::entry);

// Whether `address` lies in a sanitizer's run-time library of process
// `pid`: its own checks (a pipe that tells whether memory is readable)
// are not the program's.
bool InSanitizerRuntime(pid_t pid, uint64_t address) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    // Callers pass a thread id, which /proc resolves as well. Mapped ranges do not overlap, so the
    // one that holds the address decides; its upper bound is exclusive.
    while (std::getline(maps, line)) {
        uint64_t low = 0;
        uint64_t high = 0;
        if (std::sscanf(line.c_str(), "%" SCNx64 "-%" SCNx64, &low, &high) != 2 || address < low || address >= high) {
            continue;
        }
        for (const char* runtime : {"/libasan.", "/libubsan.", "/liblsan.", "/libtsan."}) {
            if (line.find(runtime) != std::string::npos) return true;
        }
        return false;
    }
    return false;
}

// Holds the state of one trace: m_entries per thread, because the calls of threads interleave, and
// m_landed for the whole process, because its threads share the descriptor table.
class tTracer {
public:
    explicit tTracer(int closed) : m_closed(closed) {}

    // Follows the child (stopped by itself) until it ended.
    void Follow(pid_t child) {
        int status = 0;
        // __WALL also reports threads made by clone; __WNOTHREAD limits the wait to this thread's
        // children, so other children of the test program are not reaped here.
        if (::waitpid(child, &status, __WALL | __WNOTHREAD) != child || !WIFSTOPPED(status)) {
            m_found.insert("the child did not stop for the tracer");
            return;
        }
        // TRACESYSGOOD marks system call stops with bit 0x80, TRACECLONE attaches new threads, and
        // EXITKILL ends the child if the tracer goes.
        constexpr long kOptions = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL;
        ::ptrace(PTRACE_SETOPTIONS, child, nullptr, kOptions);
        // Listed from the start, so that a later SIGSTOP to the main thread is passed on and not
        // taken for a first stop.
        m_started.insert(child);
        ::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
        for (;;) {
            const pid_t tid = ::waitpid(-1, &status, __WALL | __WNOTHREAD);
            if (tid < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (WIFEXITED(status) || WIFSIGNALED(status)) {
                if (tid != child) continue;
                m_exitStatus = status;
                break;
            }
            if (!WIFSTOPPED(status)) continue;
            const int signal = WSTOPSIG(status);
            long inject = 0;
            // SIGTRAP is 5, so a system call stop shows 5 + 128 = 133 and differs from a real
            // SIGTRAP.
            if (signal == (SIGTRAP | 0x80)) {
                OnSystemCall(tid);
            } else if ((status >> 16) != 0) {
                // A clone event: the new thread comes with a stop of its own.
            } else if (signal == SIGSTOP && m_started.insert(tid).second) {
                // A new thread's first stop.
            } else {
                // A genuine signal is handed on, or the program would lose it; the tracing stops
                // above resume with 0.
                inject = signal;
            }
            ::ptrace(PTRACE_SYSCALL, tid, nullptr, reinterpret_cast<void*>(inject));
        }
        // What is left here landed low and met no use that would have removed it.
        for (const auto& [fd, made] : m_landed) m_found.insert(made + " stayed on " + std::to_string(fd));
    }

    // Each finding once.
    std::string Found() const {
        std::string text;
        for (const std::string& found : m_found) text += found + "; ";
        return text;
    }
    // The child's wait status once it ended, else -1.
    int ExitStatus() const { return m_exitStatus; }

private:
    void OnSystemCall(pid_t tid) {
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info) <= 0) return;
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
            // The exit stop carries the result but not the call, so number, arguments and caller
            // are kept from the entry stop of the same thread.
            m_entries[tid] = {info.entry, info.instruction_pointer};
            OnEntry(tid, info.entry, info.instruction_pointer);
        } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
            const auto entry = m_entries.find(tid);
            if (entry != m_entries.end() && !info.exit.is_error) {
                OnExit(tid, entry->second.first, entry->second.second, info.exit.rval);
            }
        }
    }

    void OnEntry(pid_t tid, const tEntry& entry, uint64_t caller) {
        if (m_landed.empty()) return;
        const auto fd = static_cast<int64_t>(entry.args[0]);
        const auto landed = m_landed.find(fd);
        // A sanitizer's pipe of its own, made through the C library.
        if (landed != m_landed.end() && kUsesFirstArgument.count(entry.nr) != 0 && InSanitizerRuntime(tid, caller)) {
            m_landed.erase(landed);
            return;
        }
        // A program may lift a low descriptor out of the range: fcntl(1, F_DUPFD, 3) returns 3 or
        // more, so it is no finding, and the landing is dropped below.
        const bool moved = entry.nr == SYS_fcntl && (entry.args[1] == F_DUPFD || entry.args[1] == F_DUPFD_CLOEXEC) &&
                           entry.args[2] > 2;
        // Another thread's look at what is there (the placeholders' guard).
        const bool asked = entry.nr == SYS_fcntl && (entry.args[1] == F_GETFD || entry.args[1] == F_GET_SEALS);
        // Leaves the landing in place, so a real use later is still seen.
        if (asked) return;
        // An openat that returned 1, followed by a write to 1, is reported. A plain close counts
        // as a use too, as SYS_close is in the set.
        if (landed != m_landed.end() && kUsesFirstArgument.count(entry.nr) != 0 && !moved) {
            m_found.insert(landed->second + " landed on " + std::to_string(fd) + " and was used by system call " +
                           std::to_string(entry.nr));
        }
        // Dropped after the first use, so one landing gives one finding and the number can land
        // anew.
        if (landed != m_landed.end() && kUsesFirstArgument.count(entry.nr) != 0) m_landed.erase(landed);
        // mmap takes its descriptor as the fifth argument, so the first-argument set cannot cover
        // it.
        const auto mapped = m_landed.find(static_cast<int64_t>(entry.args[4]));
        if (entry.nr == SYS_mmap && mapped != m_landed.end()) {
            m_found.insert(mapped->second + " landed on " + std::to_string(mapped->first) + " and was mapped");
            m_landed.erase(mapped);
        }
    }

    void OnExit(pid_t tid, const tEntry& entry, uint64_t caller, int64_t result) {
        const bool makes = kMakesDescriptor.count(entry.nr) != 0;
        const bool makesTwo = entry.nr == SYS_pipe || entry.nr == SYS_pipe2 || entry.nr == SYS_socketpair;
        // The pair calls return 0 rather than a descriptor, so the range test on the result
        // applies just to the others.
        if ((!makes && !makesTwo) || (makes && result >= m_closed)) return;
        if (entry.nr == SYS_memfd_create && PeekText(tid, entry.args[0]).rfind(kPlaceholderName, 0) == 0) return;
        if (InSanitizerRuntime(tid, caller)) return;
        if (makes) {
            std::string made = "system call " + std::to_string(entry.nr);
            if (entry.nr == SYS_open) made += " of " + PeekText(tid, entry.args[0]);
            if (entry.nr == SYS_openat) made += " of " + PeekText(tid, entry.args[1]);
            m_landed[result] = made;
            return;
        }
        // socketpair takes the array as its fourth argument, the pipe calls as their first.
        const uint64_t pair = entry.nr == SYS_socketpair ? entry.args[3] : entry.args[0];
        errno = 0;
        // One 8-byte word holds both ints; ends 2 and 5 with closed = 3 record just 2.
        const long word = ::ptrace(PTRACE_PEEKDATA, tid, pair, nullptr);
        if (errno != 0) return;
        int ends[2];
        std::memcpy(ends, &word, sizeof ends);
        for (const int end : ends) {
            if (end >= 0 && end < m_closed) m_landed[end] = "system call " + std::to_string(entry.nr);
        }
    }

    // Numbers below this are watched: 3 means 0, 1 and 2.
    int m_closed;
    std::set<pid_t> m_started;
    std::map<pid_t, std::pair<tEntry, uint64_t>> m_entries;  // and the caller's address
    std::map<int64_t, std::string> m_landed;
    std::set<std::string> m_found;
    int m_exitStatus = -1;
};

}  // namespace

std::string RunTracedWithClosedStandardDescriptors(const std::function<std::string()>& calls, int closed) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return "no pipe";
    // The report's write end must not be one of 0-2 once those are closed.
    const int writeEnd = ::fcntl(report[1], F_DUPFD_CLOEXEC, 10);
    ::close(report[1]);
    // Guards child and traced, which the tracing thread sets: child goes from 0 to the pid or to
    // -1, and traced turns true once Follow is over.
    std::mutex mutex;
    std::condition_variable changed;
    pid_t child = 0;
    bool traced = false;
    tTracer tracer(closed);
    // The tracer is the thread that forks; it waits for its own child only.
    std::thread tracing([&] {
        const pid_t forked = ::fork();
        if (forked == 0) {
            ::close(report[0]);
            // The stop after this hands control to Follow before anything is closed, so the trace
            // options are set before calls runs.
            if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(3);
            ::raise(SIGSTOP);
            for (int standard = 0; standard < closed; ++standard) ::close(standard);
            const std::string found = calls();
            if (::write(writeEnd, found.data(), found.size()) < 0) ::_exit(2);
            ::_exit(0);
        }
        ::close(writeEnd);
        {
            const std::lock_guard<std::mutex> lock(mutex);
            child = forked;
        }
        changed.notify_all();
        if (forked > 0) tracer.Follow(forked);
        const std::lock_guard<std::mutex> lock(mutex);
        traced = true;
        changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return child != 0; });
    }
    std::string text;
    if (child > 0) {
        char buffer[512];
        pollfd readable{report[0], POLLIN, 0};
        // Reading while the child runs keeps a long text from filling the pipe and blocking it;
        // the child's exit brings end of file.
        while (::poll(&readable, 1, static_cast<int>(kWaitTimeoutMs)) > 0) {
            const ssize_t got = ::read(report[0], buffer, sizeof buffer);
            if (got <= 0) break;
            text.append(buffer, static_cast<size_t>(got));
        }
        std::unique_lock<std::mutex> lock(mutex);
        // After the kill Follow sees the end of the child, so the join below can return.
        if (!changed.wait_for(lock, std::chrono::milliseconds(kWaitTimeoutMs), [&] { return traced; })) {
            ::kill(child, SIGKILL);
            text = "the child did not end: " + text;
        }
    }
    tracing.join();
    ::close(report[0]);
    if (child < 0) return "no child";
    const int status = tracer.ExitStatus();
    // The text shows the raw wait value: exit code 3 appears as 768. The initial -1, when no end
    // was seen, fails WIFEXITED as well.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        text = "the child ended with status " + std::to_string(status) + ": " + text;
    }
    return text + tracer.Found();
}

}  // namespace keltest
