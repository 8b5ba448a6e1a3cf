#include "database/alias/AliasError.h"

#include <cstdio>

#include "foundation/status/kelerrStatus.h"

namespace kelvorndb::alias {

void throwAliasError(int32_t code, std::source_location where) {
    char constant[32];
    std::snprintf(constant, sizeof constant, "(qvStatus_t)(0x%08X)", static_cast<uint32_t>(code));
    kelerr::Status status;
    status.SetCodeWithLocation(code, kelerr::SourceLocation{where.file_name(), static_cast<int>(where.line()),
                                                            "kelvornDB", constant});
    throw kelerr::Exception(std::move(status));
}

void throwIfAliasError(int32_t code, std::source_location where) {
    if (code != 0) throwAliasError(code, where);
}

}  // namespace kelvorndb::alias
