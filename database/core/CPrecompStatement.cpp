/*
 * Keeps an array of SQLite statements for each database index and one current statement shared by
 * all of them. AttachDatabase creates the array, Select prepares a statement on first use and
 * makes it current, and the bind, step and column calls then act on it. Another Select in between
 * redirects those calls, whichever database it names. Whenever statements are finalised outside
 * the destructor, a current pointer to one of them is cleared as well.
 */
#include "database/core/CPrecompStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "database/core/DbCoreState.h"
#include "kelvornStatus.h"

namespace kelvorndb {

CPrecompStatement::~CPrecompStatement() {
    for (auto& array : m_arrays) {
        if (array) finalizeAll(*array);
    }
}

// The arrays hold raw pointers, so this has to run before an array is freed. Slots are set to null
// because a kept array is used again, and null means not yet prepared.
void CPrecompStatement::finalizeAll(StatementArray& statements) {
    for (sqlite3_stmt*& statement : statements) {
        if (statement != nullptr) sqlite3_finalize(statement);
        statement = nullptr;
    }
}

bool CPrecompStatement::hasArray(DbIndex index) const {
    return index.isValid() && m_arrays[index.value] != nullptr;
}

int32_t CPrecompStatement::AttachDatabase(DbIndex index) {
    if (!index.isValid()) return kelvornErrInternal;
    auto& slot = m_arrays[index.value];
    // An occupied index is refused, but its old array is removed first, so a second call succeeds.
    // The current statement is cleared only if it belongs to that array; it may be one of another
    // database.
    if (slot) {
        if (m_current != nullptr &&
            std::find(slot->begin(), slot->end(), m_current) != slot->end()) {
            m_current = nullptr;
        }
        finalizeAll(*slot);
        slot.reset();
        return kelvornErrInternal;
    }
    // The empty braces set every slot to null, which Prepare relies on.
    auto* array = new (std::nothrow) StatementArray{};
    if (array == nullptr) return kelvornErrOutOfMemory;
    slot.reset(array);
    m_current = nullptr;
    return 0;
}

int32_t CPrecompStatement::ReleaseDatabase(DbIndex index, bool keep) {
    if (!hasArray(index)) return kelvornErrInternal;
    finalizeAll(*m_arrays[index.value]);
    // A kept array lets Select prepare the statements again without a new AttachDatabase.
    if (!keep) m_arrays[index.value].reset();
    // This happens even if the current statement belongs to another database, so callers must
    // Select again after any release.
    m_current = nullptr;
    return 0;
}

int32_t CPrecompStatement::Prepare(DbIndex index, unsigned n) {
    OpenDatabaseRecord* record = openDbTable().find(index);
    if (record == nullptr || record->connection == nullptr) return kelvornErrDbNotOpen;
    const char* text = statementText(n);
    if (text == nullptr) return kelvornErrBadArgument;
    if (!hasArray(index) || n >= kStatementCount) return kelvornErrInternal;
    sqlite3_stmt*& slot = (*m_arrays[index.value])[n];
    // A filled slot is left as it is, so repeated calls cost nothing. Prepare does not touch the
    // current statement.
    if (slot != nullptr) return 0;
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(record->connection, text, -1, &statement, nullptr);
    // SQLite returns OK with a null statement for a text that holds no SQL, so both are tested.
    // Finalising null does nothing.
    if (rc != SQLITE_OK || statement == nullptr) {
        sqlite3_finalize(statement);
        return kelvornErrInternal;
    }
    slot = statement;
    return 0;
}

int32_t CPrecompStatement::Select(DbIndex index, unsigned n, bool reset) {
    if (!hasArray(index) || n >= kStatementCount) return kelvornErrInternal;
    sqlite3_stmt* statement = (*m_arrays[index.value])[n];
    if (statement == nullptr) {
        const int32_t code = Prepare(index, n);
        if (code != 0) return code;
        statement = (*m_arrays[index.value])[n];
    }
    // Set only after a successful Prepare, so a failed Select leaves the previous statement
    // current.
    m_current = statement;
    // A reset keeps the bound values. Its result is ignored because it repeats the error of the
    // last step rather than reporting a new one.
    if (reset) sqlite3_reset(statement);
    return 0;
}

int CPrecompStatement::Step() {
    if (m_current == nullptr) return SQLITE_MISUSE;
    return sqlite3_step(m_current);
}

// SQLite counts parameters from 1, hence n + 1 in the bind calls; columns count from 0 and pass
// unchanged. SQLite refuses to bind to a statement that is in the middle of a read, so it must be
// reset first.
int32_t CPrecompStatement::BindInt(int n, int32_t value) {
    if (m_current == nullptr) return kelvornErrInternal;
    return sqlite3_bind_int(m_current, n + 1, value) == SQLITE_OK ? 0 : kelvornErrInternal;
}

int32_t CPrecompStatement::BindInt64(int n, int64_t value) {
    if (m_current == nullptr) return kelvornErrInternal;
    return sqlite3_bind_int64(m_current, n + 1, value) == SQLITE_OK ? 0 : kelvornErrInternal;
}

int32_t CPrecompStatement::BindText(int n, const char* text) {
    if (m_current == nullptr) return kelvornErrInternal;
    const int rc = text == nullptr ? sqlite3_bind_null(m_current, n + 1)
                                   : sqlite3_bind_text(m_current, n + 1, text, -1, SQLITE_TRANSIENT);
    return rc == SQLITE_OK ? 0 : kelvornErrInternal;
}

int CPrecompStatement::ColumnType(int n) {
    // Without a current statement every column counts as NULL, so the typed readers below return
    // kelvornErrDbValueUndefined before they use the pointer.
    if (m_current == nullptr) return SQLITE_NULL;
    return sqlite3_column_type(m_current, n);
}

int32_t CPrecompStatement::ColumnIntRaw(int n) {
    if (m_current == nullptr) return 0;
    return sqlite3_column_int(m_current, n);
}

int32_t CPrecompStatement::ColumnU32(int n, uint32_t& value) {
    if (ColumnType(n) == SQLITE_NULL) return kelvornErrDbValueUndefined;
    // Keeps the low 32 bits: a stored 4294967295 comes back as 0xFFFFFFFF.
    value = static_cast<uint32_t>(sqlite3_column_int64(m_current, n));
    return 0;
}

int32_t CPrecompStatement::ColumnBool(int n, uint8_t& value) {
    if (ColumnType(n) == SQLITE_NULL) return kelvornErrDbValueUndefined;
    // The value is not reduced to 0 or 1; a stored 2 stays 2.
    value = static_cast<uint8_t>(sqlite3_column_int(m_current, n));
    return 0;
}

int32_t CPrecompStatement::ColumnInt64(int n, int64_t& value) {
    if (ColumnType(n) == SQLITE_NULL) return kelvornErrDbValueUndefined;
    value = sqlite3_column_int64(m_current, n);
    return 0;
}

int32_t CPrecompStatement::ColumnDouble(int n, double& value) {
    if (ColumnType(n) == SQLITE_NULL) return kelvornErrDbValueUndefined;
    value = sqlite3_column_double(m_current, n);
    return 0;
}

int32_t CPrecompStatement::ColumnText(int n, const char*& text) {
    if (ColumnType(n) == SQLITE_NULL) return kelvornErrDbValueUndefined;
    const unsigned char* raw = sqlite3_column_text(m_current, n);
    // NULL was ruled out above, so a null pointer here means that SQLite had no memory for the
    // text.
    if (raw == nullptr) return kelvornErrOutOfMemory;
    text = reinterpret_cast<const char*>(raw);
    return 0;
}

int32_t CPrecompStatement::ColumnString(int n, std::string& value) {
    value.clear();
    const char* text = nullptr;
    const int32_t code = ColumnText(n, text);
    if (code != 0) return code;
    value = text;
    // An empty text counts as undefined here, while ColumnTextToString accepts it and returns 0.
    return value.empty() ? kelvornErrDbValueUndefined : 0;
}

// The copy outlives the next step or reset. The output pointer is written only on success.
int32_t CPrecompStatement::ColumnTextDup(DbIndex, int n, char*& text) {
    const char* source = nullptr;
    const int32_t code = ColumnText(n, source);
    if (code != 0) return code;
    const size_t size = std::strlen(source) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy == nullptr) return kelvornErrOutOfMemory;
    std::memcpy(copy, source, size);
    text = copy;
    return 0;
}

int32_t CPrecompStatement::ColumnTextToString(DbIndex, int n, std::string& value) {
    value.clear();
    const char* text = nullptr;
    const int32_t code = ColumnText(n, text);
    if (code == 0) value = text;
    return code;
}

}  // namespace kelvorndb
