#pragma once
// Opening databases by name, importing sources into their caches,
// converting a source into an SQLite file, and saving by file type.
#include <cstdint>
#include <functional>
#include <string>

#include "database/core/DbTypes.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb {

// Longest database name and path (characters).
inline constexpr std::size_t kMaxDatabaseNameLength = 255;

// Opens a database file, alias, ".db" file or in-memory name; a stale or
// missing cache is imported first. *index is the open slot, 63 on failure.
void openDatabaseByName(const char* name, DbIndex* index, cEnsStatus& status);

// Fills the cache `index` from `source` (reader by file type, then unique
// names and, when installed, layout validation). Returns the importer version.
uint32_t importDatabase(const std::string& source, DbIndex index, cEnsStatus& status);

// Writes an SQLite cache of `source` to `target`. The file is built beside
// the target and renamed over it only when complete: a failure leaves an
// existing target as it was.
void convertDatabase(const char* source, const char* target, uint64_t baudRate, cEnsStatus& status);

// Writers of the save path: DBC and LDF take a cluster reference, FIBEX the
// database row handle. They report into the status. The format writers
// install themselves (a writer left empty keeps the installed one); a
// missing writer answers 0xBFF6308D.
using ClusterWriter = std::function<void(DbObjectRef cluster, const std::string& target, cEnsStatus& status)>;
using DatabaseWriter = std::function<void(DbIndex database, const std::string& target, cEnsStatus& status)>;
struct SaveWriters {
    ClusterWriter dbc;
    ClusterWriter ldf;
    DatabaseWriter fibex;
};
void setSaveWriters(SaveWriters writers);

// The work of dbaSaveDatabase for a resolved reference.
void saveDatabase(DbObjectRef ref, const DbRowHandle& row, const char* targetPath, cEnsStatus& status);

// Checks run after an import for every frame and PDU (the layout validation
// installs them); unset checks are skipped.
struct ImportLayoutChecks {
    std::function<void(const DbRowHandle& frame, cEnsStatus& status)> frame;
    std::function<void(const DbRowHandle& pdu, cEnsStatus& status)> pdu;
};
void setImportLayoutChecks(ImportLayoutChecks checks);

}  // namespace kelvorndb
