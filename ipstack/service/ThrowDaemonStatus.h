#pragma once
// Raises a status the daemon makes, at the caller's location.
#include "ipstack/shared/IpStackLocation.h"

namespace nKELVRNIPSTACKS_23_8 {

[[noreturn]] inline void ThrowDaemonStatus(int32_t code, const kelerr::SourceLocation& location) {
    kelerr::Status status;
    status.SetCodeWithLocation(code, location);
    throw kelerr::Exception(std::move(status));
}

}  // namespace nKELVRNIPSTACKS_23_8
