#include "foundation/host/ProcessStart.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/host/HostDescriptor.h"

namespace kelhost {

namespace {

// A zombie exists too.
bool Exists(uint32_t pid) { return ::kill(pid_t(pid), 0) == 0 || errno == EPERM; }

}  // namespace

uint64_t ProcessStart(uint32_t pid) {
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
    // Field 3, the state: Z (zombie) and X (dead) have ended.
    if (at[2] == 'Z' || at[2] == 'X' || at[2] == '\0') return 0;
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
