#pragma once
// The LDF import entry. kelvorndb::importLdf (database/import/
// ReaderEntryPoints.h) runs readLdf and maps its result to a status.
#include "database/core/DbTypes.h"
#include "database/ldf/ToParseResult.h"

namespace kelvornldf {

// Parses the file, converts the model into the database and logs the
// outcome into the import report; does nothing when `result` holds an error.
void readLdf(const char* sourcePath, kelvorndb::DbIndex* targetDatabase, ToParseResult& result);

}  // namespace kelvornldf
