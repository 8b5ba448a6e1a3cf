#pragma once
// Set-up steps both back ends share.
#include "foundation/kelapal/protons/tMutex.h"
#include "foundation/kelapal/quarks/tStatus.h"

namespace nVORNTRACE000 {

// Records a mutex that could not be made, and a depth of 0 or less, into
// the caller's status with the trace library's component. Returns whether
// the back end may go on.
bool CheckBackendSetup(const nKELAPAL000::tMutex& mutex, int depth, nKELAPAL000::tStatus& status,
                       const char* sourceFile = __builtin_FILE(), int sourceLine = __builtin_LINE());

}  // namespace nVORNTRACE000
