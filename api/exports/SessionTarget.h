#pragma once
// Finding the plug-in facade behind a session reference for one export.
#include <cstdint>

#include "api/dm/cDmInterface.h"

namespace nVORNAPI120 {

struct tSessionTarget {
    uint32_t handle = 0;
    iPlugInSessionIF* facade = nullptr;

    explicit operator bool() const { return facade != nullptr; }
};

// LookupSessionOfKind with `module` (0: either plug-in). Does nothing when
// the status already holds an error.
inline tSessionTarget FindSession(uint32_t reference, ::cEnsStatus& status, int32_t module = 0) {
    tSessionTarget target;
    if (status.IsFatal()) return target;
    cDmInterface::Instance().LookupSessionOfKind(reference, &target.handle, module, &target.facade, status);
    return target;
}

// Top byte of a reference that names a system, device or interface object.
inline constexpr uint32_t kHardwareRefTopByte = 0x01;

}  // namespace nVORNAPI120
