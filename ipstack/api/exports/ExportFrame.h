#pragma once
// The frame every export of the client library runs in:
//
//   return RunStatusExport(StackIpcName(handle), [&](kelerr::Status& status) {
//       KELVRNIPSTACK_REQUIRE(out != nullptr, kelvrnipstackErrInvalidArgument);
//       ...
//   });
//
// The body runs the checks and the call with the export's local status; an
// exception leaving it is turned into that status by the handler ladder
// (StatusFromCurrentException); the status becomes the thread's last status.
// References the body takes are released when it returns or throws, so
// before the ladder runs. The body runs with cancellation disabled; a
// cancellation point export opens its blocking waits (tCancellableWait),
// and the unwinding of a cancellation leaves the frame as it came.
#include <cstdint>
#include <functional>
#include <new>
#include <string>

#include "foundation/host/CallCancellation.h"
#include "foundation/status/kelerrStatus.h"
#include "ipstack/api/exports/LastStatus.h"
#include "ipstack/shared/IpStackLocation.h"
#include "ipstack/stack/ThrowStatus.h"

// Fails the export with `code` at this line unless `condition` holds.
#define KELVRNIPSTACK_REQUIRE(condition, code)                                              \
    do {                                                                                    \
        if (!(condition))                                                                   \
            ::nKELVRNIPSTACK_LIB_23_8::ThrowStatus((code), KELVRNIPSTACK_LOCATION(code)); \
    } while (0)

namespace nKELVRNIPSTACK_LIB_23_8 {

// The IPC name of the stack whose status file a broken connection merges;
// empty (or a null source) for none. Asked only after a broken connection.
using tIpcNameSource = std::function<std::string()>;

// Turns the exception being handled into `status`: transport failure (after
// the status file of `ipcName`) -13028, a stack's IpcException its own code
// and detail, other Thrift failures -13000, a thrown status as it is, out of
// memory -13812, shared memory and process start -13028, anything else
// -13000. Call only inside a catch block.
void StatusFromCurrentException(kelerr::Status& status, const tIpcNameSource& ipcName) noexcept;

// Whether an export stands for a POSIX cancellation point.
enum class tCancel { kCompletes, kCancellationPoint };

// Runs the frame for an export whose result is its status code.
template <class Body>
int32_t RunStatusExport(const tIpcNameSource& ipcName, Body&& body, tCancel cancel = tCancel::kCompletes) {
    const tCallCancellation cancellation(cancel == tCancel::kCancellationPoint);
    kelerr::Status status;
    try {
        body(status);
    } catch (...) {
        if (CaughtForeignUnwinding()) throw;
        StatusFromCurrentException(status, ipcName);
    }
    SetLastStatus(status);
    return status.code;
}

// A name source as the ladder takes it; anything a tIpcNameSource can be
// made of (null, a small callable) is wrapped only when an exception came.
inline const tIpcNameSource& AsIpcNameSource(const tIpcNameSource& source) { return source; }
template <class Source>
tIpcNameSource AsIpcNameSource(const Source& source) {
    return tIpcNameSource(source);
}

// The status of one export. A status without detail has nothing to free,
// so a success ends it without a call into the status code.
class tExportStatus {
public:
    tExportStatus() { new (m_storage) kelerr::Status(); }
    ~tExportStatus() {
        kelerr::Status& status = get();
        if (status.json != nullptr || status.capacity != 0) status.~Status();
    }
    tExportStatus(const tExportStatus&) = delete;
    tExportStatus& operator=(const tExportStatus&) = delete;
    kelerr::Status& get() { return *std::launder(reinterpret_cast<kelerr::Status*>(m_storage)); }

private:
    alignas(kelerr::Status) unsigned char m_storage[sizeof(kelerr::Status)];
};

// Runs the frame for an export with a result of its own; `failure` when an
// exception reached the frame.
template <class Result, class NameSource, class Body>
Result RunResultExport(Result failure, const NameSource& ipcName, Body&& body,
                       tCancel cancel = tCancel::kCompletes) {
    const tCallCancellation cancellation(cancel == tCancel::kCancellationPoint);
    tExportStatus exportStatus;
    kelerr::Status& status = exportStatus.get();
    Result result = failure;
    try {
        result = body(status);
    } catch (...) {
        if (CaughtForeignUnwinding()) throw;
        StatusFromCurrentException(status, AsIpcNameSource(ipcName));
        result = failure;
    }
    SetLastStatus(status);
    return result;
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
