#pragma once
// The middle of a session export: find the session's facade and call one
// of its operations with the plug-in handle and the export's status word.
#include <cmath>

#include "api/calllog/cExportCall.h"
#include "api/exports/SessionTarget.h"

namespace nVORNAPI120 {

// Runs `operation(facade, handle, status)` when the session is found and
// the status holds no error.
template <typename F>
void RunOnSession(cExportCall& call, uint32_t reference, int32_t module, F&& operation) {
    if (const tSessionTarget session = FindSession(reference, call.status, module)) {
        RunGuarded(call.status, kFileExports, __LINE__,
                   [&] { operation(*session.facade, session.handle, &call.status); });
    }
}

// RunOnSession, then the translated status.
template <typename F>
int32_t CallSession(cExportCall& call, uint32_t reference, int32_t module, F&& operation) {
    RunOnSession(call, reference, module, operation);
    return call.Translate();
}

// The body of an export that makes one call on its session.
template <typename F>
auto OnSession(uint32_t reference, int32_t module, F operation) {
    return [reference, module, operation](cExportCall& call) {
        return CallSession(call, reference, module, operation);
    };
}

inline void CheckNotNull(cExportCall& call, bool missing, uint32_t line) {
    if (missing && call.status.IsNonFatal()) SetApiError(call.status, kFileExports, line, kelvornErrNullPointer);
}

// A time-out in seconds that is not a number is refused with `refusal` (a
// bad argument; the waveform reads answer a missing argument): the call
// does nothing. Every other value goes on to the plug-in (0 does not wait;
// negative, infinite or beyond the longest finite time-out waits without end).
inline void CheckTimeout(cExportCall& call, double seconds, uint32_t line,
                         int32_t refusal = kelvornErrBadArgument) {
    if (std::isnan(seconds) && call.status.IsNonFatal()) SetApiError(call.status, kFileExports, line, refusal);
}

// OnSession for an operation that takes a time-out: the time-out is checked
// first.
template <typename F>
auto OnSessionWithTimeout(uint32_t reference, int32_t module, double timeout, F operation,
                          int32_t refusal = kelvornErrBadArgument) {
    return [reference, module, timeout, operation, refusal](cExportCall& call) {
        CheckTimeout(call, timeout, __LINE__, refusal);
        return CallSession(call, reference, module, operation);
    };
}

}  // namespace nVORNAPI120
