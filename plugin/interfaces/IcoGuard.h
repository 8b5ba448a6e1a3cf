#pragma once
// Runs an interface-object operation that may throw, turning what it throws
// into the caller's status. Does nothing when the status holds an error.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"
#include "plugin/hwaccess/PlugInStatus.h"
#include "plugin/interfaces/IcoIds.h"

namespace kelvrnpi {

template <typename Operation>
void RunGuarded(cEnsStatus* status, uint32_t fileId, uint32_t line, Operation operation) {
    if (!status || status->IsFatal()) return;
    try {
        operation();
    } catch (...) {
        CatchIntoStatus(status, kIcoComponent, fileId, line);
    }
}

// Throws an error of an interface object.
[[noreturn]] inline void RaiseIco(uint32_t fileId, uint32_t line, int32_t code) {
    throw nZOVURA000::cExceptionBase(kIcoComponent, fileId, line, code);
}
[[noreturn]] inline void RaiseIcoInternal(uint32_t fileId, uint32_t line) {
    throw nZOVURA000::cExceptionBase(kIcoComponent, fileId, line);
}

}  // namespace kelvrnpi
