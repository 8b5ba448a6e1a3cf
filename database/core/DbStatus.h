#pragma once
// How the database core records and raises failures: component 14, one file
// id per source area, the source line. Internal code throws
// nZOVURA000::cExceptionBase; the exports turn it back into a status word.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb {

inline constexpr uint32_t kDbComponent = 14;

// File ids (the "module" of a recorded status) of the core's source areas.
enum DbFileId : uint32_t {
    kFileSchema = 5,
    kFileOpenDbTable = 11,
    kFileSignature = 12,
    kFileDelayedClose = 13,
    kFileRefs = 15,
    kFileStatements = 21,
    kFileSqlHelpers = 23,
    kFilePropertyIds = 31,
    kFileTmpFileProps = 32,
    kFileLockCache = 48,
};

// Records a product code: negative as an error, positive as a warning.
// Code 1 is recorded as an internal error. 0 records nothing.
void setDbStatus(cEnsStatus& status, uint32_t fileId, uint32_t line, int32_t code);

// Throws cExceptionBase carrying the product error `code` (code 1: internal error).
[[noreturn]] void throwDbError(uint32_t fileId, uint32_t line, int32_t code);

// Throws an internal error (code 1).
[[noreturn]] void throwDbInternalError(uint32_t fileId, uint32_t line);

}  // namespace kelvorndb
