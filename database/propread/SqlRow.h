#pragma once
// SQL reads over the connection of an open database: bind, step and read
// typed columns, NULL kept apart from a value. Statements come from the
// database's statement cache (prepared once per text). Failures are
// thrown as cExceptionBase (component 14): a database that is not open
// 0xBFF63131, SQLite busy 0xBFF63153, any other SQLite failure 0xBFF63001.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/core/DbTypes.h"

struct sqlite3_stmt;

namespace kelvorndb {

class SqlStatementCache;

class SqlRow {
public:
    SqlRow(DbIndex index, const char* sql, uint32_t fileId);
    ~SqlRow();
    SqlRow(const SqlRow&) = delete;
    SqlRow& operator=(const SqlRow&) = delete;

    // Parameters are numbered from 1. A null text binds NULL.
    SqlRow& bind(int n, int64_t value);
    SqlRow& bind(int n, const char* text);

    // True on a row, false when done.
    bool step();

    bool isNull(int column) const;
    std::optional<int64_t> integer(int column) const;
    // The low 32 bits of an integer column.
    std::optional<uint32_t> u32(int column) const;
    std::optional<double> real(int column) const;
    std::optional<std::string> text(int column) const;
    // A row-id column; NULL reads 0.
    uint32_t rowId(int column) const;

private:
    sqlite3_stmt* m_statement = nullptr;
    SqlStatementCache* m_cache = nullptr;
    uint32_t m_fileId;
};

// Runs `sql` with `rowId` bound to parameter 1 and steps once; throws
// 0xBFF6313F when there is no row.
void selectRow(SqlRow& query, uint32_t rowId, uint32_t fileId, uint32_t line);

// Column 0 of every row of `sql` bound with `parameter` (NULL reads 0).
std::vector<uint32_t> selectRowIds(DbIndex index, const char* sql, int64_t parameter, uint32_t fileId);

}  // namespace kelvorndb
