#pragma once
// The API library's view of the status word: where its own statuses come
// from, the accessors the error log needs, and the translation into the
// public status code.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/host/CallCancellation.h"

namespace nVORNAPI120 {

// Component of every status the API library sets itself.
inline constexpr uint32_t kApiComponent = 8;

// Source-file ids of the API library.
enum tApiFileId : uint32_t {
    kFileExports = 3,
    kFilePlugInLoading = 4,
    kFileStatusLogger = 5,
    kFileSystemProperties = 6,
    kFileVersionInfo = 7,
    kFileSingleton = 9,
    kFileCreation = 13,
    kFileInterfaceName = 15,
    kFileTimestamps = 17,
};

class cEnsStatus : public ::cEnsStatus {
public:
    using ::cEnsStatus::cEnsStatus;
    cEnsStatus() = default;
    cEnsStatus(const ::cEnsStatus& other) : ::cEnsStatus(other) {}

    bool IsUser() const { return GetKind() == kKindUser; }
    bool IsInternal() const { return GetKind() == kKindInternal; }
    bool IsSystemService() const { return GetKind() == kKindSystemService; }

    // Takes a status handed over as two words: only when `info` carries a
    // kind, this word holds no error, and the new word is an error or this
    // one is empty.
    void SetRaw(int32_t code, uint32_t info);

    // The public code of `status` in the family `base` / `mask`. A product
    // status whose code lies outside the family becomes an internal error,
    // also in `status` itself.
    static int32_t ToPublicCode(::cEnsStatus& status, int32_t base, int32_t mask);
};

// Records an error of the API library (component 8).
inline void SetApiError(::cEnsStatus& status, uint32_t fileId, uint32_t line, int32_t code) {
    status.SetError(kApiComponent, fileId, line, code);
}
inline void SetApiInternalError(::cEnsStatus& status, uint32_t fileId, uint32_t line) {
    status.SetInternalError(kApiComponent, fileId, line);
}

// Call only inside a catch handler: turns the exception in flight into the
// status (a status exception's own status; out of memory 0xBFF63010; any
// other exception an internal error). Never throws.
void StoreCurrentException(::cEnsStatus& status, uint32_t fileId, uint32_t line) noexcept;

// Runs `work` and turns whatever it throws into the status. It runs with
// cancellation disabled: a host thread cancelled meanwhile ends at its next
// cancellation point after the call; an unwinding that still comes is let
// through.
template <typename F>
void RunGuarded(::cEnsStatus& status, uint32_t fileId, uint32_t line, F&& work) {
    const tCallCancellation cancellation;
    try {
        work();
    } catch (...) {
        if (CaughtForeignUnwinding()) throw;
        StoreCurrentException(status, fileId, line);
    }
}

}  // namespace nVORNAPI120
