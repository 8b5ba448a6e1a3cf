#pragma once
// Saving an open database as a FIBEX 3.1.1 document, read straight from its
// cache, and the writer's place in the save path.
#include <string>

#include "database/core/DbTypes.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvornfxw {

// Writes the document and commits it over `target`; the status holds the
// outcome. Failures leave the target as it was and no temporary file.
void writeFibexDocument(kelvorndb::DbIndex database, const std::string& target, cEnsStatus& status);

// Writes the document, then records the saved file as the cache's source
// (unless the database handed out row ids beyond the cache's range or has
// no signature row), so that opening the saved file reuses the cache.
void saveDatabaseAsFibex(kelvorndb::DbIndex database, const std::string& target, cEnsStatus& status);

// Installs saveDatabaseAsFibex as the FIBEX writer of the save path (also
// done when the library loads).
void installFibexWriter();

}  // namespace kelvornfxw
