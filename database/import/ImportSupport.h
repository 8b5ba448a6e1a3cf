#pragma once
// Helpers shared by the import interface's sources.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "database/core/DbTypes.h"
#include "database/core/OpenDatabaseRecord.h"
#include "database/core/SqlHelpers.h"
#include "database/import/ImportTypes.h"

namespace kelvorndb {

// File ids of the import sources (component 14).
enum ImportFileId : uint32_t {
    kFileImportInterface = 24,
    kFileImporter = 25,
};

// Texts an import property holds at most (bytes).
inline constexpr uint64_t kMaxImportTextSize = 0xFFFF;

// The record of *database; 0xBFF630C0 for a null pointer, 0xBFF63131 when
// the index is not open.
int32_t resolveImportDatabase(const DbIndex* database, OpenDatabaseRecord** record);

// An SQLite result as an import status: 0, 0xBFF63153 for busy when
// `busyDistinct`, else 0xBFF63001.
int32_t importSqlStatus(int sqliteCode, bool busyDistinct);

// The last inserted row id as an import object id.
ImportObjectId lastInsertedId(OpenDatabaseRecord& record);

// Writes the column writes an import holds back (see PendingRowWrites);
// SQLite's code.
inline int importFlush(OpenDatabaseRecord& record) { return record.pendingWrites.flush(record); }

// A cached statement of the record run with `args` (see sqlExecCached). Held
// writes are flushed first, except before a plain INSERT ... VALUES, which
// reads nothing (unless a new row of its table is held: that row must take
// its row id first).
bool isPlainInsert(std::string_view sql);
bool mustFlushBefore(const OpenDatabaseRecord& record, std::string_view sql);
template <typename... Args>
int importExec(OpenDatabaseRecord& record, std::string_view sql, Args... args) {
    if (mustFlushBefore(record, sql)) {
        if (int rc = importFlush(record); rc != 0) return rc;
    }
    return sqlExecCached(record, sql, args...);
}

// A text column value: NULL for a null pointer.
inline PendingRowWrites::Value importText(const char* text) {
    return text != nullptr ? PendingRowWrites::Value(std::string(text)) : PendingRowWrites::Value();
}

// A new row of `table` with `columns` set (names are the code's own); its
// row id in *newId. While the import holds writes back the row is held and
// written once, with the columns set on it later; else it is inserted now.
// SQLite's code.
int importInsertRow(OpenDatabaseRecord& record, const char* table,
                    std::initializer_list<PendingRowWrites::Column> columns, ImportObjectId* newId);

// "UPDATE <table> SET <column>=? WHERE ROWID=?"; table and column are the
// code's own names (string constants). While the import holds writes back
// the write joins the held row (flushing another row first).
int importUpdateColumn(OpenDatabaseRecord& record, const char* table, const char* column, int64_t value,
                       uint32_t row);
// A double as the import stores it: clamped to +-DBL_MAX (NaN stays NaN,
// which binding refuses).
double importStoredDouble(double value);
// The same with a double, clamped to +-DBL_MAX; NaN is refused.
int importUpdateColumn(OpenDatabaseRecord& record, const char* table, const char* column, double value,
                       uint32_t row);
// The same with a text (NULL binds NULL).
int importUpdateColumn(OpenDatabaseRecord& record, const char* table, const char* column, const char* value,
                       uint32_t row);

// Writes an error to the debug log and returns `code`.
int32_t importFailure(int32_t code, int line, const char* sourceFile);
#define KEL_IMPORT_FAIL(code) ::kelvorndb::importFailure((code), __LINE__, __FILE__)

// State that carries a transmit time over to the tolerance that follows it.
// Process-wide; relies on the API lock.
struct ImportTimingState {
    uint32_t timingParentType = 0;  // PDU or TRIGGERING
    double lastTransmitTime = 0.0;
    bool transmitTimeWritten = false;
    uint32_t transmitTimeId = 0;
};
ImportTimingState& importTimingState();

}  // namespace kelvorndb
