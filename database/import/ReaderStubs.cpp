// Entry points of the format readers that are not built yet: each answers
// "not supported". They are weak, so a reader's own definition replaces them;
// a reader that lands removes its entry here.
#include "database/core/DbStatus.h"
#include "database/import/ImportSupport.h"
#include "database/import/ReaderEntryPoints.h"
#include "kelvornStatus.h"

namespace kelvorndb {

__attribute__((weak)) int32_t importDbcKcd(const char*, DbIndex*) { return kelvornErrNotSupported; }

}  // namespace kelvorndb
