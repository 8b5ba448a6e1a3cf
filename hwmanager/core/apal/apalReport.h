#pragma once
// Platform status codes raised by the hardware manager's platform layer.
#include "foundation/kelapal/quarks/tStatus.h"
#include "hwmanager/core/entry/HwmBuild.h"

namespace nKELAPAL000 {

// Records name the build's component ("kelvrnhm" for CAN/LIN).
inline void HwmApalSetCode(tStatus& status, int64_t code, const char* unit, int line) {
  status.SetCode(code, kelvrnhm::CurrentHwmBuild().componentName, unit, static_cast<uint64_t>(line));
}

// The code of the current errno (table value, or -52008 beyond it).
void HwmApalSetErrno(tStatus& status, const char* unit, int line);

}  // namespace nKELAPAL000
