/*
 * Runs the numbered cache statements and hands their results to the section writers as row lists,
 * optional columns and typed property values. The statement functions share the one precompiled
 * statement behind ps(): a select makes a statement current, and the column readers look at
 * whatever is current, so columns must be copied out before the next select. Failures travel in
 * two ways: the try and select forms return a code, while failSave and its users throw
 * SaveFailure, which writeFibexDocument turns into a status.
 */
#include "database/fibex/writer/FibexRows.h"

#include <sqlite3.h>

#include <cstring>
#include <type_traits>

#include "database/core/DbCoreState.h"
#include "database/core/SqlHelpers.h"
#include "database/fibex/ShortNameRule.h"
#include "database/props/ObjectName.h"
#include "database/props/PropertyRead.h"
#include "database/props/PropertyValue.h"
#include "kelvornStatus.h"

namespace kelvornfxw {

namespace {

kelvorndb::CPrecompStatement& ps() { return kelvorndb::precompStatement(); }

// The result is empty only for a fatal status. A value of another kind than T throws instead, and
// by then `code` has already been set to 0.
template <class T>
std::optional<T> readProperty(const DbRowHandle& row, std::uint32_t id, std::int32_t* code) {
    kelvorndb::PropertyValue value = kelvorndb::makeReadValue(id);
    cEnsStatus status;
    kelvorndb::getPropertyFromSql(row, id, value, status);
    // A status that is not fatal is reported as 0, and the value is still used.
    if (code) *code = status.IsFatal() ? status.GetCode() : 0;
    if (status.IsFatal()) return std::nullopt;
    // Enumerated properties arrive as their own alternative, EnumU32, so the readers of plain
    // 32-bit numbers unwrap it here; without this they would end in the throw below.
    if constexpr (std::is_same_v<T, std::uint32_t>) {
        if (const auto* e = std::get_if<kelvorndb::EnumU32>(&value)) return e->value;
    }
    if (const T* v = std::get_if<T>(&value)) return *v;
    // Another kind of value than the property promises: an internal fault.
    throw SaveFailure{kelvornErrInternal};
}

}  // namespace

void failSave(std::int32_t code) { throw SaveFailure{code}; }

// The name is written without escapeXmlText, so this check is what keeps markup characters out. An
// invalid name ends the whole save.
void writeShortName(FibexLineWriter& out, int depth, const std::string& name) {
    if (!kelvornfx::isValidShortName(name)) failSave(kelvornErrDbInvalidName);
    out.writeLine(depth, "<ho:SHORT-NAME>%s</ho:SHORT-NAME>", name.c_str());
}

void NumberedRows::assign(RowList rows) {
    rows_ = std::move(rows);
    numbers_.clear();
    numbers_.reserve(rows_.size());
    // Numbers follow the list order and start at 1, which leaves 0 free for "not listed". Rows {7,
    // 9} give 7 the number 1 and 9 the number 2.
    for (std::size_t i = 0; i < rows_.size(); ++i) numbers_.emplace(rows_[i], static_cast<int>(i + 1));
}

// Callers must test for 0 before using the number minus one as an index, as writeSignal does.
int NumberedRows::numberOf(std::uint32_t row) const {
    const auto it = numbers_.find(row);
    return it == numbers_.end() ? 0 : it->second;
}

// 1 gives "_A" and 2 gives "_B"; 0 and values outside the table give an empty suffix.
const char* channelSuffix(int bit) {
    static const char* const kSuffixes[] = {"", "_A", "_B"};
    return bit >= 0 && bit < 3 ? kSuffixes[bit] : "";
}

// An empty result is a success with an empty list. After a failing step, `rows` still holds what
// was read before it, so the code must be checked first.
std::int32_t tryLoadRows(DbIndex db, unsigned statement, std::optional<std::uint32_t> parent, RowList& rows) {
    rows.clear();
    if (std::int32_t code = ps().Select(db, statement); code != 0) return code;
    if (parent) {
        if (std::int32_t code = ps().BindInt64(0, *parent); code != 0) return code;
    }
    int rc;
    while ((rc = ps().Step()) == SQLITE_ROW) {
        // A NULL reference names no row.
        if (const std::int32_t id = ps().ColumnIntRaw(0); id != 0) rows.push_back(static_cast<std::uint32_t>(id));
    }
    // The loop ends on any result that is not a row; only SQLITE_DONE means that the list is
    // complete.
    return rc == SQLITE_DONE ? 0 : kelvorndb::statusFromSqlite(rc, kelvornErrInternal);
}

RowList loadRows(DbIndex db, unsigned statement, std::optional<std::uint32_t> parent) {
    RowList rows;
    if (std::int32_t code = tryLoadRows(db, statement, parent, rows); code != 0) failSave(code);
    return rows;
}

// The braces matter: overload resolution prefers the initializer_list form for {row}, while a
// plain `row` would call this function again without end.
std::int32_t selectRow(DbIndex db, unsigned statement, std::uint32_t row) { return selectRow(db, statement, {row}); }

std::int32_t selectRow(DbIndex db, unsigned statement, std::initializer_list<std::uint32_t> parameters) {
    if (std::int32_t code = ps().Select(db, statement); code != 0) return code;
    int n = 0;
    for (std::uint32_t value : parameters)
        if (std::int32_t code = ps().BindInt64(n++, value); code != 0) return code;
    // Takes one step only and leaves the statement on that row, so the column readers can follow
    // directly.
    const int rc = ps().Step();
    if (rc == SQLITE_ROW) return 0;
    return rc == SQLITE_DONE ? kelvornErrDbRowNotFound : kelvorndb::statusFromSqlite(rc, kelvornErrInternal);
}

void requireRow(DbIndex db, unsigned statement, std::uint32_t row, std::int32_t missing) {
    const std::int32_t code = selectRow(db, statement, row);
    // The missing row is tested first so that the caller's own code replaces the general one. On
    // return the row is current.
    if (code == kelvornErrDbRowNotFound) failSave(missing);
    if (code != 0) failSave(code);
}

std::optional<std::int64_t> columnInt(int n) {
    std::int64_t value = 0;
    if (ps().ColumnInt64(n, value) != 0) return std::nullopt;
    return value;
}

std::optional<double> columnDouble(int n) {
    double value = 0;
    if (ps().ColumnDouble(n, value) != 0) return std::nullopt;
    return value;
}

std::optional<std::string> columnText(int n) {
    const char* text = nullptr;
    if (ps().ColumnText(n, text) != 0 || !text) return std::nullopt;
    // The text is copied at once because SQLite keeps a column's text valid only until the
    // statement moves on or is reset. Empty text stays an empty string, distinct from none.
    return std::string(text);
}

// The comparison is case-sensitive and the first match wins. This suits statements that select *,
// where positions are not fixed by the statement text.
int columnIndex(const char* name) {
    sqlite3_stmt* statement = ps().current();
    if (!statement) return -1;
    const int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i)
        if (const char* column = sqlite3_column_name(statement, i); column && std::strcmp(column, name) == 0) return i;
    return -1;
}

std::vector<std::string> columnNames() {
    std::vector<std::string> names;
    sqlite3_stmt* statement = ps().current();
    const int count = statement ? sqlite3_column_count(statement) : 0;
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(statement, i);
        // A column without a name still takes its place, so positions in the list stay equal to
        // column indexes.
        names.emplace_back(name ? name : "");
    }
    return names;
}

std::optional<std::uint32_t> readU32(const DbRowHandle& row, std::uint32_t id, std::int32_t* code) {
    return readProperty<std::uint32_t>(row, id, code);
}

std::optional<std::uint64_t> readU64(const DbRowHandle& row, std::uint32_t id) {
    return readProperty<std::uint64_t>(row, id, nullptr);
}

std::optional<bool> readBool(const DbRowHandle& row, std::uint32_t id) {
    return readProperty<bool>(row, id, nullptr);
}

std::optional<std::string> readText(const DbRowHandle& row, std::uint32_t id) {
    return readProperty<std::string>(row, id, nullptr);
}

std::optional<std::string> readName(std::uint32_t classCode, const DbRowHandle& row) {
    std::string name;
    cEnsStatus status;
    kelvorndb::getObjectNameString(classCode, row, name, status);
    if (status.IsFatal()) return std::nullopt;
    return name;
}

}  // namespace kelvornfxw
