/*
 * Keeps a table with one reader function per source type, indexed by the numeric value of the
 * type, and runs the one that fits a file. runImporter checks the type, then the reader, then the
 * file itself, and the first failure decides the status.
 */
#include "database/open/ImporterDispatch.h"

#include <array>

#include "database/core/DbFileType.h"
#include "database/core/DbStatus.h"
#include "database/open/DebugLog.h"
#include "database/open/ExceptionStatus.h"
#include "database/open/OpenFileIds.h"
#include "database/open/SourceFile.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

constexpr std::size_t kReaderTypes = 5;  // FIBEX, DBC, KCD, LDF, AUTOSAR

// A local static is built on first use, so a reader may register during static initialisation,
// whatever the order of the source files.
std::array<ImportFunction, kReaderTypes>& importers() {
    static std::array<ImportFunction, kReaderTypes> table;
    return table;
}

bool hasReaderSlot(DbFileType type) { return static_cast<std::size_t>(type) < kReaderTypes; }

}  // namespace

void setImporter(DbFileType type, ImportFunction importer) {
    if (hasReaderSlot(type)) importers()[static_cast<std::size_t>(type)] = std::move(importer);
}

bool hasImporter(DbFileType type) {
    return hasReaderSlot(type) && static_cast<bool>(importers()[static_cast<std::size_t>(type)]);
}

uint32_t runImporter(const std::string& source, DbIndex index, cEnsStatus& status) {
    dbLog("---------------------- import start: %s \n", source.c_str());
    DbFileType type = getFileTypeByExtension(source.c_str());
    // Collected apart from the caller's status, so the end line in the log shows this import's own
    // code.
    cEnsStatus importStatus;
    if (!hasReaderSlot(type)) {
        setDbStatus(importStatus, kFileImportDispatch, __LINE__, kelvornErrDbUnknownFileType);
    } else if (!hasImporter(type)) {
        setDbStatus(importStatus, kFileImportDispatch, __LINE__, kelvornErrPropertyNotServed);
    } else if (int32_t code = checkSourceFile(source); code != 0) {
        // A pipe, device or folder named like a database reaches no reader.
        setDbStatus(importStatus, kFileImportDispatch, __LINE__, code);
    } else {
        try {
            importers()[static_cast<std::size_t>(type)](source, index, importStatus);
        } catch (...) {
            // An exception this cannot translate leaves from here, past the end line and the
            // merge.
            translateCurrentException(importStatus, kFileImportDispatch, __LINE__);
        }
    }
    dbLog("--------------------- import end: Status= 0x%X\n", static_cast<unsigned>(importStatus.GetCode()));
    status.Merge(importStatus);
    // Returned after a failure too, so the caller has to look at the status.
    return kImporterVersion;
}

}  // namespace kelvorndb
