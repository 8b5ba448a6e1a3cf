#pragma once
// Single-column access by table, column and ROWID over one open database,
// one-shot SQL helpers, and the readers of the derived properties that no
// class reader serves. Failures are thrown as cExceptionBase (component 14).
#include <sqlite3.h>

#include <cstdint>
#include <memory>

#include "database/core/DbTypes.h"
#include "database/props/PropertyValue.h"

namespace kelvorndb {

struct OpenDatabaseRecord;

// A prepared one-shot query built with SQLite's printf. Preparing fails with
// 0xBFF63153 (busy) or 0xBFF63001.
class SqlQuery {
public:
    SqlQuery(sqlite3* connection, const char* format, ...);
    ~SqlQuery();
    SqlQuery(const SqlQuery&) = delete;
    SqlQuery& operator=(const SqlQuery&) = delete;

    // True on a row, false when done; failures throw 0xBFF63153 / 0xBFF63001.
    bool step();
    sqlite3_stmt* statement() const { return m_statement; }

private:
    char* m_sql = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

// A one-shot command built with SQLite's printf.
class SqlExec {
public:
    SqlExec(sqlite3* connection, const char* format, ...);
    ~SqlExec();
    SqlExec(const SqlExec&) = delete;
    SqlExec& operator=(const SqlExec&) = delete;

    // Busy throws 0xBFF63153, other failures 0xBFF63001.
    void execute();
    // The connection's last inserted row id; above 0x1FFFFFFF throws 0xBFF63001.
    uint32_t lastInsertRowId() const;

private:
    sqlite3* m_connection;
    char* m_sql = nullptr;
};

class iSqlDatabaseAccessor {
public:
    iSqlDatabaseAccessor() = default;
    virtual ~iSqlDatabaseAccessor() = default;
    iSqlDatabaseAccessor(const iSqlDatabaseAccessor&) = delete;
    iSqlDatabaseAccessor& operator=(const iSqlDatabaseAccessor&) = delete;

    // A new row with only its name set; the new row id.
    virtual uint32_t InsertNamedRow(const char* table, const char* name) = 0;
    // The column of the row as an integer (NULL reads 0); no row throws 0xBFF6313F.
    virtual void SelectU32(const DbRowHandle& row, const char* column, const char* table, uint32_t& value) = 0;
    virtual void UpdateU32(const DbRowHandle& row, const char* table, const char* column, uint32_t value) = 0;
};

// Runs its statements through the database's statement cache with the
// values bound; table and column names that are not SQL identifiers throw
// 0xBFF63001.
class SqlDatabaseAccessor : public iSqlDatabaseAccessor {
public:
    // An index that is not open throws 0xBFF63081.
    explicit SqlDatabaseAccessor(DbIndex index);

    uint32_t InsertNamedRow(const char* table, const char* name) override;
    void SelectU32(const DbRowHandle& row, const char* column, const char* table, uint32_t& value) override;
    void UpdateU32(const DbRowHandle& row, const char* table, const char* column, uint32_t value) override;

private:
    OpenDatabaseRecord* m_record;
};

class iPropertyAccessorGetProperty {
public:
    iPropertyAccessorGetProperty() = default;
    virtual ~iPropertyAccessorGetProperty() = default;
    iPropertyAccessorGetProperty(const iPropertyAccessorGetProperty&) = delete;
    iPropertyAccessorGetProperty& operator=(const iPropertyAccessorGetProperty&) = delete;

    // An id the accessor does not serve throws 0xBFF6308D.
    virtual void GetProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value) = 0;
};

// qvPropPDU_PayloadLen from the PDU's "bytes".
class PduPropertyAccessor : public iPropertyAccessorGetProperty {
public:
    explicit PduPropertyAccessor(std::shared_ptr<iSqlDatabaseAccessor> sql) : m_sql(std::move(sql)) {}
    void GetProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value) override;

private:
    std::shared_ptr<iSqlDatabaseAccessor> m_sql;
};

// qvPropClst_Protocol from the cluster's "protocol".
class ClusterPropertyAccessor : public iPropertyAccessorGetProperty {
public:
    explicit ClusterPropertyAccessor(std::shared_ptr<iSqlDatabaseAccessor> sql) : m_sql(std::move(sql)) {}
    void GetProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value) override;
    uint32_t insertClusterRow(const char* name);

private:
    std::shared_ptr<iSqlDatabaseAccessor> m_sql;
};

}  // namespace kelvorndb
