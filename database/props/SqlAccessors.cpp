/*
 * Wraps SQLite access at two levels. SqlQuery and SqlExec format their own text and free it on
 * destruction, while SqlDatabaseAccessor takes statements from the open database's cache and binds
 * the values as parameters. The PDU and cluster accessors sit on top and each read one property
 * through SelectU32. Failures leave as exceptions, with file id and line.
 */
#include "database/props/SqlAccessors.h"

#include <cstdarg>
#include <initializer_list>
#include <string>

#include "database/core/DbCoreState.h"
#include "database/core/DbStatus.h"
#include "database/core/SqlHelpers.h"
#include "database/props/PropsFileIds.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

constexpr uint64_t kMaxRowId = 0x1FFFFFFF;

// Only SQLITE_BUSY keeps a code of its own, so callers can tell a locked database from other
// failures. Being noreturn, it lets SqlQuery::step end without a return value.
[[noreturn]] void throwSql(uint32_t fileId, uint32_t line, int rc) {
    throwDbError(fileId, line, rc == SQLITE_BUSY ? kelvornErrDbBusy : kelvornErrInternal);
}

// The accessor's statement text: the fixed parts with the table and column
// names between them (odd positions). Names are the code's own; anything
// but a plain SQL identifier is refused rather than put into SQL text.
// Values always go in as bound parameters, so each text is prepared once
// per connection and kept in its statement cache.
std::string accessorSql(std::initializer_list<const char*> parts) {
    std::string sql;
    bool name = false;
    for (const char* part : parts) {
        // The flag flips after each part, so callers must strictly alternate fixed text and names,
        // starting with text. {"SELECT ", "bytes", " FROM ", "tPDUs", " WHERE ROWID=?"} checks
        // bytes and tPDUs and gives SELECT bytes FROM tPDUs WHERE ROWID=?.
        if (name && !isSqlIdentifier(part)) throwDbError(kFileSqlAccessor, __LINE__, kelvornErrInternal);
        sql += part;
        name = !name;
    }
    return sql;
}

}  // namespace

SqlQuery::SqlQuery(sqlite3* connection, const char* format, ...) {
    va_list args;
    va_start(args, format);
    m_sql = sqlite3_vmprintf(format, args);
    va_end(args);
    if (m_sql == nullptr) throwDbError(kFileSqlQuery, __LINE__, kelvornErrOutOfMemory);
    const int rc = sqlite3_prepare_v2(connection, m_sql, -1, &m_statement, nullptr);
    if (rc != SQLITE_OK) {
        // A constructor that throws gets no destructor call, so the statement and the text are
        // released by hand here.
        sqlite3_finalize(m_statement);
        sqlite3_free(m_sql);
        throwSql(kFileSqlQuery, __LINE__, rc);
    }
}

SqlQuery::~SqlQuery() {
    sqlite3_finalize(m_statement);
    sqlite3_free(m_sql);
}

// True means a row is ready to be read, false that the result is finished.
bool SqlQuery::step() {
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throwSql(kFileSqlQuery, __LINE__, rc);
}

SqlExec::SqlExec(sqlite3* connection, const char* format, ...) : m_connection(connection) {
    va_list args;
    va_start(args, format);
    m_sql = sqlite3_vmprintf(format, args);
    va_end(args);
    if (m_sql == nullptr) throwDbError(kFileSqlExec, __LINE__, kelvornErrOutOfMemory);
}

SqlExec::~SqlExec() { sqlite3_free(m_sql); }

void SqlExec::execute() {
    // sqlite3_exec runs every statement in the text, whereas SqlQuery prepares only the first.
    const int rc = sqlite3_exec(m_connection, m_sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throwSql(kFileSqlExec, __LINE__, rc);
}

// SQLite keeps this number per connection, so it has to be fetched before another insert runs on
// the same one.
uint32_t SqlExec::lastInsertRowId() const {
    const sqlite3_int64 row = sqlite3_last_insert_rowid(m_connection);
    // The limit also keeps the narrowing cast below lossless: 0x1FFFFFFF passes, 0x20000000
    // throws.
    if (row < 0 || static_cast<uint64_t>(row) > kMaxRowId) throwDbError(kFileSqlExec, __LINE__, kelvornErrInternal);
    return static_cast<uint32_t>(row);
}

SqlDatabaseAccessor::SqlDatabaseAccessor(DbIndex index) : m_record(openDbTable().find(index)) {
    if (m_record == nullptr) throwDbError(kFileSqlAccessor, __LINE__, kelvornErrFileOpen);
}

uint32_t SqlDatabaseAccessor::InsertNamedRow(const char* table, const char* name) {
    CachedStatement statement(m_record->statements, m_record->connection,
                              accessorSql({"INSERT INTO ", table, "(name) VALUES(?)"}));
    const int rc = statement.bindText(1, name).run();
    if (rc != SQLITE_OK) throwSql(kFileSqlAccessor, __LINE__, rc);
    const sqlite3_int64 row = sqlite3_last_insert_rowid(m_record->connection);
    if (row < 0 || static_cast<uint64_t>(row) > kMaxRowId) throwDbError(kFileSqlAccessor, __LINE__, kelvornErrInternal);
    return static_cast<uint32_t>(row);
}

void SqlDatabaseAccessor::SelectU32(const DbRowHandle& row, const char* column, const char* table, uint32_t& value) {
    CachedStatement statement(m_record->statements, m_record->connection,
                              accessorSql({"SELECT ", column, " FROM ", table, " WHERE ROWID=?"}));
    const int rc = statement.bindInt64(1, row.row.value).step();
    // No row at all is told apart from an SQL failure, so a stale handle reports row not found.
    if (rc == SQLITE_DONE) throwDbError(kFileSqlAccessor, __LINE__, kelvornErrDbRowNotFound);
    if (rc != SQLITE_ROW) throwSql(kFileSqlAccessor, __LINE__, rc);
    // SQLite reads a NULL column as 0 here, and the cast keeps the low 32 bits of a larger number.
    value = static_cast<uint32_t>(sqlite3_column_int64(statement.get(), 0));
}

void SqlDatabaseAccessor::UpdateU32(const DbRowHandle& row, const char* table, const char* column, uint32_t value) {
    CachedStatement statement(m_record->statements, m_record->connection,
                              accessorSql({"UPDATE ", table, " SET ", column, "=? WHERE ROWID=?"}));
    // Parameters count from 1 in the order of the question marks: first the new value, then the
    // row.
    const int rc = statement.bindInt64(1, value).bindInt64(2, row.row.value).run();
    if (rc != SQLITE_OK) throwSql(kFileSqlAccessor, __LINE__, rc);
}

void PduPropertyAccessor::GetProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value) {
    if (propertyId != qvPropPDU_PayloadLen) throwDbError(kFilePduAccessor, __LINE__, kelvornErrPropertyNotServed);
    // The value must hold the uint32_t alternative. Otherwise std::get throws, and readDerived
    // reports an internal error.
    m_sql->SelectU32(row, "bytes", "tPDUs", std::get<uint32_t>(value));
}

void ClusterPropertyAccessor::GetProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value) {
    if (propertyId != qvPropClst_Protocol) throwDbError(kFileClusterAccessor, __LINE__, kelvornErrPropertyNotServed);
    m_sql->SelectU32(row, "protocol", "tClusters", std::get<uint32_t>(value));
}

uint32_t ClusterPropertyAccessor::insertClusterRow(const char* name) { return m_sql->InsertNamedRow("tClusters", name); }

}  // namespace kelvorndb
