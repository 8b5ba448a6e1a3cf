#pragma once
// Status-word helpers of the plug-in and its rule for turning exceptions
// into a caller's status.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvrnpi {

// Status components of the plug-in.
inline constexpr uint32_t kEntryComponent = 26;  // entry layer and facade

// True when a product code (kind 1) is held.
inline bool IsPublicCode(const cEnsStatus& status) { return status.GetKind() == cEnsStatus::kKindUser; }

// Replaces the code of a product-code status, keeping severity and location.
void ReplaceCode(cEnsStatus& status, int32_t code);

// Turns a recorded warning into an error.
void MakeFatal(cEnsStatus& status);

// Call inside catch (...): folds the exception in flight into the status:
// a status exception is merged, a status-record exception becomes a
// platform-kind error with its code, bad_alloc the out-of-memory code, any
// other std::exception an internal error. Anything else is rethrown.
void CatchIntoStatus(cEnsStatus* status, uint32_t component, uint32_t fileId, uint32_t line);

// Throws the status exception when the status holds an error.
inline void RaiseIfError(const cEnsStatus& status) { ThrowIfEnsError(status); }

}  // namespace kelvrnpi
