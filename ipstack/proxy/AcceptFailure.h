#pragma once
// Which accept failures of a proxy server are transient: one peer's aborted
// connection or a short shortage must not end the process.
#include "foundation/status/kelerrStatus.h"

namespace nKELVRNIPSTACK_23_8 {

enum class tAcceptFailure {
    fatal,            // ends the server thread (and the process)
    retry,            // aborted or reset connection, would-block, no buffers
    retryAfterPause,  // too many open files
};

inline constexpr long kAcceptPauseMilliseconds = 100;

// The failure of an accept on either side: the kit's socket-error codes,
// or the host's errno in the detail's "internal_error".
tAcceptFailure ClassifyAcceptFailure(const kelerr::Status& status);

}  // namespace nKELVRNIPSTACK_23_8
