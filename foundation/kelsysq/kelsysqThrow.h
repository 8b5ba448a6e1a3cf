#pragma once
// How the getters leave with a failed status.
#include <exception>
#include <utility>

#include "foundation/status/kelerrStatus.h"

namespace kelsysq::detail {

// Throws kelerr::Exception carrying `status` when it holds an error and no
// other exception is in flight; otherwise the status is dropped.
inline void ThrowIfFailed(kelerr::Status& status) {
    if (status.IsFatal() && std::uncaught_exceptions() == 0) throw kelerr::Exception(std::move(status));
}

}  // namespace kelsysq::detail
