/*
 * Collects one traced call in a caller-owned record: begin asks the library whether to trace,
 * parameters are packed one after another, and end hands the record over with its final length.
 * The enabled flag set at begin makes the later calls do nothing when tracing is off.
 */
#include "foundation/traceclient/EnsTrace.h"

#include <cstring>

namespace {

constexpr uint32_t kAreaSize = VORNTRACE_PARAMETER_AREA_SIZE;
constexpr size_t kTextSizeMax = 255;

}  // namespace

bool EnsTraceBegin(tEnsTraceClientRecord& trace, uint32_t component, uint32_t id1,
                   uint32_t id2, const char* functionName) {
    trace.enabled = vornTrace_EnsTraceInit(component) != 0;
    trace.cursor = 0;
    if (!trace.enabled) return false;

    tEnsTraceRecord& record = trace.record;
    record.component = component;
    record.id1 = id1;
    record.id2 = id2;
    const size_t length =
        functionName ? strnlen(functionName, VORNTRACE_FUNCTION_NAME_MAX) : 0;
    std::memcpy(record.function, functionName ? functionName : "", length);
    std::memset(record.function + length, 0, sizeof(record.function) - length);
    vornTrace_EnsTraceBegin(&record);
    return true;
}

void EnsTraceEnd(tEnsTraceClientRecord& trace) {
    if (!trace.enabled) return;
    trace.record.parameterLength = trace.cursor;
    vornTrace_EnsTraceEnd(&trace.record);
}

bool EnsTraceAddParam(tEnsTraceClientRecord& trace, uint8_t type, const void* value,
                      uint8_t size, const char* format) {
    if (!trace.enabled) return false;
    if (!format) format = "";
    // This test must precede the subtraction below, which is unsigned and would wrap.
    if (trace.cursor > kAreaSize) return false;
    const size_t formatSize = std::strlen(format) + 1;
    // A 4-byte value with format "%x " takes 2 + 4 + 4 = 10 bytes. An entry that does not fit
    // leaves the cursor alone, so a smaller one may still follow.
    const size_t entrySize = 2 + size_t(size) + formatSize;
    if (kAreaSize - trace.cursor < entrySize) return false;

    uint8_t* at = trace.record.parameters + trace.cursor;
    at[0] = type;
    at[1] = size;
    if (size) std::memcpy(at + 2, value, size);
    std::memcpy(at + 2 + size, format, formatSize);
    trace.cursor += static_cast<uint32_t>(entrySize);
    return true;
}

void EnsTraceAddParamText(tEnsTraceClientRecord& trace, const char* text, const char* format) {
    if (!trace.enabled) return;
    if (!text) text = "";
    char value[kTextSizeMax];
    // Stopping at 254 keeps length + 1 within the one-byte size field.
    const size_t length = strnlen(text, kTextSizeMax - 1);
    std::memcpy(value, text, length);
    value[length] = '\0';
    EnsTraceAddParam(trace, VORNTRACE_PARAM_TEXT, value, static_cast<uint8_t>(length + 1), format);
}
