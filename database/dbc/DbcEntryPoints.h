#pragma once
// What the database engine calls of the DBC and KCD formats. The import
// entry, kelvorndb::importDbcKcd, is declared with the other readers' in
// database/import/ReaderEntryPoints.h.
#include <string>

#include "database/core/DbTypes.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndc {

// Writes the CAN cluster `cluster` as a DBC file at `path`; the outcome is
// in `status`.
void saveDatabaseAsDbc(kelvorndb::DbObjectRef cluster, const char* path, cEnsStatus& status);

// Installs the reader and the DBC writer in the open, convert and save
// paths. Runs when the library loads; tests call it themselves.
void installDbcKcdFormats();

}  // namespace kelvorndc
