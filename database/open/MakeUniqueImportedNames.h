#pragma once
// After an import: signal names repeated within one frame get a numbered
// suffix ("%s_%d").
#include "database/core/DbTypes.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb {

// `database` is row 1 of the imported database's index. The first failure
// (listing, naming or renaming) ends the pass with its status.
void makeUniqueImportedNames(const DbRowHandle& database, cEnsStatus& status);

}  // namespace kelvorndb
