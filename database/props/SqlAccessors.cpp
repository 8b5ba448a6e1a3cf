#include "database/props/SqlAccessors.h"

#include <cstdarg>

#include "database/core/DbCoreState.h"
#include "database/core/DbStatus.h"
#include "database/props/PropsFileIds.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

constexpr const char* kInsertNamedRow = "INSERT INTO %q(name) VALUES(%Q)";
constexpr const char* kSelectU32 = "SELECT %q FROM %q WHERE ROWID=%u";
constexpr const char* kUpdateU32 = "UPDATE %q SET %q=%u WHERE ROWID=%u";
constexpr uint64_t kMaxRowId = 0x1FFFFFFF;

[[noreturn]] void throwSql(uint32_t fileId, uint32_t line, int rc) {
    throwDbError(fileId, line, rc == SQLITE_BUSY ? kelvornErrDbBusy : kelvornErrInternal);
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
        sqlite3_finalize(m_statement);
        sqlite3_free(m_sql);
        throwSql(kFileSqlQuery, __LINE__, rc);
    }
}

SqlQuery::~SqlQuery() {
    sqlite3_finalize(m_statement);
    sqlite3_free(m_sql);
}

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
    const int rc = sqlite3_exec(m_connection, m_sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throwSql(kFileSqlExec, __LINE__, rc);
}

uint32_t SqlExec::lastInsertRowId() const {
    const sqlite3_int64 row = sqlite3_last_insert_rowid(m_connection);
    if (row < 0 || static_cast<uint64_t>(row) > kMaxRowId) throwDbError(kFileSqlExec, __LINE__, kelvornErrInternal);
    return static_cast<uint32_t>(row);
}

SqlDatabaseAccessor::SqlDatabaseAccessor(DbIndex index) : m_record(openDbTable().find(index)) {
    if (m_record == nullptr) throwDbError(kFileSqlAccessor, __LINE__, kelvornErrFileOpen);
}

uint32_t SqlDatabaseAccessor::InsertNamedRow(const char* table, const char* name) {
    SqlExec exec(m_record->connection, kInsertNamedRow, table, name);
    exec.execute();
    return exec.lastInsertRowId();
}

void SqlDatabaseAccessor::SelectU32(const DbRowHandle& row, const char* column, const char* table, uint32_t& value) {
    SqlQuery query(m_record->connection, kSelectU32, column, table, row.row.value);
    if (!query.step()) throwDbError(kFileSqlAccessor, __LINE__, kelvornErrDbRowNotFound);
    value = static_cast<uint32_t>(sqlite3_column_int64(query.statement(), 0));
}

void SqlDatabaseAccessor::UpdateU32(const DbRowHandle& row, const char* table, const char* column, uint32_t value) {
    SqlExec(m_record->connection, kUpdateU32, table, column, value, row.row.value).execute();
}

void PduPropertyAccessor::GetProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value) {
    if (propertyId != qvPropPDU_PayloadLen) throwDbError(kFilePduAccessor, __LINE__, kelvornErrPropertyNotServed);
    m_sql->SelectU32(row, "bytes", "tPDUs", std::get<uint32_t>(value));
}

void ClusterPropertyAccessor::GetProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value) {
    if (propertyId != qvPropClst_Protocol) throwDbError(kFileClusterAccessor, __LINE__, kelvornErrPropertyNotServed);
    m_sql->SelectU32(row, "protocol", "tClusters", std::get<uint32_t>(value));
}

uint32_t ClusterPropertyAccessor::insertClusterRow(const char* name) { return m_sql->InsertNamedRow("tClusters", name); }

}  // namespace kelvorndb
