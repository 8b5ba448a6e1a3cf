/*
 * Carries one export's trace record and call-log record from the constructor to Return, which
 * writes the result to both and closes them. OpenLog has to succeed before the log calls have any
 * effect, because they test the cookie it stores. Parameters and return values are numbered
 * separately from 0, in the order they are logged, so the order of the calls decides the index the
 * tool sees.
 */
#include "api/calllog/cExportCall.h"

#include <cstring>

#include "api/status/TranslateStatus.h"

namespace nVORNAPI120 {

namespace {

// With its NUL a full text takes 255 bytes, the largest size that the uint8_t passed to
// EnsTraceAddParam can hold.
constexpr size_t kTraceTextMax = 254;

}  // namespace

void EnsTraceAddParamDouble(tEnsTraceClientRecord& trace, const char* format, double value) {
    if (trace.enabled) EnsTraceAddParam(trace, VORNTRACE_PARAM_FLOAT, &value, sizeof value, format);
}

void EnsTraceAddParamTextBounded(tEnsTraceClientRecord& trace, const void* text, uint32_t size,
                                 const char* format) {
    if (!trace.enabled || !text) return;
    const size_t limit = size < kTraceTextMax ? size : kTraceTextMax;
    char value[kTraceTextMax + 1];
    // The search for the NUL stops at the limit, so nothing past `size` is read: 10 bytes without
    // a NUL give length 10 and a parameter of 11 bytes.
    const size_t length = strnlen(static_cast<const char*>(text), limit);
    std::memcpy(value, text, length);
    value[length] = '\0';
    EnsTraceAddParam(trace, VORNTRACE_PARAM_TEXT, value, uint8_t(length + 1), format);
}

cExportCall::cExportCall(const char* name, uint32_t line) {
    EnsTraceBegin(m_trace, kApiComponent, kFileExports, line, name);
}

cExportCall::~cExportCall() {
    // An export left without Return still gets its records closed, with result 0.
    if (!m_ended) Return(0);
}

bool cExportCall::OpenLog(const char* logName) {
    if (!IsCallLoggingOn()) return false;
    m_cookie = kelScopeLog_GetCookie(kCallLogApiId, 0, 1, logName);
    return m_cookie != nullptr;
}

void cExportCall::LogParam(const void* address, uint32_t elementSize, uint32_t totalSize, const char* name,
                           uint32_t type) {
    if (m_cookie) kelScopeLog_SetParamElementSize(m_cookie, m_params++, address, elementSize, totalSize, name, type);
}

void cExportCall::LogText(const char* text, const char* name, uint32_t type) {
    const uint32_t length = text ? uint32_t(std::strlen(text)) : 0;
    LogParam(text, 1, length, name, type);
}

void cExportCall::EndParams() {
    if (m_cookie) kelScopeLog_EndParams(m_cookie, m_params);
}

void cExportCall::LogReturn(const void* address, uint32_t elementSize, uint32_t totalSize, const char* name,
                            uint32_t type) {
    if (m_cookie)
        kelScopeLog_SetReturnElementSize(m_cookie, m_returns++, address, elementSize, totalSize, name, type);
}

int32_t cExportCall::Translate() { return TranslateAndLogStatus(status); }

int32_t cExportCall::Return(int32_t result) {
    // The first call decides what is recorded; a later one only hands its argument back.
    if (m_ended) return result;
    m_ended = true;
    if (m_cookie) {
        // The status is logged as the last return value: after two logged outputs it gets index 2,
        // and EndReturns is told 3. A negative result is marked as not successful.
        kelScopeLog_SetFuncReturnElementSize(m_cookie, m_returns++, &result, sizeof result, sizeof result,
                                             "l_ExternalStatus", kLogStatus, result >= 0);
        // The cookie is passed by address and may come back null, hence the second test before it
        // is freed.
        kelScopeLog_EndReturns(&m_cookie, m_returns);
        if (m_cookie) kelScopeLog_FreeCookie(m_cookie);
        m_cookie = nullptr;
    }
    EnsTraceSetStatus(m_trace, uint32_t(result));
    EnsTraceEnd(m_trace);
    return result;
}

}  // namespace nVORNAPI120
