#include "database/dbc/DbcEntryPoints.h"

#include <new>

#include "database/dbc/DbcFileDispatch.h"
#include "database/dbc/DbcImport.h"
#include "database/import/Importer.h"
#include "database/import/ReaderEntryPoints.h"
#include "database/open/DebugLog.h"
#include "database/open/OpenDatabase.h"
#include "kelvornStatus.h"

namespace kelvorndb {

int32_t importDbcKcd(const char* sourcePath, DbIndex* database) {
    if (!sourcePath || !database) return kelvornErrBadArgument;
    try {
        int32_t openFailure = 0;
        std::unique_ptr<kelvorndc::CDbAccess> model = kelvorndc::openDbcKcdFile(sourcePath, true, &openFailure);
        if (!model) return openFailure != 0 ? openFailure : kelvornErrInternal;
        // What the parser read other than written goes to the debug log and
        // makes a successful import a warning.
        for (const std::string& finding : model->readerFindings)
            dbLog("DBC file \"%s\", %s\n", sourcePath, finding.c_str());
        const int32_t result = kelvorndc::convertModel(*model, database);
        return result == 0 && !model->readerFindings.empty() ? kelvornWarnDbImport : result;
    } catch (const std::bad_alloc&) {
        return kelvornErrOutOfMemory;
    } catch (...) {
        // A value a pass cannot convert, or a KCD name that is not UTF-8.
        return kelvornErrInternal;
    }
}

}  // namespace kelvorndb

namespace kelvorndc {

void installDbcKcdFormats() {
    kelvorndb::installReaderEntryPoints();
    kelvorndb::SaveWriters writers;
    writers.dbc = [](kelvorndb::DbObjectRef cluster, const std::string& target, cEnsStatus& status) {
        saveDatabaseAsDbc(cluster, target.c_str(), status);
    };
    kelvorndb::setSaveWriters(std::move(writers));
}

namespace {
// The deliverable links this library whole: the formats are in place as
// soon as it loads.
struct InstallAtLoad {
    InstallAtLoad() { installDbcKcdFormats(); }
} g_installAtLoad;
}  // namespace

}  // namespace kelvorndc
