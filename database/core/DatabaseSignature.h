#pragma once
// The tDataBase signature row of a cache file: which source it was imported
// from, that source's time and size, and how the import ended.
#include <cstdint>
#include <string>

#include "database/core/DbTypes.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb {

// Cache format version written into the signature row. A cache of another
// version is stale and imported again: 0x90002 added the lookup indexes
// (Schema.cpp) to the 0x90001 format.
inline constexpr uint32_t kCacheFormatVersion = 0x90002;

// Writes (updates or inserts) the signature row, applies the alias settings
// to clusters when given, and commits. Busy: 0xBFF63153; another statement
// failure: internal error; COMMIT/BEGIN failure: its code as an error.
void writeDatabaseSignature(DbIndex index, const char* sourceFile, int64_t time, uint64_t size,
                            uint32_t importerVersion, const AliasSettings* alias,
                            int32_t importStatus, cEnsStatus& status);

// Reads the signature row; every output is optional. No row: 0xBFF6313F;
// the row cannot be selected: 0xBFF63147; a NULL column: 0xBFF6313B.
// firstClusterBaudRate: speedH << 32 | speedL of the first cluster (0 when
// either is NULL); no cluster: 0xBFF6313F.
void readDatabaseSignature(DbIndex index, uint32_t* version, int64_t* time, uint64_t* size,
                           uint32_t* importerVersion, uint64_t* firstClusterBaudRate,
                           int32_t* importStatus, cEnsStatus& status);

// The "file" column of the signature row. No row: 0xBFF6313F; statement
// failures pass through. Returns 0 on success.
int32_t readDatabaseSourceFile(DbIndex index, std::string& sourceFile);

// DbFileType of the signature row's "file" column; Other when there is no
// row or the statement fails.
DbFileType sourceFileType(DbIndex index);

}  // namespace kelvorndb
