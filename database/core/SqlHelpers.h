#pragma once
// Small SQL and text helpers shared by the object model, the property layer,
// the importer and the layout validation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "database/core/OpenDatabaseRecord.h"
#include "database/core/SqlStatementCache.h"

namespace kelvorndb {

// Builds the SQL text with SQLite's printf (so "%q", "%Q", "%w" and "%lld"
// have SQLite's meaning), executes it without callback and returns SQLite's
// result code unchanged (0 success, 5 busy, other codes failure). Caller or
// file data goes in only through "%q"/"%Q".
int sqlExecPrintf(OpenDatabaseRecord& record, const char* format, ...);

// Runs `sql` with its "?" parameters bound in order to `args` (integers,
// doubles, or texts where NULL binds NULL) through the record's statement
// cache, and returns SQLite's code (0 done, 5 busy, other codes failure).
inline void bindCachedValue(CachedStatement& statement, int n, const char* text) { statement.bindText(n, text); }
inline void bindCachedValue(CachedStatement& statement, int n, int64_t value) { statement.bindInt64(n, value); }
inline void bindCachedValue(CachedStatement& statement, int n, uint32_t value) { statement.bindInt64(n, value); }
inline void bindCachedValue(CachedStatement& statement, int n, int32_t value) { statement.bindInt64(n, value); }
inline void bindCachedValue(CachedStatement& statement, int n, double value) { statement.bindDouble(n, value); }

template <typename... Args>
int sqlExecCached(OpenDatabaseRecord& record, std::string_view sql, Args... args) {
    CachedStatement statement(record.statements, record.connection, sql);
    int n = 0;
    (bindCachedValue(statement, ++n, args), ...);
    return statement.run();
}

// Maps an SQLite result code: 0 -> 0, busy -> 0xBFF63153, else `otherwise`.
int32_t statusFromSqlite(int sqliteCode, int32_t otherwise);

// Writes a double into one column of one row: clamped to +-DBL_MAX, written
// with "%.17g" and a decimal point whatever the locale. NaN is refused by
// SQLite. `table` and `column` are the code's own identifiers. Returns the
// SQLite code.
int sqlUpdateDoubleColumn(OpenDatabaseRecord& record, const char* table, const char* column,
                          uint32_t rowId, double value);

// Row-id arrays: malloc'ed arrays of u32 row ids ended by 0, freed with free.
struct RowIdArrayFree {
    void operator()(uint32_t* p) const { std::free(p); }
};
using RowIdArrayPtr = std::unique_ptr<uint32_t[], RowIdArrayFree>;

// Copies [first, last) into a new row-id array; out of memory throws std::bad_alloc.
uint32_t* copyRowIdArray(const uint32_t* first, const uint32_t* last);
// Entries before the terminating 0 (0 for a null array).
size_t countRowIds(const uint32_t* array);

// Parses up to four comma-separated decimal integers ("1,,3" gives 1, 0, 3;
// a fifth and later element is ignored). Null or "" gives count 0. The
// returned array is per-thread storage overwritten by the next call.
const int32_t* parseIntList4(const char* text, uint32_t* count);
// "%d" .. "%d,%d,%d,%d" for count 1..4, "" otherwise. Per-thread storage
// overwritten by the next call.
const char* formatIntList4(const int32_t* values, uint32_t count);

// An ASCII letter or '_' first, then letters, digits or '_', at most 128 characters.
bool isSqlIdentifier(const char* name);

// Compares after tolower (ASCII); the difference of the first differing pair.
int compareNoCase(const char* a, const char* b);

// Size of the buffer appendPduSuffix needs.
inline constexpr size_t kPduNameBufferSize = 129;
// Copies `name` and appends "_pdu"; a name of 125 or more characters is cut
// to 124 first, so the result never exceeds 128 characters.
void appendPduSuffix(const char* name, char (&buffer)[kPduNameBufferSize]);

}  // namespace kelvorndb
