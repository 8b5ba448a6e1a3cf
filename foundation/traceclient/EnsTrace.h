#pragma once
// Trace client: fills a trace record around a traced call and hands it to
// the trace library (vornTrace.h).
//
//   tEnsTraceClientRecord trace;
//   EnsTraceBegin(trace, kComponent, kFileId, __LINE__, "Function");
//   cEnsTraceEndGuard endGuard(trace);      // ends it on every way out
//   EnsTraceAddParamUnsigned(trace, ref, "a_SessionRef %x ");
//   ...
//   EnsTraceSetStatus(trace, status);
#include <cstdint>

#include "vornTrace.h"

// A tEnsTraceRecord followed by the client's own fields.
struct tEnsTraceClientRecord {
    tEnsTraceRecord record;
    bool enabled = false;   // answer of vornTrace_EnsTraceInit for this record
    uint32_t cursor = 0;    // write position in record.parameters
};

// Asks whether the component is traced; when it is, fills component, ids and
// the first 30 characters of the name and hands the record to the library.
bool EnsTraceBegin(tEnsTraceClientRecord& trace, uint32_t component, uint32_t id1,
                   uint32_t id2, const char* functionName);

// When enabled: stores the parameter length and hands the record over again.
void EnsTraceEnd(tEnsTraceClientRecord& trace);

// Stores the traced call's status (when enabled).
inline void EnsTraceSetStatus(tEnsTraceClientRecord& trace, uint32_t status) {
    if (trace.enabled) trace.record.status = status;
}

// Appends one entry (type byte, size byte, size bytes of value, format text
// with its NUL) when enabled and the whole entry fits into the rest of the
// parameter area; otherwise the parameter is left out. Returns whether it
// was appended.
bool EnsTraceAddParam(tEnsTraceClientRecord& trace, uint8_t type, const void* value,
                      uint8_t size, const char* format);

// Typed packers; with tracing off they cost one flag test.
// Type 2, size 4.
inline void EnsTraceAddParamUnsigned(tEnsTraceClientRecord& trace, uint32_t value,
                                     const char* format) {
    if (trace.enabled) EnsTraceAddParam(trace, VORNTRACE_PARAM_UNSIGNED, &value, sizeof value, format);
}
inline void EnsTraceAddParamU32(tEnsTraceClientRecord& trace, uint32_t value, const char* format) {
    EnsTraceAddParamUnsigned(trace, value, format);
}
inline void EnsTraceAddParamUnsigned2(tEnsTraceClientRecord& trace, uint32_t value,
                                      const char* format) {
    EnsTraceAddParamUnsigned(trace, value, format);
}
// Type 1, size 4.
inline void EnsTraceAddParamSigned(tEnsTraceClientRecord& trace, int32_t value, const char* format) {
    if (trace.enabled) EnsTraceAddParam(trace, VORNTRACE_PARAM_SIGNED, &value, sizeof value, format);
}
// Type 2, size 8.
inline void EnsTraceAddParamU64(tEnsTraceClientRecord& trace, uint64_t value, const char* format) {
    if (trace.enabled) EnsTraceAddParam(trace, VORNTRACE_PARAM_UNSIGNED, &value, sizeof value, format);
}
// Type 2, size 1.
inline void EnsTraceAddParamU8(tEnsTraceClientRecord& trace, uint8_t value, const char* format) {
    if (trace.enabled) EnsTraceAddParam(trace, VORNTRACE_PARAM_UNSIGNED, &value, sizeof value, format);
}
// Type 4, size 8: the pointer value.
inline void EnsTraceAddParamPointer(tEnsTraceClientRecord& trace, const void* pointer,
                                    const char* format) {
    if (!trace.enabled) return;
    const uint64_t value = reinterpret_cast<uintptr_t>(pointer);
    EnsTraceAddParam(trace, VORNTRACE_PARAM_POINTER, &value, sizeof value, format);
}
// Type 5: the text stored inline; size = length + 1, at most 255 (a longer
// text is cut to 254 characters and its NUL). A null text counts as empty.
void EnsTraceAddParamText(tEnsTraceClientRecord& trace, const char* text, const char* format);

// Scope guard that runs EnsTraceEnd when it goes out of scope, also while an
// exception leaves the traced function.
class cEnsTraceEndGuard {
public:
    explicit cEnsTraceEndGuard(tEnsTraceClientRecord& trace) : trace_(trace) {}
    ~cEnsTraceEndGuard() {
        if (trace_.enabled) EnsTraceEnd(trace_);
    }
    cEnsTraceEndGuard(const cEnsTraceEndGuard&) = delete;
    cEnsTraceEndGuard& operator=(const cEnsTraceEndGuard&) = delete;

private:
    tEnsTraceClientRecord& trace_;
};
