#pragma once
// Turns the exception in flight into the HRESULT the framework receives, and
// the frame every working slot runs in.
#include <cstdint>

#include "foundation/traceclient/EnsTrace.h"
#include "sysconfig/expert/ExpertIds.h"
#include "sysconfig/framework/wzSysInterfaces.h"

namespace kelvornsae {

// The HRESULT of a status code raised inside the expert.
HRESULT HResultOfCode(int32_t code);

// The text of one of the expert's own HRESULTs (E_NOTIMPL, the item and
// name failures, ...); null for any other value.
const char* ExpertResultText(HRESULT result);

// Call only inside a catch handler: the HRESULT of the exception in flight.
HRESULT HResultOfCurrentException() noexcept;

// Raises E_POINTER (component 18, expert file) when pointer is null.
void RequirePointer(const void* pointer, uint32_t line);

// Runs work (returning an HRESULT) inside a trace record named `name`; every
// exception becomes its HRESULT, which is stored in the record.
template <class Work>
HRESULT RunSlot(const char* name, uint32_t line, Work&& work) noexcept {
    tEnsTraceClientRecord trace;
    EnsTraceBegin(trace, kComponent, kFileExpert, line, name);
    HRESULT result;
    try {
        result = work(trace);
    } catch (...) {
        result = HResultOfCurrentException();
    }
    EnsTraceSetStatus(trace, uint32_t(result));
    if (trace.enabled) EnsTraceEnd(trace);
    return result;
}

}  // namespace kelvornsae
