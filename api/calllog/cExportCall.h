#pragma once
// The frame every export runs in: its status word, the trace record
// (component 8) and, while the call-logging tool is on, the call-log
// record. An export packs its inputs, runs its checks and its one call,
// translates the status, packs its outputs and returns through Return();
// the call completes before a cancellation acts.
//
// With tracing off the trace packers cost one flag test; with logging off
// the log calls cost nothing after OpenLog.
#include <cstdint>

#include "api/calllog/CallLog.h"
#include "api/core/ApiStatus.h"
#include "foundation/host/CallCancellation.h"
#include "foundation/traceclient/EnsTrace.h"

namespace nVORNAPI120 {

// Appends an IEEE double (type 3, size 8).
void EnsTraceAddParamDouble(tEnsTraceClientRecord& trace, const char* format, double value);
// Appends a text of at most `size` bytes that need not end in a NUL.
void EnsTraceAddParamTextBounded(tEnsTraceClientRecord& trace, const void* text, uint32_t size,
                                 const char* format);

class cExportCall {
public:
    cExportCall(const char* name, uint32_t line);
    ~cExportCall();
    cExportCall(const cExportCall&) = delete;
    cExportCall& operator=(const cExportCall&) = delete;

    // ---- trace -----------------------------------------------------------
    bool Tracing() const { return m_trace.enabled; }
    void TraceU32(uint32_t value, const char* format) { EnsTraceAddParamUnsigned(m_trace, value, format); }
    void TraceI32(int32_t value, const char* format) { EnsTraceAddParamSigned(m_trace, value, format); }
    void TraceU64(uint64_t value, const char* format) { EnsTraceAddParamU64(m_trace, value, format); }
    void TraceDouble(double value, const char* format) {
        if (m_trace.enabled) EnsTraceAddParamDouble(m_trace, format, value);
    }
    void TracePointer(const void* pointer, const char* format) { EnsTraceAddParamPointer(m_trace, pointer, format); }
    // A text only when it is not null (at most 254 characters).
    void TraceText(const char* text, const char* format) {
        if (m_trace.enabled && text) EnsTraceAddParamText(m_trace, text, format);
    }
    // A text of at most `size` bytes that need not end in a NUL.
    void TraceTextBounded(const void* text, uint32_t size, const char* format) {
        if (m_trace.enabled) EnsTraceAddParamTextBounded(m_trace, text, size, format);
    }
    // The value at a pointer, only when the pointer is not null.
    void TraceU32At(const uint32_t* value, const char* format) {
        if (value) TraceU32(*value, format);
    }

    // ---- call log ----------------------------------------------------------
    // Opens the call-log record under `logName` when logging is on.
    bool OpenLog(const char* logName);
    bool Logging() const { return m_cookie != nullptr; }
    void LogParam(const void* address, uint32_t elementSize, uint32_t totalSize, const char* name, uint32_t type);
    template <typename T>
    void LogValue(const T& value, const char* name, uint32_t type) {
        LogParam(&value, sizeof(T), sizeof(T), name, type);
    }
    // A text as its characters and length; a null text as a null pointer.
    void LogText(const char* text, const char* name, uint32_t type = kLogTextValue);
    void EndParams();
    void LogReturn(const void* address, uint32_t elementSize, uint32_t totalSize, const char* name, uint32_t type);
    template <typename T>
    void LogReturnValue(const T* value, const char* name, uint32_t type) {
        if (value) LogReturn(value, sizeof(T), sizeof(T), name, type);
    }

    // ---- end -------------------------------------------------------------------
    // The public code of the status (logged to the error log).
    int32_t Translate();
    // Ends the call log and the trace with `result` and returns it.
    int32_t Return(int32_t result);
    // Translate, then Return.
    int32_t Finish() { return Return(Translate()); }

    ::cEnsStatus status;

private:
    // First made, last ended: the trace, the call log and the error log are
    // written whole before a cancellation acts.
    const tCallCancellation m_completesFirst;
    tEnsTraceClientRecord m_trace;
    tKelScopeCookie m_cookie = nullptr;
    uint32_t m_params = 0;
    uint32_t m_returns = 0;
    bool m_ended = false;
};

}  // namespace nVORNAPI120
