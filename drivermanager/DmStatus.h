#pragma once
// Where the driver manager's statuses come from (component 3) and the one
// rule by which its interface methods turn exceptions into a status.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"

namespace nVORNDM120 {

inline constexpr uint32_t kDmComponent = 3;

// Source-file ids.
enum tDmFileId : uint32_t {
    kFileModLoader = 1,
    kFileSessionHandleTable = 2,
    kFileEntryPoints = 3,
    kFileDm2Api = 4,
    kFileDm2PlugIn = 5,
    kFileDmConfig = 6,
    kFileDriverManager = 7,
    kFileHwmRegistry = 8,
    kFileHwSystem = 9,
};

inline void DmError(cEnsStatus* status, uint32_t fileId, uint32_t line, int32_t code) {
    status->SetError(kDmComponent, fileId, line, code);
}
inline void DmInternalError(cEnsStatus* status, uint32_t fileId, uint32_t line) {
    status->SetInternalError(kDmComponent, fileId, line);
}

// Call only inside a catch (...) handler: a cExceptionBase is merged into the
// status, lack of memory becomes 0xBFF63010, any other standard exception an
// internal error. Other exceptions are recorded as internal errors as well,
// so that nothing leaves an interface method.
void StoreCurrentException(cEnsStatus* status, uint32_t fileId, uint32_t line);

}  // namespace nVORNDM120
