#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstring>

#include "ipstack/tcpip/kelsdbg/kelsdbg.h"
#include "ipstack/tcpip/port/FusionPort.h"

namespace {

// 0 until the first diagnostic; never refreshed, so it names the process
// that first printed.
std::atomic<int64_t> g_processId{0};

// Whether this thread's next diagnostic starts a new output line.
thread_local bool t_atLineStart = true;

}  // namespace

extern "C" void FusionDiagnosticPrint(const char* file, int line, const char* format, ...) {
    int64_t processId = g_processId.load(std::memory_order_relaxed);
    if (processId == 0) {
        processId = static_cast<int64_t>(::getpid());
        g_processId.store(processId, std::memory_order_relaxed);
    }
    if (t_atLineStart) {
        const kelsdbg_VarLine prefix{file, line, ""};
        prefix.printf("[%ld] ", static_cast<long>(processId));
    }
    va_list args;
    va_start(args, format);
    kelsdbg_vprintf(format, args);
    va_end(args);
    const size_t length = format != nullptr ? std::strlen(format) : 0;
    t_atLineStart = length != 0 && format[length - 1] == '\n';
}
