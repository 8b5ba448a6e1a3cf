// Test double of the call-logging tool library. Every entry point appends a
// line "<entry> <arguments...>" to the file named by KELSCOPELOG_RECORD_FILE.
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/traceclient/kelScopeLogTool.h"

// C linkage keeps the plain names for lookup by symbol, and default visibility exports them even
// from a build that hides symbols.
#define KELSCOPE_API extern "C" __attribute__((visibility("default")))

namespace {

void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats the whole line first and appends it with one write, so that lines from several threads
// do not mix piecemeal. The variable is read on each call; unset or empty, nothing is recorded.
// Failures are silent, so the calling entry point carries on as usual.
void Record(const char* format, ...) {
    const char* path = std::getenv("KELSCOPELOG_RECORD_FILE");
    if (!path || !*path) return;
    char line[1024];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (length < 0) return;
    // vsnprintf returns the length the full text would have had. A text of 2000 characters is
    // stored as 1022, the newline takes the place of the terminator, and 1023 bytes are written.
    if (length > int(sizeof line) - 2) length = int(sizeof line) - 2;
    line[length++] = '\n';
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return;
    ssize_t written = write(fd, line, size_t(length));
    (void)written;
    close(fd);
}

// A null pointer for %s is undefined behaviour, so optional texts pass through here.
const char* Text(const char* text) { return text ? text : "(null)"; }

// Stands behind both cookies and loggers, which callers hold as opaque pointers.
struct tCookie {
    uint32_t apiId;
    uint32_t functionId;
};

// Static, so the pointer KelScopeModeLocation returns stays valid after the call.
char g_mode[4] = {0, 0, 0, 0};

}  // namespace

// The caller owns the cookie and gives it back through KelScopeFreeCookie.
KELSCOPE_API tKelScopeCookie KelScopeGetCookie(uint32_t apiId, uint32_t functionId,
                                               uint32_t flags, const char* text) {
    Record("GetCookie %u %u %u %s", apiId, functionId, flags, Text(text));
    return new tCookie{apiId, functionId};
}

// Cookies are recorded as a word, not an address, so the record does not vary from run to run.
// Null is accepted, as deleting it does nothing.
KELSCOPE_API void KelScopeFreeCookie(tKelScopeCookie cookie) {
    Record("FreeCookie %s", cookie ? "cookie" : "null");
    delete static_cast<tCookie*>(cookie);
}

KELSCOPE_API void KelScopeEndParams(tKelScopeCookie cookie, uint32_t count) {
    Record("EndParams %s %u", cookie ? "cookie" : "null", count);
}

// Takes the address of the cookie, unlike KelScopeEndParams, so both levels are checked for null.
// The cookie is neither freed nor cleared.
KELSCOPE_API void KelScopeEndReturns(tKelScopeCookie* cookie, uint32_t count) {
    Record("EndReturns %s %u", cookie && *cookie ? "cookie" : "null", count);
}

// The value itself is not read or recorded, only its description: index 0, size 4, name "count"
// and type 7 give "SetParam 0 4 count 7".
KELSCOPE_API void KelScopeSetParam_generic(tKelScopeCookie, uint32_t index, const void*,
                                           uint32_t size, const char* name, uint32_t type) {
    Record("SetParam %u %u %s %u", index, size, Text(name), type);
}

// The element size comes before the total: four elements of 4 bytes are recorded with "4 16".
KELSCOPE_API void KelScopeSetParamElementSize_generic(tKelScopeCookie, uint32_t index,
                                                      const void*, uint32_t elementSize,
                                                      uint32_t totalSize, const char* name,
                                                      uint32_t type) {
    Record("SetParamElementSize %u %u %u %s %u", index, elementSize, totalSize, Text(name), type);
}

KELSCOPE_API void KelScopeSetReturn_generic(tKelScopeCookie, uint32_t index, const void*,
                                            uint32_t size, const char* name, uint32_t type) {
    Record("SetReturn %u %u %s %u", index, size, Text(name), type);
}

KELSCOPE_API void KelScopeSetReturnElementSize_generic(tKelScopeCookie, uint32_t index,
                                                       const void*, uint32_t elementSize,
                                                       uint32_t totalSize, const char* name,
                                                       uint32_t type) {
    Record("SetReturnElementSize %u %u %u %s %u", index, elementSize, totalSize, Text(name), type);
}

KELSCOPE_API void KelScopeSetFuncReturn_generic(tKelScopeCookie, uint32_t index, const void*,
                                                uint32_t size, const char* name, uint32_t type,
                                                bool success) {
    Record("SetFuncReturn %u %u %s %u %d", index, size, Text(name), type, int(success));
}

KELSCOPE_API void KelScopeSetFuncReturnElementSize_generic(tKelScopeCookie, uint32_t index,
                                                           const void*, uint32_t elementSize,
                                                           uint32_t totalSize, const char* name,
                                                           uint32_t type, bool success) {
    Record("SetFuncReturnElementSize %u %u %u %s %u %d", index, elementSize, totalSize,
           Text(name), type, int(success));
}

KELSCOPE_API void KelScopeProcessLogEnable(bool enable) {
    Record("ProcessLogEnable %d", int(enable));
}

KELSCOPE_API const char* KelScopeModeLocation() {
    const char* mode = std::getenv("KELSCOPELOG_MODE");
    // The mode is stored as a number, not a digit: "2" gives the byte 2, not the character '2'.
    // Unset or non-numeric text gives 0. Each call writes the same buffer, so a pointer kept from
    // an earlier call sees the new mode.
    g_mode[0] = static_cast<char>(mode ? std::atoi(mode) : 0);
    Record("ModeLocation");
    return g_mode;
}

KELSCOPE_API void KelScopeSetFuncSuccess(tKelScopeCookie, bool success) {
    Record("SetFuncSuccess %d", int(success));
}

KELSCOPE_API void KelScopeGetVersion(int* major, int* minor) {
    int localMajor = 3;
    int localMinor = 0;
    // "2.5" sets both parts, "4" only the major one and leaves the minor at 0, and text that does
    // not start with a number leaves 3.0.
    if (const char* version = std::getenv("KELSCOPELOG_VERSION"))
        std::sscanf(version, "%d.%d", &localMajor, &localMinor);
    if (major) *major = localMajor;
    if (minor) *minor = localMinor;
    Record("GetVersion");
}

namespace nKelScopeLog21019 {
// These members are exported under their C++ names, so the namespace, class name and parameter
// types are all part of the symbols; changing one changes what a caller must look up.
class __attribute__((visibility("default"))) cLoggerManager {
public:
    static void* Create();
    static void* CreateForApiType(unsigned int apiType);
    static void Destroy(void* logger);
    static void EnableProcessLogging(bool enable);
};

// The logger must go back through Destroy, which casts it to the same type before deleting it.
void* cLoggerManager::Create() {
    Record("LoggerCreate");
    return new tCookie{0, 0};
}
void* cLoggerManager::CreateForApiType(unsigned int apiType) {
    Record("LoggerCreateForApiType %u", apiType);
    return new tCookie{apiType, 0};
}
void cLoggerManager::Destroy(void* logger) {
    Record("LoggerDestroy");
    delete static_cast<tCookie*>(logger);
}
void cLoggerManager::EnableProcessLogging(bool enable) {
    Record("LoggerEnableProcessLogging %d", int(enable));
}
}  // namespace nKelScopeLog21019

namespace nKelScopeLog21012 {
class __attribute__((visibility("default"))) cLogger {
public:
    static void WriteDiagnosticMessage(const char* message);
};

// After the 23 characters of the entry name and its space, 999 characters of the message fit; the
// rest is cut. Line breaks in it are kept and split the record.
void cLogger::WriteDiagnosticMessage(const char* message) {
    Record("WriteDiagnosticMessage %s", Text(message));
}
}  // namespace nKelScopeLog21012
