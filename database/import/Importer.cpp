/*
 * Routes a source file to the reader of its file type and folds the reader's outcome into a
 * cEnsStatus. callReader holds the switch over the types; tImporter::Import wraps it with log
 * lines and a null check, while the functions registered by installReaderEntryPoints go straight
 * to it. Registration runs when the library loads, so imports find their readers without a setup
 * call.
 */
#include "database/import/Importer.h"

#include "database/core/DbStatus.h"
#include "database/import/ImportSupport.h"
#include "database/layout/LayoutValidator.h"
#include "database/import/ReaderEntryPoints.h"
#include "database/open/DebugLog.h"
#include "database/open/ExceptionStatus.h"
#include "database/open/ImporterDispatch.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

// The line is the caller's own __LINE__, so the stored status tells which case of callReader
// produced the code.
void mergeReaderStatus(int32_t code, int line, cEnsStatus& status) {
    setDbStatus(status, kFileImporter, static_cast<uint32_t>(line), code);
}

}  // namespace

void callReader(int32_t fileType, const std::string& sourcePath, DbIndex* database, cEnsStatus& status) {
    switch (static_cast<DbFileType>(fileType)) {
        case DbFileType::Fibex:
            return mergeReaderStatus(importFibex(sourcePath.c_str(), database), __LINE__, status);
        case DbFileType::Dbc:
        case DbFileType::Kcd:
            return mergeReaderStatus(importDbcKcd(sourcePath.c_str(), database), __LINE__, status);
        case DbFileType::Ldf:
            return mergeReaderStatus(importLdf(sourcePath.c_str(), database), __LINE__, status);
        case DbFileType::Autosar: {
            cEnsStatus readerStatus;
            // An exception becomes part of readerStatus instead of leaving callReader, so a thrown
            // and a reported failure both reach the caller through the Merge below.
            try {
                importArxml(sourcePath, database, readerStatus);
            } catch (...) {
                translateCurrentException(readerStatus, kFileImporter, __LINE__);
            }
            status.Merge(readerStatus);
            return;
        }
        default:
            return mergeReaderStatus(kelvornErrDbUnknownFileType, __LINE__, status);
    }
}

void tImporter::Import(const std::string& sourcePath, DbIndex* database, cEnsStatus& status) {
    dbLog("---------------------- import start: %s \n", sourcePath.c_str());
    // A status of its own keeps the end line below to the code of this import, whatever the
    // caller's status already held.
    cEnsStatus readerStatus;
    if (database == nullptr)
        setDbStatus(readerStatus, kFileImporter, __LINE__, kelvornErrBadArgument);
    else
        callReader(m_fileType, sourcePath, database, readerStatus);
    // The AUTOSAR reader reports through the status alone: its end line shows 0.
    const bool autosar = m_fileType == static_cast<int32_t>(DbFileType::Autosar);
    dbLog("--------------------- import end: Status= 0x%X\n",
          autosar ? 0u : static_cast<unsigned>(readerStatus.GetCode()));
    status.Merge(readerStatus);
}

uint32_t tImporter::GetVersion() const { return kImporterVersion; }

void installReaderEntryPoints() {
    // Every import ends with the layout validation of its frames and PDUs.
    installImportLayoutChecks();
    for (int32_t type = 0; type <= static_cast<int32_t>(DbFileType::Autosar); ++type) {
        // Each function captures its type by value. The index is the function's own parameter
        // copy, so the pointer handed to the reader is valid only during the call.
        setImporter(static_cast<DbFileType>(type),
                    [type](const std::string& source, DbIndex index, cEnsStatus& status) {
                        callReader(type, source, &index, status);
                    });
    }
}

namespace {
// The deliverable links this library whole: the readers are in place as
// soon as it loads.
struct InstallAtLoad {
    InstallAtLoad() { installReaderEntryPoints(); }
} g_installAtLoad;
}  // namespace

}  // namespace kelvorndb
