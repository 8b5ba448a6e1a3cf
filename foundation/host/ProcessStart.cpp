#include "foundation/host/ProcessStart.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/host/HostDescriptor.h"

namespace kelhost {

namespace {

// A zombie exists too.
bool Exists(uint32_t pid) { return ::kill(pid_t(pid), 0) == 0 || errno == EPERM; }

// The caller: its id and its pid namespace (the inode /proc/self/ns/pid
// leads to; 0 where /proc does not show the caller).
struct tCaller {
    int64_t id = 0;
    uint64_t pidNamespace = 0;
};

tCaller Caller() {
    tCaller caller;
    caller.id = ::getpid();
    struct stat pidNamespace {};
    if (::stat("/proc/self/ns/pid", &pidNamespace) == 0) caller.pidNamespace = pidNamespace.st_ino;
    return caller;
}

// Whether /proc belongs to the caller's pid namespace: its entry of the
// caller then lists one process id (NSpid), the caller's own, where a /proc
// of an enclosing namespace lists one per namespace down to the caller's.
// The answer is kept for the caller's id and pid namespace: a process of
// another namespace under the same id (a child forked there) reads anew.
// (One word, no thread-local: libraries opened at run time link this.)
bool ProcOfOwnNamespace() {
    // pid namespace << 32 | id << 1 | answer; 0 unread. Namespace inodes
    // are 32-bit and ids below 2^22.
    static std::atomic<uint64_t> known{0};
    const tCaller self = Caller();
    const bool keyed = self.pidNamespace != 0 && self.pidNamespace <= UINT32_MAX && self.id > 0 && self.id < (1 << 30);
    const uint64_t key = self.pidNamespace << 32 | uint64_t(self.id) << 1;
    const uint64_t seen = known.load(std::memory_order_relaxed);
    if (keyed && (seen & ~uint64_t{1}) == key) return (seen & 1) != 0;
    // Without NSpid (kernels before 4.1): /proc's id of the caller.
    char link[32] = {};
    bool own = ::readlink("/proc/self", link, sizeof link - 1) > 0 && std::strtoll(link, nullptr, 10) == self.id;
    if (std::FILE* file = OpenStreamAboveStandard("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, file) != nullptr) {
            if (std::strncmp(line, "NSpid:", 6) != 0) continue;
            int ids = 0;
            long long first = 0;
            char* rest = nullptr;
            const char* blanks = " \t\n";
            for (char* at = ::strtok_r(line + 6, blanks, &rest); at != nullptr; at = ::strtok_r(nullptr, blanks, &rest)) {
                if (ids++ == 0) first = std::strtoll(at, nullptr, 10);
            }
            own = ids == 1 && first == self.id;
            break;
        }
        std::fclose(file);
    }
    if (keyed) known.store(key | (own ? 1 : 0), std::memory_order_relaxed);
    return own;
}

// Whether process `pid`, its main thread ended, has other threads still:
// its status then counts more than the ended main thread.
bool OtherThreadsRun(uint32_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%u/status", pid);
    std::FILE* file = OpenStreamAboveStandard(path, "re");
    if (file == nullptr) return false;
    long threads = 0;
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, "Threads:", 8) == 0) {
            threads = std::strtol(line + 8, nullptr, 10);
            break;
        }
    }
    std::fclose(file);
    return threads > 1;
}

}  // namespace

uint64_t ProcessStart(uint32_t pid) {
    // Another namespace's /proc tells of other processes under the same
    // ids: what exists here is known by its id alone.
    if (!ProcOfOwnNamespace()) return Exists(pid) ? kStartUnread : 0;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
    std::FILE* file = OpenStreamAboveStandard(path, "re");
    // Also without an entry (/proc hidepid=2) another user's process exists.
    if (file == nullptr) return Exists(pid) ? kStartUnread : 0;
    char text[1024];
    const size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    // The command name may hold blanks and parentheses: fields count from the last ")".
    const char* at = std::strrchr(text, ')');
    if (at == nullptr || at[1] != ' ') return 0;
    // Field 3, the state: Z (zombie) and X (dead) have ended, unless only
    // the main thread has (pthread_exit) while others run on.
    if (at[2] == 'X' || at[2] == '\0' || (at[2] == 'Z' && !OtherThreadsRun(pid))) return 0;
    for (int field = 2; field < 22 && at != nullptr; ++field) at = std::strchr(at + 1, ' ');
    return at != nullptr ? std::strtoull(at + 1, nullptr, 10) : 0;
}

uint64_t HolderStart(uint32_t pid) {
    if (pid == 0) return 0;
    const uint64_t start = ProcessStart(pid);
    if (start != 0) return start;
    // A zombie: by its id alone it counts as ended all the same.
    return Exists(pid) ? kStartUnread : 0;
}

bool HolderEnded(uint32_t pid, uint64_t start, uint64_t now) {
    if (pid == 0) return false;
    if (start == 0) return true;
    if (now == kStartUnread) return false;  // it exists, when it started is unknown
    if (start == kStartUnread) return now == 0;
    return now != start;
}

}  // namespace kelhost
