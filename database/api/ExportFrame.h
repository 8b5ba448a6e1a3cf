#pragma once
// The frame every locking export runs its work in: the API lock, the
// caller's status (a scratch word when none is given) and the translation
// of every exception into that status.
#include <cstdint>
#include <utility>

#include "database/api/ApiLock.h"
#include "database/core/DbStatus.h"
#include "database/core/DbTypes.h"
#include "database/open/ExceptionStatus.h"
#include "database/open/OpenFileIds.h"
#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/host/CallCancellation.h"
#include "foundation/host/HostDescriptor.h"
#include "kelvornStatus.h"

namespace kelvorndb {

inline void setExportStatus(cEnsStatus& status, uint32_t line, int32_t code) {
    setDbStatus(status, kFileExports, line, code);
}

// Inside a catch handler: the exception in flight into `status`; what the
// translation table does not know becomes an internal error.
inline void translateExportException(cEnsStatus& status, uint32_t line) {
    try {
        translateCurrentException(status, kFileExports, line);
    } catch (...) {
        status.SetInternalError(kDbComponent, kFileExports, line);
    }
}

template <typename Work>
void runLocked(cEnsStatus* callerStatus, uint32_t line, Work&& work) {
    cEnsStatus scratch;
    cEnsStatus& status = callerStatus ? *callerStatus : scratch;
    // No export is a cancellation point: a cancellation waits for its end.
    const tCallCancellation cancellation;
    ApiLockGuard guard;
    try {
        work(status);
    } catch (...) {
        translateExportException(status, line);
    }
}

// runLocked for an export that opens files: in a host that closed its
// standard descriptors, what the readers and writers open lands above 2.
template <typename Work>
void runLockedOnFiles(cEnsStatus* callerStatus, uint32_t line, Work&& work) {
    const tStandardDescriptorsHeld held;
    runLocked(callerStatus, line, std::forward<Work>(work));
}

// The row of a reference of an open database; 0xBFF63131 and the invalid
// handle otherwise.
DbRowHandle resolveRef(DbObjectRef ref, cEnsStatus& status, uint32_t line);

// Records 0xBFF6308D: the export does not serve this request.
inline void reportNotServed(cEnsStatus& status, uint32_t line) {
    setExportStatus(status, line, kelvornErrPropertyNotServed);
}

}  // namespace kelvorndb
