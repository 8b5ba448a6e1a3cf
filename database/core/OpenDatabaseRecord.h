#pragma once
// The record an open-database slot holds.
#include <cstdint>
#include <string>

#include "database/core/CTmpFileProps.h"
#include "database/core/PendingRowWrites.h"
#include "database/core/SqlStatementCache.h"

struct sqlite3;

namespace kelvorndb {

struct OpenDatabaseRecord {
    // Longest registered name and cache path a slot keeps (characters).
    static constexpr size_t kMaxText = 255;

    sqlite3* connection = nullptr;     // the cache file's connection
    uint32_t index = 0;                // the slot's index
    uint64_t openSerial = 0;           // unique to this open of the slot in the process
    int32_t openCount = 1;             // opens not yet closed
    uint8_t showInvalid = 0;           // qvPropDatabase_ShowInvalidFromOpen
    uint8_t largeRowId = 0;            // a row id above 0x8FFFFFE was handed out
    uint64_t defaultBaudRate = 0;      // from the alias; 0 when none
    uint64_t defaultCanFdBaudRate = 0;
    uint8_t ignoreAppProtocol = 0;
    uint32_t defaultCanFdIsoMode = 0;
    std::string registeredName;        // the name the slot is found by
    std::string cachePath;             // SQLite file path or ":memory:"
    CTmpFileProps tmpFileProps;        // values without an SQL column
    uint32_t lastUndefinedProp = 0;    // last required property found undefined
    SqlStatementCache statements;      // statements by text; cleared before the connection closes
    PendingRowWrites pendingWrites;    // an import's held-back column writes
};

}  // namespace kelvorndb
