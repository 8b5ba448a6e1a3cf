#pragma once
// The middle of a session export: find the session's facade and call one
// of its operations with the plug-in handle and the export's status word.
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

}  // namespace nVORNAPI120
