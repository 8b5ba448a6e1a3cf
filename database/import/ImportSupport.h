#pragma once
// Helpers shared by the import interface's sources.
#include <cstdint>

#include "database/core/DbTypes.h"
#include "database/core/OpenDatabaseRecord.h"
#include "database/import/ImportTypes.h"

namespace kelvorndb {

// File ids of the import sources (component 14).
enum ImportFileId : uint32_t {
    kFileImportInterface = 24,
    kFileImporter = 25,
};

// The record of *database; 0xBFF630C0 for a null pointer, 0xBFF63131 when
// the index is not open.
int32_t resolveImportDatabase(const DbIndex* database, OpenDatabaseRecord** record);

// An SQLite result as an import status: 0, 0xBFF63153 for busy when
// `busyDistinct`, else 0xBFF63001.
int32_t importSqlStatus(int sqliteCode, bool busyDistinct);

// The last inserted row id as an import object id.
ImportObjectId lastInsertedId(OpenDatabaseRecord& record);

// Writes an error to the debug log and returns `code`.
int32_t importFailure(int32_t code, int line, const char* sourceFile);
#define KEL_IMPORT_FAIL(code) ::kelvorndb::importFailure((code), __LINE__, __FILE__)

// State that carries a transmit time over to the tolerance that follows it.
// Process-wide; relies on the API lock.
struct ImportTimingState {
    uint32_t timingParentType = 0;  // PDU or TRIGGERING
    double lastTransmitTime = 0.0;
    bool transmitTimeWritten = false;
    uint32_t transmitTimeId = 0;
};
ImportTimingState& importTimingState();

}  // namespace kelvorndb
