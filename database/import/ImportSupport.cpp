#include "database/import/ImportSupport.h"

#include <sqlite3.h>

#include "database/core/DbCoreState.h"
#include "database/open/DebugLog.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {
constexpr const char* kTypeNames[] = {
    "Database", "Project", "Cluster", "FrmTrig", "AbsTm", "PDUInst", "PDU", "CycTm",
    "EventTm", "ReqTm", "SigInst", "Mux", "SubFrame", "Signal", "Coding", "Connector",
    "ECU", "TxTrig", "RxTrig", "SchedTab", "SchedEntry", "ConfigurableFrame",
};
}  // namespace

const char* importObjectTypeName(uint32_t type) {
    return type < sizeof kTypeNames / sizeof kTypeNames[0] ? kTypeNames[type] : "<unknown>";
}

int32_t resolveImportDatabase(const DbIndex* database, OpenDatabaseRecord** record) {
    *record = nullptr;
    if (database == nullptr) return kelvornErrBadArgument;
    return openDbTable().get(*database, record);
}

int32_t importSqlStatus(int sqliteCode, bool busyDistinct) {
    if (sqliteCode == SQLITE_OK) return 0;
    if (sqliteCode == SQLITE_BUSY && busyDistinct) return kelvornErrDbBusy;
    return kelvornErrInternal;
}

ImportObjectId lastInsertedId(OpenDatabaseRecord& record) {
    const sqlite3_int64 row = sqlite3_last_insert_rowid(record.connection);
    return row < 0 ? 0 : static_cast<ImportObjectId>(row);
}

int32_t importFailure(int32_t code, int line, const char* sourceFile) {
    if (code < 0) logStatusLine(code, line, sourceFile);
    return code;
}

ImportTimingState& importTimingState() {
    static ImportTimingState state;
    return state;
}

}  // namespace kelvorndb
