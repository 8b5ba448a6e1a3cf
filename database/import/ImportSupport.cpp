/*
 * Gives the import code its shared way into the database: it finds the open record, writes rows
 * and single columns, and turns results into status codes. Inserts pass through the record's
 * pendingWrites in either mode and are flushed at once when holding is off. Column updates join
 * pendingWrites only while holding is on; otherwise they run a cached UPDATE directly. Other
 * statements depend on mustFlushBefore, since SQL that reads tables would miss rows still held in
 * memory.
 */
#include "database/import/ImportSupport.h"

#include <sqlite3.h>

#include <cfloat>
#include <cmath>
#include <string>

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

// The type number is the index into kTypeNames, so the order of the names matters: 0 gives
// Database, 21 gives ConfigurableFrame, and 22 or more gives the fallback text.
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

// The match is exact in case and spacing, and a miss only costs a flush: VALUES with a space
// before its parenthesis counts as not plain.
bool isPlainInsert(std::string_view sql) {
    return sql.rfind("INSERT INTO ", 0) == 0 && sql.find(" SELECT ") == std::string_view::npos &&
           sql.find("VALUES(") != std::string_view::npos;
}

bool mustFlushBefore(const OpenDatabaseRecord& record, std::string_view sql) {
    if (!isPlainInsert(sql)) return true;
    constexpr std::string_view kInsertInto = "INSERT INTO ";
    const std::string_view rest = sql.substr(kInsertInto.size());
    // The table name ends at the first parenthesis or space: INSERT INTO tSignals(name) VALUES(?)
    // leaves tSignals.
    return record.pendingWrites.holdsNewRowOf(rest.substr(0, rest.find_first_of("( ")));
}

int importInsertRow(OpenDatabaseRecord& record, const char* table,
                    std::initializer_list<PendingRowWrites::Column> columns, ImportObjectId* newId) {
    // Not holding back: the row is held alone and written at once.
    PendingRowWrites& held = record.pendingWrites;
    uint32_t row = 0;
    // The id is known before a held row is written, so a caller can already refer to it from
    // further rows.
    int rc = held.insert(record, table, columns, &row);
    if (rc == SQLITE_OK && !held.enabled()) rc = held.flush(record);
    *newId = rc == SQLITE_OK ? row : 0;
    return rc;
}

namespace {

std::string updateText(const char* table, const char* column) {
    std::string sql = "UPDATE ";
    sql.append(table).append(" SET ").append(column).append("=? WHERE ROWID=?");
    return sql;
}

template <typename Value>
int updateColumn(OpenDatabaseRecord& record, const char* table, const char* column, Value value, uint32_t row) {
    if (record.pendingWrites.enabled()) return record.pendingWrites.add(record, table, column, value, row);
    return sqlExecCached(record, updateText(table, column), value, row);
}

}  // namespace

int importUpdateColumn(OpenDatabaseRecord& record, const char* table, const char* column, int64_t value,
                       uint32_t row) {
    return updateColumn(record, table, column, value, row);
}

double importStoredDouble(double value) {
    if (value > DBL_MAX) return DBL_MAX;
    if (value < -DBL_MAX) return -DBL_MAX;
    return value;
}

int importUpdateColumn(OpenDatabaseRecord& record, const char* table, const char* column, double value,
                       uint32_t row) {
    // Checked before either write path is chosen, so NaN gives the same code in both modes;
    // importSqlStatus maps that code to kelvornErrInternal.
    if (std::isnan(value)) return SQLITE_MISMATCH;
    return updateColumn(record, table, column, importStoredDouble(value), row);
}

int importUpdateColumn(OpenDatabaseRecord& record, const char* table, const char* column, const char* value,
                       uint32_t row) {
    if (record.pendingWrites.enabled()) {
        // The text is copied because the held row may be written after the caller's buffer is
        // gone. A null pointer leaves the Value empty, which stands for NULL.
        PendingRowWrites::Value held;
        if (value != nullptr) held = std::string(value);
        return record.pendingWrites.add(record, table, column, std::move(held), row);
    }
    return sqlExecCached(record, updateText(table, column), value, row);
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
