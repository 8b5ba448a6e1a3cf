#include "database/core/PendingRowWrites.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstring>

#include "database/core/OpenDatabaseRecord.h"
#include "database/core/SqlStatementCache.h"

namespace kelvorndb {

namespace {

void bindValue(CachedStatement& statement, int n, const PendingRowWrites::Value& value) {
    if (const auto* integer = std::get_if<int64_t>(&value))
        statement.bindInt64(n, *integer);
    else if (const auto* real = std::get_if<double>(&value))
        statement.bindDouble(n, *real);
    else if (const auto* text = std::get_if<std::string>(&value))
        statement.bindText(n, text->c_str());
    else
        statement.bindText(n, nullptr);
}

void setColumn(std::vector<PendingRowWrites::Column>& columns, const char* column, PendingRowWrites::Value value) {
    for (auto& held : columns) {
        if (std::strcmp(held.first, column) == 0) {
            held.second = std::move(value);
            return;
        }
    }
    columns.emplace_back(column, std::move(value));
}

// Keeps the first failure.
void note(int& first, int rc) {
    if (first == SQLITE_OK) first = rc;
}

}  // namespace

PendingRowWrites::HeldRow* PendingRowWrites::find(const char* table, uint32_t row) {
    for (auto held = m_rows.rbegin(); held != m_rows.rend(); ++held)
        if (held->row == row && std::strcmp(held->table, table) == 0) return &*held;
    return nullptr;
}

bool PendingRowWrites::holdsNewRowOf(std::string_view table) const {
    for (const HeldRow& held : m_rows)
        if (held.isNew && table == held.table) return true;
    return false;
}

int PendingRowWrites::nextRowId(OpenDatabaseRecord& record, const char* table, uint32_t* row) {
    if (!(contentStamp(record) == m_stampSeen)) m_nextRowIds.clear();
    auto known = m_nextRowIds.begin();
    while (known != m_nextRowIds.end() && std::strcmp(known->first, table) != 0) ++known;
    if (known == m_nextRowIds.end()) {
        m_sql.assign("SELECT max(ROWID) FROM ").append(table);
        CachedStatement statement(record.statements, record.connection, m_sql);
        const int rc = statement.step();
        if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_ERROR : rc;
        int64_t largest = sqlite3_column_int64(statement.get(), 0);
        for (const HeldRow& held : m_rows)
            if (held.isNew && held.row > largest && std::strcmp(held.table, table) == 0) largest = held.row;
        known = m_nextRowIds.emplace(m_nextRowIds.end(), table, largest + 1);
        m_stampSeen = contentStamp(record);
    }
    if (known->second > INT64_C(0xFFFFFFFF)) return SQLITE_FULL;
    *row = static_cast<uint32_t>(known->second++);
    return SQLITE_OK;
}

int PendingRowWrites::insert(OpenDatabaseRecord& record, const char* table, std::initializer_list<Column> columns,
                             uint32_t* row) {
    *row = 0;
    int rc = makeRoom(record);
    if (rc != SQLITE_OK) return rc;
    uint32_t id = 0;
    if ((rc = nextRowId(record, table, &id)) != SQLITE_OK) return rc;
    HeldRow& held = m_rows.emplace_back();
    held.table = table;
    held.row = id;
    held.isNew = true;
    held.columns.assign(columns.begin(), columns.end());
    *row = id;
    return SQLITE_OK;
}

int PendingRowWrites::add(OpenDatabaseRecord& record, const char* table, const char* column, Value value,
                          uint32_t row) {
    if (HeldRow* held = find(table, row)) {
        setColumn(held->columns, column, std::move(value));
        return SQLITE_OK;
    }
    const int rc = makeRoom(record);
    HeldRow& held = m_rows.emplace_back();
    held.table = table;
    held.row = row;
    held.columns.emplace_back(column, std::move(value));
    return rc;
}

int PendingRowWrites::write(OpenDatabaseRecord& record, const HeldRow& held) {
    if (held.isNew) {
        m_sql.assign("INSERT INTO ").append(held.table).append("(ROWID");
        for (const Column& column : held.columns) m_sql.append(",").append(column.first);
        m_sql.append(") VALUES(?");
        for (size_t i = 0; i < held.columns.size(); ++i) m_sql.append(",?");
        m_sql.append(")");
    } else {
        m_sql.assign("UPDATE ").append(held.table).append(" SET ");
        for (size_t i = 0; i < held.columns.size(); ++i)
            m_sql.append(i == 0 ? "" : ",").append(held.columns[i].first).append("=?");
        m_sql.append(" WHERE ROWID=?");
    }
    CachedStatement statement(record.statements, record.connection, m_sql);
    int n = 0;
    if (held.isNew) statement.bindInt64(++n, held.row);
    for (const Column& column : held.columns) bindValue(statement, ++n, column.second);
    if (!held.isNew) statement.bindInt64(++n, held.row);
    return statement.run();
}

int PendingRowWrites::writeOldest(OpenDatabaseRecord& record, size_t count) {
    if (count == 0) return SQLITE_OK;
    // The next row ids stay known when nothing but these writes changed the database.
    const bool onlyOwnWrites = contentStamp(record) == m_stampSeen;
    int first = SQLITE_OK;
    for (size_t i = 0; i < count; ++i) note(first, write(record, m_rows[i]));
    m_rows.erase(m_rows.begin(), m_rows.begin() + static_cast<std::ptrdiff_t>(count));
    if (onlyOwnWrites && first == SQLITE_OK) m_stampSeen = contentStamp(record);
    return first;
}

int PendingRowWrites::makeRoom(OpenDatabaseRecord& record) {
    // The newest rows stay: the object being written may set more of them.
    return m_rows.size() < kMaxHeldRows ? SQLITE_OK : writeOldest(record, kMaxHeldRows - kRowsKeptForRoom);
}

int PendingRowWrites::flush(OpenDatabaseRecord& record) { return writeOldest(record, m_rows.size()); }

}  // namespace kelvorndb
