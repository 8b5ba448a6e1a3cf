#pragma once
// The frame every traced export runs in, written once:
//
//   return RunExport(ExportName("qvStart"),
//                    Params(Session(SessionRef), Value(Scope, "Scope %d ", "Scope")),
//                    [&](cExportCall& call) { return ...translated status...; },
//                    Params(Out(Count, "*Count", "Count %d ")));
//
// The trace record is begun under the export's name and line; the inputs
// are traced in order; the call-log record is opened and the inputs are
// logged in order; the body runs its checks and its call and returns the
// status the export returns (translated by the body); the outputs are
// logged, then traced; the call-log and trace records end with the status.
// The whole call runs with cancellation disabled (tCallCancellation).
//
// A parameter is any object with `Trace(cExportCall&)` and
// `Log(cExportCall&)`; those below cover the common kinds. A null trace
// format or log name leaves the parameter out of that record. Parameters
// hold references: build them in the RunExport call itself.
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "api/calllog/CallLog.h"
#include "api/calllog/cExportCall.h"
#include "foundation/host/CallCancellation.h"

namespace nVORNAPI120 {

// The names of an export in its trace record and its call-log record.
struct tExportName {
    const char* name;
    const char* logName;  // nullptr: the export is not call-logged
    uint32_t line;
    bool checksLogTool = false;  // runs the logging tool's version check first

    tExportName& LoggedAs(const char* otherName) {
        logName = otherName;
        return *this;
    }
    tExportName& NotLogged() {
        logName = nullptr;
        return *this;
    }
    tExportName& ChecksLogTool() {
        checksLogTool = true;
        return *this;
    }
};

// The export named `name` at the line it is written on (the builtin, not
// std::source_location, which clang 14 lacks with this standard library).
inline tExportName ExportName(const char* name, uint32_t line = __builtin_LINE()) {
    return tExportName{name, name, line};
}

// ---- trace packers by type -----------------------------------------------------------
inline void TraceValue(cExportCall& call, uint32_t value, const char* format) { call.TraceU32(value, format); }
inline void TraceValue(cExportCall& call, int32_t value, const char* format) { call.TraceI32(value, format); }
inline void TraceValue(cExportCall& call, uint64_t value, const char* format) { call.TraceU64(value, format); }
inline void TraceValue(cExportCall& call, double value, const char* format) { call.TraceDouble(value, format); }
template <typename T>
void TraceValue(cExportCall& call, T* pointer, const char* format) {
    call.TracePointer(pointer, format);
}

// The call-log type of a value: doubles, pointers and integers.
template <typename T>
constexpr uint32_t LogTypeOf() {
    if constexpr (std::is_floating_point_v<T>) return kLogDouble;
    else if constexpr (std::is_pointer_v<T>) return kLogPointer;
    else return kLogInteger;
}

// ---- inputs --------------------------------------------------------------------------------
// A value logged at its own address (the export's parameter).
template <typename T>
struct tValueParam {
    const T& value;
    const char* traceFormat;
    const char* logName;
    uint32_t logType;

    void Trace(cExportCall& call) const {
        if (traceFormat) TraceValue(call, value, traceFormat);
    }
    void Log(cExportCall& call) const {
        if (logName) call.LogValue(value, logName, logType);
    }
};

template <typename T>
tValueParam<T> Value(const T& value, const char* traceFormat, const char* logName,
                     uint32_t logType = LogTypeOf<T>()) {
    return {value, traceFormat, logName, logType};
}
// Traced only.
template <typename T>
tValueParam<T> Traced(const T& value, const char* traceFormat) {
    return {value, traceFormat, nullptr, 0};
}
// Logged only.
template <typename T>
tValueParam<T> Logged(const T& value, const char* logName, uint32_t logType = LogTypeOf<T>()) {
    return {value, nullptr, logName, logType};
}
// A reference to a session, system, device, interface or database object.
inline tValueParam<uint32_t> Ref(const uint32_t& ref, const char* traceFormat, const char* logName) {
    return {ref, traceFormat, logName, kLogPointer};
}
inline tValueParam<uint32_t> Session(const uint32_t& ref) { return Ref(ref, "a_SessionRef %x ", "a_SessionRef"); }
// The session reference as the Ethernet exports name it.
inline tValueParam<uint32_t> EthernetSession(const uint32_t& ref) { return Ref(ref, "SessionRef %x ", "SessionRef"); }

// A text: traced when not null, logged as its characters.
struct tTextParam {
    const char* text;
    const char* traceFormat;
    const char* logName;

    void Trace(cExportCall& call) const {
        if (traceFormat) call.TraceText(text, traceFormat);
    }
    void Log(cExportCall& call) const {
        if (logName) call.LogText(text, logName);
    }
};

inline tTextParam Text(const char* text, const char* traceFormat, const char* logName) {
    return {text, traceFormat, logName};
}
inline tTextParam TracedText(const char* text, const char* traceFormat) { return {text, traceFormat, nullptr}; }

// A buffer: traced as its pointer, logged as its `size` bytes in elements
// of `elementSize` (none when the buffer is null).
struct tBufferParam {
    const void* data;
    uint32_t elementSize;
    uint32_t size;
    const char* traceFormat;
    const char* logName;

    void Trace(cExportCall& call) const {
        if (traceFormat) call.TracePointer(data, traceFormat);
    }
    void Log(cExportCall& call) const {
        if (logName) call.LogParam(data, elementSize, data ? size : 0, logName, kLogPointer);
    }
};

inline tBufferParam InBuffer(const void* data, uint32_t elementSize, uint32_t size, const char* traceFormat,
                             const char* logName) {
    return {data, elementSize, size, traceFormat, logName};
}

// ---- outputs -------------------------------------------------------------------------------
// The value behind an output pointer, when the pointer is not null.
template <typename T>
struct tOutParam {
    const T* value;
    const char* logName;
    uint32_t logType;
    const char* traceFormat;

    void Log(cExportCall& call) const {
        if (logName) call.LogReturnValue(value, logName, logType);
    }
    void Trace(cExportCall& call) const {
        if (traceFormat && value) TraceValue(call, *value, traceFormat);
    }
};

template <typename T>
tOutParam<T> Out(const T* value, const char* logName, const char* traceFormat,
                 uint32_t logType = LogTypeOf<T>()) {
    return {value, logName, logType, traceFormat};
}
// An output reference (logged as a pointer).
inline tOutParam<uint32_t> OutRef(const uint32_t* ref, const char* logName, const char* traceFormat) {
    return {ref, logName, kLogPointer, traceFormat};
}
template <typename T>
tOutParam<T> TracedOut(const T* value, const char* traceFormat) {
    return {value, nullptr, 0, traceFormat};
}

// An output buffer: logged as its `size` bytes (none when it is null).
struct tOutBufferParam {
    const void* data;
    uint32_t elementSize;
    uint32_t size;
    const char* logName;

    void Log(cExportCall& call) const {
        if (call.Logging()) call.LogReturn(data, elementSize, data ? size : 0, logName, kLogPointer);
    }
    void Trace(cExportCall&) const {}
};

inline tOutBufferParam OutBuffer(const void* data, uint32_t elementSize, uint32_t size, const char* logName) {
    return {data, elementSize, size, logName};
}

// The first element of an output buffer, traced when the buffer holds one.
template <typename T>
struct tFirstParam {
    const T* buffer;
    uint32_t size;
    const char* traceFormat;

    void Log(cExportCall&) const {}
    void Trace(cExportCall& call) const {
        if (buffer && size >= sizeof(T)) TraceValue(call, buffer[0], traceFormat);
    }
};

template <typename T>
tFirstParam<T> TraceFirst(const T* buffer, uint32_t size, const char* traceFormat) {
    return {buffer, size, traceFormat};
}

// An output buffer of `*count` elements of `elementSize` bytes, logged when
// both the buffer and the count are given.
struct tOutCountedParam {
    const void* data;
    uint32_t elementSize;
    const uint32_t* count;
    const char* logName;

    void Log(cExportCall& call) const {
        if (call.Logging() && data && count)
            call.LogReturn(data, elementSize, elementSize * *count, logName, kLogPointer);
    }
    void Trace(cExportCall&) const {}
};

inline tOutCountedParam OutCounted(const void* data, uint32_t elementSize, const uint32_t* count,
                                   const char* logName) {
    return {data, elementSize, count, logName};
}

// ---- anything else -----------------------------------------------------------------------
// `report(call)` in the trace record only.
template <typename F>
struct tTraceWith {
    F report;
    void Trace(cExportCall& call) const { report(call); }
    void Log(cExportCall&) const {}
};
template <typename F>
tTraceWith<F> TraceWith(F report) {
    return {report};
}

// `report(call)` in the call-log record only.
template <typename F>
struct tLogWith {
    F report;
    void Trace(cExportCall&) const {}
    void Log(cExportCall& call) const { report(call); }
};
template <typename F>
tLogWith<F> LogWith(F report) {
    return {report};
}

// ---- the frame -----------------------------------------------------------------------------
template <typename... P>
std::tuple<P...> Params(P... params) {
    return std::tuple<P...>(params...);
}

template <typename... In, typename Body, typename... Out>
int32_t RunExport(const tExportName& name, const std::tuple<In...>& inputs, Body&& body,
                  const std::tuple<Out...>& outputs = std::tuple<>()) {
    const tCallCancellation cancellation;
    cExportCall call(name.name, name.line);
    std::apply([&](const auto&... input) { (input.Trace(call), ...); }, inputs);
    if (name.checksLogTool) RunCallLogVersionCheckOnce();
    if (name.logName && call.OpenLog(name.logName)) {
        std::apply([&](const auto&... input) { (input.Log(call), ...); }, inputs);
        call.EndParams();
    }
    const int32_t result = body(call);
    std::apply([&](const auto&... output) { (output.Log(call), ...); }, outputs);
    std::apply([&](const auto&... output) { (output.Trace(call), ...); }, outputs);
    return call.Return(result);
}

}  // namespace nVORNAPI120
