/*
 * Runs SQL on the connection of an open database and hands back typed columns. The constructor
 * takes a statement from the cache in the database record and the destructor returns it, so the
 * record must outlive the SqlRow. Parameters are bound first, step() then moves to a row, and the
 * column readers work on that row until the next step().
 */
#include "database/propread/SqlRow.h"

#include <sqlite3.h>

#include "database/core/DbCoreState.h"
#include "database/core/DbStatus.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

[[noreturn]] void throwSqlite(int code, uint32_t fileId, uint32_t line) {
    // SQLite keeps the primary result code in the low byte, so extended codes count as busy too:
    // 517 (SQLITE_BUSY_SNAPSHOT) & 0xFF is 5, SQLITE_BUSY.
    throwDbError(fileId, line, (code & 0xFF) == SQLITE_BUSY ? kelvornErrDbBusy : kelvornErrInternal);
}

}  // namespace

SqlRow::SqlRow(DbIndex index, const char* sql, uint32_t fileId) : m_fileId(fileId) {
    OpenDatabaseRecord* record = openDbTable().find(index);
    if (record == nullptr || record->connection == nullptr) throwDbError(fileId, __LINE__, kelvornErrDbNotOpen);
    int rc = SQLITE_OK;
    m_statement = record->statements.acquire(record->connection, sql != nullptr ? sql : "", &rc);
    if (m_statement == nullptr) throwSqlite(rc, fileId, __LINE__);
    m_cache = &record->statements;
}

SqlRow::~SqlRow() {
    if (m_cache != nullptr) m_cache->release(m_statement);
}

SqlRow& SqlRow::bind(int n, int64_t value) {
    if (const int rc = sqlite3_bind_int64(m_statement, n, value); rc != SQLITE_OK) throwSqlite(rc, m_fileId, __LINE__);
    return *this;
}

SqlRow& SqlRow::bind(int n, const char* text) {
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller may free it
    // before step().
    const int rc = text == nullptr ? sqlite3_bind_null(m_statement, n)
                                   : sqlite3_bind_text(m_statement, n, text, -1, SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) throwSqlite(rc, m_fileId, __LINE__);
    return *this;
}

bool SqlRow::step() {
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throwSqlite(rc, m_fileId, __LINE__);
}

bool SqlRow::isNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }

std::optional<int64_t> SqlRow::integer(int column) const {
    if (isNull(column)) return std::nullopt;
    return sqlite3_column_int64(m_statement, column);
}

std::optional<uint32_t> SqlRow::u32(int column) const {
    if (isNull(column)) return std::nullopt;
    return static_cast<uint32_t>(sqlite3_column_int64(m_statement, column));
}

std::optional<double> SqlRow::real(int column) const {
    if (isNull(column)) return std::nullopt;
    return sqlite3_column_double(m_statement, column);
}

std::optional<std::string> SqlRow::text(int column) const {
    if (isNull(column)) return std::nullopt;
    // The text is fetched before its length, because the fetch may convert the value and so change
    // the byte count.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return std::string(bytes != nullptr ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(m_statement, column)));
}

uint32_t SqlRow::rowId(int column) const { return u32(column).value_or(0); }

// Binds parameter 1 only, so other parameters must be bound beforehand. The query stays on the
// found row for the caller's column reads.
void selectRow(SqlRow& query, uint32_t rowId, uint32_t fileId, uint32_t line) {
    query.bind(1, static_cast<int64_t>(rowId));
    if (!query.step()) throwDbError(fileId, line, kelvornErrDbRowNotFound);
}

std::vector<uint32_t> selectRowIds(DbIndex index, const char* sql, int64_t parameter, uint32_t fileId) {
    SqlRow query(index, sql, fileId);
    query.bind(1, parameter);
    std::vector<uint32_t> rows;
    while (query.step()) rows.push_back(query.rowId(0));
    return rows;
}

}  // namespace kelvorndb
