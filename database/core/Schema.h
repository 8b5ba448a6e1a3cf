#pragma once
// The SQLite schema of a cache file: 23 tables, their 5 original indexes and
// the lookup indexes, created in a fixed order with a fixed column order
// (part of the file format).
#include <cstddef>

#include "database/core/OpenDatabaseRecord.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb {

// Number of statements CreateSchema runs.
inline constexpr size_t kSchemaStatementCount = 28 + 26;

// The DDL texts, in creation order.
const char* schemaStatement(size_t n);

// Runs the schema statements in order on the record's connection. The first
// statement SQLite refuses ends the run with an internal error whose line
// tells which statement failed.
void CreateSchema(OpenDatabaseRecord& record, cEnsStatus& status);

}  // namespace kelvorndb
