#pragma once
// Row writes held back while an import runs, so that each row is written
// once: a new row is held with the columns it is created with and takes the
// columns set on it afterwards, then goes in with one INSERT; column writes
// to an existing row become one UPDATE. A few rows are held at a time
// (an object and its parts); whoever reads or writes the database otherwise
// flushes first, and the import flushes at its end.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "database/core/ContentStamp.h"

namespace kelvorndb {

class PendingRowWrites {
public:
    // Null binds NULL.
    using Value = std::variant<std::monostate, int64_t, double, std::string>;
    using Column = std::pair<const char*, Value>;

    // Rows held at most; one more first writes all but the newest
    // kRowsKeptForRoom.
    static constexpr size_t kMaxHeldRows = 64;
    static constexpr size_t kRowsKeptForRoom = 8;
    // New rows one INSERT statement writes at most; a statement writes a
    // power of two rows, so that few texts are prepared per row shape.
    static constexpr size_t kMaxRowsPerInsert = 16;
    static_assert((kMaxRowsPerInsert & (kMaxRowsPerInsert - 1)) == 0);

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool empty() const { return m_rows.empty(); }

    // Holds a new row of `table` with `columns` (table and column names are
    // the code's own, kept as pointers) and gives it the row id SQLite would:
    // one above the largest of the table, held rows included. Returns
    // SQLite's code of the writes or the read this needed (0 when none ran
    // or all succeeded); *row is 0 on a failure.
    int insert(OpenDatabaseRecord& record, const char* table, std::initializer_list<Column> columns, uint32_t* row);
    // Holds table.column = value for `row`: joins the row when it is held,
    // else holds an update of it. Returns SQLite's code of a write this
    // needed (0 when none ran).
    int add(OpenDatabaseRecord& record, const char* table, const char* column, Value value, uint32_t row);
    // True when a new row of `table` is held.
    bool holdsNewRowOf(std::string_view table) const;
    // Writes every held row: the new rows of one table with the same columns
    // together (a power of two up to kMaxRowsPerInsert a statement), then
    // each update in the order held; the first failing SQLite code (0 when all succeed).
    // The rows are dropped either way.
    int flush(OpenDatabaseRecord& record);

private:
    struct HeldRow {
        const char* table = nullptr;
        uint32_t row = 0;
        bool isNew = false;
        std::vector<Column> columns;
    };
    HeldRow& holdRow(const char* table, uint32_t row, bool isNew);
    HeldRow* find(const char* table, uint32_t row);
    int nextRowId(OpenDatabaseRecord& record, const char* table, uint32_t* row);
    static bool sameShape(const HeldRow& a, const HeldRow& b);
    // One INSERT of `rows`, all of the first one's shape.
    int insertRows(OpenDatabaseRecord& record, const std::vector<const HeldRow*>& rows);
    int update(OpenDatabaseRecord& record, const HeldRow& held);
    // Writes and drops the `count` oldest rows; the first failing code.
    int writeOldest(OpenDatabaseRecord& record, size_t count);
    int makeRoom(OpenDatabaseRecord& record);

    bool m_enabled = false;
    std::vector<HeldRow> m_rows;
    // The INSERT text of a row shape and row count, built once.
    struct InsertText {
        const char* table = nullptr;
        std::vector<const char*> columns;
        size_t rows = 0;
        std::string sql;
    };
    const std::string& insertText(const HeldRow& shape, size_t rows);

    std::string m_sql;  // statement text, reused
    std::vector<InsertText> m_insertTexts;
    // New rows of one shape each, and one statement's share of a group;
    // reused by writeOldest.
    std::vector<std::vector<const HeldRow*>> m_groups;
    std::vector<const HeldRow*> m_batch;
    // Column lists of written rows, emptied and kept for the next held rows,
    // so that holding a row allocates nothing once the import is under way.
    std::vector<std::vector<Column>> m_spareColumns;
    // The next row id of each table new rows were held for, known while the
    // database's content stamp is the one seen after this object's own
    // writes (any other write makes them be read again).
    std::vector<std::pair<const char*, int64_t>> m_nextRowIds;
    ContentStamp m_stampSeen;
};

}  // namespace kelvorndb
