#include "database/core/PendingRowWrites.h"

#include <sqlite3.h>

#include <cstring>

#include "database/core/OpenDatabaseRecord.h"
#include "database/core/SqlStatementCache.h"

namespace kelvorndb {

int PendingRowWrites::add(OpenDatabaseRecord& record, const char* table, const char* column, Value value,
                          uint32_t row) {
    int rc = SQLITE_OK;
    if (!m_columns.empty() && (row != m_row || std::strcmp(table, m_table) != 0)) rc = flush(record);
    m_table = table;
    m_row = row;
    for (auto& held : m_columns) {
        if (std::strcmp(held.first, column) == 0) {
            held.second = std::move(value);
            return rc;
        }
    }
    m_columns.emplace_back(column, std::move(value));
    return rc;
}

int PendingRowWrites::flush(OpenDatabaseRecord& record) {
    if (m_columns.empty()) return SQLITE_OK;
    std::string sql = "UPDATE ";
    sql.append(m_table).append(" SET ");
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (i != 0) sql += ',';
        sql.append(m_columns[i].first).append("=?");
    }
    sql.append(" WHERE ROWID=?");

    CachedStatement statement(record.statements, record.connection, sql);
    int n = 0;
    for (const auto& held : m_columns) {
        ++n;
        if (const auto* integer = std::get_if<int64_t>(&held.second))
            statement.bindInt64(n, *integer);
        else if (const auto* real = std::get_if<double>(&held.second))
            statement.bindDouble(n, *real);
        else if (const auto* text = std::get_if<std::string>(&held.second))
            statement.bindText(n, text->c_str());
        else
            statement.bindText(n, nullptr);
    }
    statement.bindInt64(n + 1, m_row);
    m_columns.clear();
    return statement.run();
}

}  // namespace kelvorndb
