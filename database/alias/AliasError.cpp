/*
 * Turns a nonzero status code into a thrown kelerr::Exception that carries the caller's location
 * and the code as text.
 */
#include "database/alias/AliasError.h"

#include <cstdio>

#include "foundation/status/kelerrStatus.h"

namespace kelvorndb::alias {

void throwAliasError(int32_t code, const char* file, int line) {
    // The text takes 24 characters plus the NUL, so it fits.
    char constant[32];
    std::snprintf(constant, sizeof constant, "(qvStatus_t)(0x%08X)", static_cast<uint32_t>(code));
    kelerr::Status status;
    status.SetCodeWithLocation(code, kelerr::SourceLocation{file, line, "kelvornDB", constant});
    throw kelerr::Exception(std::move(status));
}

void throwIfAliasError(int32_t code, const char* file, int line) {
    if (code != 0) throwAliasError(code, file, line);
}

}  // namespace kelvorndb::alias
