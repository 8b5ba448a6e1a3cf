#pragma once
// Column writes to one existing row held back while an import runs, so that
// the run of properties a reader sets on a row becomes one UPDATE. Whoever
// reads or writes the database otherwise flushes first; the import flushes
// at its end.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelvorndb {

struct OpenDatabaseRecord;

class PendingRowWrites {
public:
    // Null binds NULL.
    using Value = std::variant<std::monostate, int64_t, double, std::string>;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool empty() const { return m_columns.empty(); }

    // Holds table.column = value for `row` (table and column are the code's
    // own names, kept as pointers). A write to another row flushes the held
    // one first; returns SQLite's code of that flush (0 when none ran).
    int add(OpenDatabaseRecord& record, const char* table, const char* column, Value value, uint32_t row);
    // Writes the held row with one UPDATE; SQLite's code. The row is
    // dropped either way.
    int flush(OpenDatabaseRecord& record);

private:
    bool m_enabled = false;
    const char* m_table = nullptr;
    uint32_t m_row = 0;
    std::vector<std::pair<const char*, Value>> m_columns;
};

}  // namespace kelvorndb
