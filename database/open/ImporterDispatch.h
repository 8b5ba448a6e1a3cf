#pragma once
// Where the format readers plug into the open and convert paths: one import
// function per source file type. The readers register themselves; a type
// without a reader cannot be imported yet.
#include <cstdint>
#include <functional>
#include <string>

#include "database/core/DbTypes.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb {

// The importer version stored in every cache's signature row.
inline constexpr uint32_t kImporterVersion = 0x2E4018A6;

// Fills the open database `index` from `source`; failures and warnings go
// into `status`.
using ImportFunction = std::function<void(const std::string& source, DbIndex index, cEnsStatus& status)>;

// Installs (or, with an empty function, removes) the reader of `type`.
// Only the types 0-4 (FIBEX, DBC, KCD, LDF, AUTOSAR) have readers.
void setImporter(DbFileType type, ImportFunction importer);
bool hasImporter(DbFileType type);

// Runs the reader of the source's file type. Another type: 0xBFF6313E; a
// type whose reader is not installed: 0xBFF6308D. Returns the importer version.
uint32_t runImporter(const std::string& source, DbIndex index, cEnsStatus& status);

}  // namespace kelvorndb
