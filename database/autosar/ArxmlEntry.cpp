// The AUTOSAR reader's entry point, called by the importer for ".arxml".
#include "database/autosar/ArxmlImport.h"
#include "database/autosar/ArxmlStatus.h"
#include "database/import/ReaderEntryPoints.h"
#include "database/open/ExceptionStatus.h"

namespace kelvorndb {

void importArxml(const std::string& sourcePath, DbIndex* database, cEnsStatus& status) {
    try {
        kelvornar::runArxmlImport(sourcePath, database, status);
    } catch (...) {
        translateCurrentException(status, kelvornar::kFileArxmlEntry, __LINE__);
    }
}

}  // namespace kelvorndb
