/*
 * Writes formatted diagnostic lines to a text file when a marker file exists. The first call to
 * dbLog settles the switch and later calls reuse it until it is reset. Failures to open or write
 * the log are dropped, so logging does not disturb the caller.
 */
#include "database/open/DebugLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/sysroot/kelSysroot.h"

namespace kelvorndb {

namespace {

// -1 undecided, 0 off, 1 on.
int g_logSwitch = -1;

std::string logTextPath() { return kelsysroot::Resolve("/qvDbLog/qvDbLog.txt"); }
std::string markerPath() { return kelsysroot::Resolve("/qvDbLog/qvDbLog"); }

// The old log is removed whenever the switch is decided, even if logging turns out to be off.
void decideSwitch() {
    if (g_logSwitch != -1) return;
    ::unlink(logTextPath().c_str());
    int fd = ::open(markerPath().c_str(), O_RDONLY | O_CLOEXEC);
    g_logSwitch = fd >= 0 ? 1 : 0;
    if (fd >= 0) ::close(fd);
}

void appendToLog(const char* text, std::size_t length) {
    int fd = ::open(logTextPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return;
    // write may accept only part of the text, so the rest is offered again until it is done or
    // fails.
    while (length > 0) {
        ssize_t n = ::write(fd, text, length);
        if (n <= 0) break;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace

void dbLog(const char* format, ...) {
    decideSwitch();
    if (g_logSwitch != 1 || !format) return;
    char line[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the length the full text would need. A text of 2000 characters is cut to
    // the 1023 that fit before the NUL.
    std::size_t length = static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1;
    appendToLog(line, length);
}

int32_t logStatusLine(int32_t code, int line, const char* sourceFile) {
    const char* name = sourceFile ? sourceFile : "";
    if (const char* slash = std::strrchr(name, '\\')) name = slash + 1;
    dbLog(" ~~Status = 0x%X, File='%s', Line=%d\n", static_cast<unsigned>(code), name, line);
    // Handed back unchanged, so callers can log and return in one statement.
    return code;
}

void resetDebugLogSwitch() { g_logSwitch = -1; }

}  // namespace kelvorndb
