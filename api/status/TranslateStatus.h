#pragma once
// The last step of every export: the internal status word becomes the
// public status code, and errors and warnings go to the error log.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"

namespace nVORNAPI120 {

class cStatusLogger;

// Family of the product's public codes.
inline constexpr int32_t kPublicFamilyBase = 0x3FF63000;
inline constexpr int32_t kPublicFamilyMask = 0x7FFFFC00;

// Logs a non-empty status (when the log's switches allow) and returns its
// public code: 0 for an empty status, a platform code of 0 or below as it
// is, any other platform code 0xBFF63001, product codes of the family with
// their own severity, and anything else an internal error (the status word
// is then changed to kind "Internal"). Completes before a cancellation acts.
int32_t TranslateAndLogStatus(::cEnsStatus& status);

// The process's logger, created on first use; null while its creation
// fails.
cStatusLogger* GetStatusLogger();

// Category text of a status kind ("User", "Internal", "System Service").
const char* StatusCategory(const ::cEnsStatus& status);

}  // namespace nVORNAPI120
