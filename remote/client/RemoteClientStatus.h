#pragma once
// Where the remote client reports from, and the conversion of the exception
// in flight into the status an export returns.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/host/CallCancellation.h"
#include "kelvornStatus.h"

namespace nVORNRAPIC100 {

using nZOVURA000::cExceptionBase;

inline constexpr uint32_t kRemoteClientComponent = 29;
inline constexpr uint32_t kPathGetterFileId = 1;
inline constexpr uint32_t kExportsFileId = 2;
inline constexpr char kComponentName[] = "kelvornc";

// Call only inside a catch handler: cExceptionBase gives its status word's
// code, kelerr::Exception its record's code, anything else
// kelvornErrRemoteCall.
int32_t StatusFromCurrentException() noexcept;

// The frame of an export: runs `body` with cancellation disabled (a host
// thread cancelled meanwhile ends at its next cancellation point after the
// call) and turns what it throws into the status; an unwinding that still
// comes is let through.
template <typename Body>
int32_t RunRemoteExport(Body&& body) {
    const tCallCancellation cancellation;
    try {
        return body();
    } catch (...) {
        if (CaughtForeignUnwinding()) throw;
        return StatusFromCurrentException();
    }
}

}  // namespace nVORNRAPIC100
