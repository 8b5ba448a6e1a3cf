#pragma once
// The entry points of the format readers. Each fills the open database
// *database from the source file through the import interface.
#include <cstdint>
#include <string>

#include "database/core/DbTypes.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb {

// 0 success, negative error, positive warning.
int32_t importDbcKcd(const char* sourcePath, DbIndex* database);
int32_t importLdf(const char* sourcePath, DbIndex* database);
int32_t importFibex(const char* sourcePath, DbIndex* database);
// Merges its outcome (and any exception raised inside) into `status`.
void importArxml(const std::string& sourcePath, DbIndex* database, cEnsStatus& status);

}  // namespace kelvorndb
