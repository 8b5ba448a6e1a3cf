/*
 * Collects new rows and column changes in memory and writes them to SQLite in batches. insert and
 * add append entries to m_rows, and add first tries to merge into an entry already held. All
 * writing goes through writeOldest, called by makeRoom when the list is full and by flush for
 * everything. Row ids are given out before their rows reach the database, so nextRowId counts them
 * per table and relies on that count only while the content stamp is unchanged. Neither insert nor
 * add looks at m_enabled; that check is the caller's.
 */
#include "database/core/PendingRowWrites.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "database/core/OpenDatabaseRecord.h"
#include "database/core/SqlStatementCache.h"

namespace kelvorndb {

namespace {

// std::monostate is the one alternative not tested for, so it falls through to the last branch and
// binds NULL.
void bindValue(CachedStatement& statement, int n, const PendingRowWrites::Value& value) {
    if (const auto* integer = std::get_if<int64_t>(&value))
        statement.bindInt64(n, *integer);
    else if (const auto* real = std::get_if<double>(&value))
        statement.bindDouble(n, *real);
    else if (const auto* text = std::get_if<std::string>(&value))
        // Up to a NUL, as the text was always bound; the held row outlives the run.
        statement.bindTextInPlace(n, std::string_view(text->c_str()));
    else
        statement.bindText(n, nullptr);
}

bool sameName(const char* a, const char* b) { return a == b || std::strcmp(a, b) == 0; }

// The entry of `items` whose name (`nameOf`) is `name`. Names are the code's
// own literals, mostly the same pointer: a pass comparing pointers comes
// before the one comparing texts.
template <typename Items, typename NameOf>
auto findNamed(Items& items, const char* name, NameOf nameOf) {
    for (auto it = items.begin(); it != items.end(); ++it)
        if (nameOf(*it) == name) return it;
    for (auto it = items.begin(); it != items.end(); ++it)
        if (std::strcmp(nameOf(*it), name) == 0) return it;
    return items.end();
}

void setColumn(std::vector<PendingRowWrites::Column>& columns, const char* column, PendingRowWrites::Value value) {
    // A column set again replaces its value in place: a=1, b=2, a=3 ends as a=3, b=2. The SQL
    // therefore names it once, and the column order, which is part of the row's shape, stays the
    // same.
    const auto held = findNamed(columns, column, [](const PendingRowWrites::Column& c) { return c.first; });
    if (held != columns.end())
        held->second = std::move(value);
    else
        columns.emplace_back(column, std::move(value));
}

// Keeps the first failure.
void note(int& first, int rc) {
    if (first == SQLITE_OK) first = rc;
}

}  // namespace

// The reference points into m_rows and is good only until the next row is held or written out.
PendingRowWrites::HeldRow& PendingRowWrites::holdRow(const char* table, uint32_t row, bool isNew) {
    HeldRow& held = m_rows.emplace_back();
    held.table = table;
    held.row = row;
    held.isNew = isNew;
    // A spare list is empty but keeps its capacity; swapping it in avoids a new allocation.
    if (!m_spareColumns.empty()) {
        held.columns.swap(m_spareColumns.back());
        m_spareColumns.pop_back();
    }
    return held;
}

// Searches from the newest entry back, as later columns mostly belong to rows held last. The
// pointer has the same short life as holdRow's reference.
PendingRowWrites::HeldRow* PendingRowWrites::find(const char* table, uint32_t row) {
    for (auto held = m_rows.rbegin(); held != m_rows.rend(); ++held)
        if (held->row == row && sameName(held->table, table)) return &*held;
    return nullptr;
}

// Held updates do not count, even when they are for the same table.
bool PendingRowWrites::holdsNewRowOf(std::string_view table) const {
    for (const HeldRow& held : m_rows)
        if (held.isNew && table == held.table) return true;
    return false;
}

int PendingRowWrites::nextRowId(OpenDatabaseRecord& record, const char* table, uint32_t* row) {
    // A different stamp means something else wrote to the database, so the counters of all tables
    // are dropped, not just this one's.
    if (!(contentStamp(record) == m_stampSeen)) m_nextRowIds.clear();
    auto known = findNamed(m_nextRowIds, table, [](const std::pair<const char*, int64_t>& t) { return t.first; });
    if (known == m_nextRowIds.end()) {
        m_sql.assign("SELECT max(ROWID) FROM ").append(table);
        CachedStatement statement(record.statements, record.connection, m_sql);
        const int rc = statement.step();
        // This query gives one row even for an empty table, so SQLITE_DONE is unexpected and is
        // turned into an error code.
        if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_ERROR : rc;
        // max() over an empty table is NULL, which reads as 0, so the first id is 1.
        int64_t largest = sqlite3_column_int64(statement.get(), 0);
        // Held new rows are not in the database yet. With 40 as the largest stored id and 41 and
        // 42 held, the next id must be 43, not 41.
        for (const HeldRow& held : m_rows)
            if (held.isNew && held.row > largest && std::strcmp(held.table, table) == 0) largest = held.row;
        known = m_nextRowIds.emplace(m_nextRowIds.end(), table, largest + 1);
        m_stampSeen = contentStamp(record);
    }
    // Row ids are kept in 32 bits: 4294967295 is still handed out, and the call after it gets
    // SQLITE_FULL instead of a wrapped id.
    if (known->second > INT64_C(0xFFFFFFFF)) return SQLITE_FULL;
    *row = static_cast<uint32_t>(known->second++);
    return SQLITE_OK;
}

int PendingRowWrites::insert(OpenDatabaseRecord& record, const char* table, std::initializer_list<Column> columns,
                             uint32_t* row) {
    *row = 0;
    // Room is made before an id is taken, so a failure here uses up no id and holds no row.
    int rc = makeRoom(record);
    if (rc != SQLITE_OK) return rc;
    uint32_t id = 0;
    if ((rc = nextRowId(record, table, &id)) != SQLITE_OK) return rc;
    HeldRow& held = holdRow(table, id, true);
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
    // The row may have been a new one that was already written out; its later columns then go in
    // as an update. The value is held even when making room failed, so the returned code is about
    // the older rows, not this one.
    const int rc = makeRoom(record);
    holdRow(table, row, false).columns.emplace_back(column, std::move(value));
    return rc;
}

// Order counts: columns (a, b) and (b, a) are different shapes, because one SQL text serves the
// whole group and values are bound by position.
bool PendingRowWrites::sameShape(const HeldRow& a, const HeldRow& b) {
    if (a.isNew != b.isNew || a.columns.size() != b.columns.size() || !sameName(a.table, b.table)) return false;
    for (size_t i = 0; i < a.columns.size(); ++i)
        if (!sameName(a.columns[i].first, b.columns[i].first)) return false;
    return true;
}

const std::string& PendingRowWrites::insertText(const HeldRow& shape, size_t rows) {
    for (const InsertText& text : m_insertTexts) {
        if (text.rows != rows || text.columns.size() != shape.columns.size() || !sameName(text.table, shape.table))
            continue;
        size_t i = 0;
        while (i < text.columns.size() && sameName(text.columns[i], shape.columns[i].first)) ++i;
        if (i == text.columns.size()) return text.sql;
    }
    // For table T with columns A and B and two rows this builds INSERT INTO T(ROWID,A,B)
    // VALUES(?,?,?),(?,?,?). The returned reference is good until another text is added, so
    // insertRows uses it at once.
    InsertText& text = m_insertTexts.emplace_back();
    text.table = shape.table;
    text.rows = rows;
    for (const Column& column : shape.columns) text.columns.push_back(column.first);
    std::string& sql = text.sql;
    sql.assign("INSERT INTO ").append(shape.table).append("(ROWID");
    for (const Column& column : shape.columns) sql.append(",").append(column.first);
    sql.append(") VALUES");
    for (size_t r = 0; r < rows; ++r) {
        sql.append(r == 0 ? "(?" : ",(?");
        for (size_t i = 0; i < shape.columns.size(); ++i) sql.append(",?");
        sql.append(")");
    }
    return sql;
}

int PendingRowWrites::insertRows(OpenDatabaseRecord& record, const std::vector<const HeldRow*>& rows) {
    const HeldRow& shape = *rows.front();
    CachedStatement statement(record.statements, record.connection, insertText(shape, rows.size()));
    // Parameter numbers run on through all rows: with two columns, the first row takes 1 to 3 and
    // the second starts at 4. `rows` must not be empty.
    int n = 0;
    for (const HeldRow* held : rows) {
        statement.bindInt64(++n, held->row);
        for (const Column& column : held->columns) bindValue(statement, ++n, column.second);
    }
    return statement.run();
}

int PendingRowWrites::update(OpenDatabaseRecord& record, const HeldRow& held) {
    // Builds, for example, UPDATE T SET A=?,B=? WHERE ROWID=?, with the row id bound last, as
    // parameter 3. A row id that does not exist changes nothing and is no error to SQLite.
    m_sql.assign("UPDATE ").append(held.table).append(" SET ");
    for (size_t i = 0; i < held.columns.size(); ++i)
        m_sql.append(i == 0 ? "" : ",").append(held.columns[i].first).append("=?");
    m_sql.append(" WHERE ROWID=?");
    CachedStatement statement(record.statements, record.connection, m_sql);
    int n = 0;
    for (const Column& column : held.columns) bindValue(statement, ++n, column.second);
    statement.bindInt64(++n, held.row);
    return statement.run();
}

int PendingRowWrites::writeOldest(OpenDatabaseRecord& record, size_t count) {
    if (count == 0) return SQLITE_OK;
    // The next row ids stay known when nothing but these writes changed the database.
    const bool onlyOwnWrites = contentStamp(record) == m_stampSeen;
    int first = SQLITE_OK;
    // New rows of one table with the same columns go in with one statement,
    // groups in the order they were first held. Their row ids are their own
    // and no held update touches a held new row, so the order does not
    // change what is written.
    m_groups.clear();
    // The groups hold pointers into m_rows, so m_rows must not grow or shrink until all statements
    // have run.
    for (size_t i = 0; i < count; ++i) {
        const HeldRow& held = m_rows[i];
        if (!held.isNew) continue;
        auto group = m_groups.begin();
        while (group != m_groups.end() && !sameShape(*group->front(), held)) ++group;
        if (group == m_groups.end()) group = m_groups.insert(group, std::vector<const HeldRow*>());
        group->push_back(&held);
    }
    for (const std::vector<const HeldRow*>& group : m_groups) {
        for (size_t from = 0; from < group.size();) {
            // Takes the largest power of two that still fits: 13 rows go in as 8, 4 and 1. A
            // failed batch does not stop the ones after it.
            size_t rows = kMaxRowsPerInsert;
            while (rows > group.size() - from) rows /= 2;
            m_batch.assign(group.begin() + static_cast<std::ptrdiff_t>(from),
                           group.begin() + static_cast<std::ptrdiff_t>(from + rows));
            note(first, insertRows(record, m_batch));
            from += rows;
        }
    }
    for (size_t i = 0; i < count; ++i)
        if (!m_rows[i].isNew) note(first, update(record, m_rows[i]));
    // Only now may the values go, since texts were bound in place from these lists. Rows are
    // dropped even when their write failed, so there is no second try.
    for (size_t i = 0; i < count; ++i) {
        m_rows[i].columns.clear();
        m_spareColumns.push_back(std::move(m_rows[i].columns));
    }
    m_rows.erase(m_rows.begin(), m_rows.begin() + static_cast<std::ptrdiff_t>(count));
    // Records the stamp after these writes, so they do not count as foreign and the id counters
    // stay usable. After a failure the old stamp stays, and a changed database makes nextRowId
    // read the largest ids again.
    if (onlyOwnWrites && first == SQLITE_OK) m_stampSeen = contentStamp(record);
    return first;
}

// At 64 held rows the oldest 56 are written and 8 stay. Both callers run this before holding a
// row, so the list never grows past 64.
int PendingRowWrites::makeRoom(OpenDatabaseRecord& record) {
    // The newest rows stay: the object being written may set more of them.
    return m_rows.size() < kMaxHeldRows ? SQLITE_OK : writeOldest(record, kMaxHeldRows - kRowsKeptForRoom);
}

int PendingRowWrites::flush(OpenDatabaseRecord& record) { return writeOldest(record, m_rows.size()); }

}  // namespace kelvorndb
