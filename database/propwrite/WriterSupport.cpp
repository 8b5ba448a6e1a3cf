/*
 * Gives property writers their shared steps: checks on a value before a write, and the SQL that
 * does the write. The checks and the SQL helpers report failure by throwing instead of returning a
 * code, so the first one that fails ends the writer that calls them in sequence. A writer gets its
 * record from recordOf and passes it to exec or execDouble, with its own line number for the
 * error.
 */
#include "database/propwrite/WriterSupport.h"

#include <sqlite3.h>

#include <cstdarg>
#include <cstring>

#include "database/core/DbCoreState.h"
#include "database/core/SqlHelpers.h"
#include "database/core/SqlQueries.h"

namespace kelvorndb::propwrite {

namespace {

// The low byte of a SQLite result is its primary code, so extended busy codes count as busy too:
// 261 & 0xFF is 5, SQLITE_BUSY.
void throwSqlResult(int rc, uint32_t line) {
    if (rc == SQLITE_OK) return;
    fail(line, (rc & 0xFF) == SQLITE_BUSY ? kelvornErrDbBusy : cEnsStatus::kInternalErrorCode);
}

}  // namespace

OpenDatabaseRecord& recordOf(DbIndex index) {
    OpenDatabaseRecord* record = nullptr;
    throwIfError(openDbTable().get(index, &record), __LINE__);
    return *record;
}

void exec(OpenDatabaseRecord& record, uint32_t line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The vmprintf text is allocated by SQLite and null when memory runs out. It is freed before
    // the result is checked, because throwSqlResult may throw past this function.
    char* sql = sqlite3_vmprintf(format, args);
    va_end(args);
    if (sql == nullptr) fail(line, kelvornErrOutOfMemory);
    const int rc = sqlite3_exec(record.connection, sql, nullptr, nullptr, nullptr);
    sqlite3_free(sql);
    throwSqlResult(rc, line);
}

void execDouble(OpenDatabaseRecord& record, uint32_t line, const char* table, const char* column, uint32_t rowId,
                double value) {
    throwSqlResult(sqlUpdateDoubleColumn(record, table, column, rowId, value), line);
}

// Copies by memcpy, so `data` needs no alignment. Trailing bytes short of a whole value are
// dropped: a size of 10 gives two values. Null data gives an empty vector whatever the size.
std::vector<uint32_t> WriteInput::u32s() const {
    std::vector<uint32_t> values(size / sizeof(uint32_t));
    if (!values.empty() && data != nullptr) std::memcpy(values.data(), data, values.size() * sizeof(uint32_t));
    if (data == nullptr) values.clear();
    return values;
}

void checkName(const char* name) {
    if (name == nullptr || !isSqlIdentifier(name)) fail(__LINE__, kelvornErrDbInvalidName);
}

// A null comment passes. The length is counted in bytes, so a non-ASCII character in UTF-8 uses up
// more than one.
void checkComment(const char* comment) {
    if (comment != nullptr && std::strlen(comment) > kMaxCommentLength) fail(__LINE__, kelvornErrBadArgument);
}

void checkRange(uint32_t value, uint32_t low, uint32_t high) {
    if (value < low || value > high) fail(__LINE__, kelvornErrBadArgument);
}

// The conflict arrives in a local status, which is turned into an exception so that it ends the
// writer like the other checks.
void checkUnique(DbIndex index, uint32_t classCode, const char* name, uint32_t clusterRow, uint32_t ownRow) {
    cEnsStatus status;
    checkNameUnique(index, classCode, name, clusterRow, ownRow, status);
    throwIfFatal(status);
}

void checkUniqueInCluster(DbIndex index, const std::vector<uint32_t>& classOrder, const char* name,
                          uint32_t clusterRow, uint32_t ownClass, uint32_t ownRow) {
    // The first class with a conflict throws, so the order decides which error is reported. ownRow
    // counts only for ownClass, since the same row number in another class is another object.
    for (uint32_t classCode : classOrder) checkUnique(index, classCode, name, clusterRow, classCode == ownClass ? ownRow : 0);
}

}  // namespace kelvorndb::propwrite
