#pragma once
// Conventions every property writer follows: checks that refuse a value
// before anything is written, single SQL statements on the database's
// connection (busy 0xBFF63153, any other failure an internal error), and
// failures thrown inside a writer and turned into its status at the edge.
#include <cstdint>
#include <string>
#include <vector>

#include "database/core/DbStatus.h"
#include "database/core/DbTypes.h"
#include "database/core/OpenDatabaseRecord.h"
#include "kelvornStatus.h"

namespace kelvorndb::propwrite {

inline constexpr uint32_t kFileWriters = 25;
inline constexpr size_t kMaxCommentLength = 65535;

[[noreturn]] inline void fail(uint32_t line, int32_t code) { throwDbError(kFileWriters, line, code); }

inline void throwIfError(int32_t code, uint32_t line) {
    if (code < 0 || code == cEnsStatus::kInternalErrorCode) fail(line, code);
}

// The open-database record; 0xBFF63131 when the index is not open.
OpenDatabaseRecord& recordOf(DbIndex index);

// Runs one statement built with SQLite's printf (caller data only through
// %q/%Q or as numbers).
void exec(OpenDatabaseRecord& record, uint32_t line, const char* format, ...);
// Writes a double into one column of one row.
void execDouble(OpenDatabaseRecord& record, uint32_t line, const char* table, const char* column, uint32_t rowId,
                double value);

// The value a writer is handed, by type byte.
struct WriteInput {
    const void* data;
    uint32_t size;

    uint32_t u32() const { return *static_cast<const uint32_t*>(data); }
    uint64_t u64() const { return *static_cast<const uint64_t*>(data); }
    double f64() const { return *static_cast<const double*>(data); }
    bool flag() const { return *static_cast<const uint8_t*>(data) != 0; }
    const char* text() const { return static_cast<const char*>(data); }
    const DbRowHandle& handle() const { return *static_cast<const DbRowHandle*>(data); }
    const std::vector<DbRowHandle>& handles() const { return *static_cast<const std::vector<DbRowHandle>*>(data); }
    // The u32 array: its values (size / 4 of them).
    std::vector<uint32_t> u32s() const;
};

// Name rule: an SQL identifier of 1 to 128 characters, else 0xBFF6313D.
void checkName(const char* name);
// Comments of at most 65535 characters, else 0xBFF630C0.
void checkComment(const char* comment);
// Inclusive range on the unsigned value, else 0xBFF630C0.
void checkRange(uint32_t value, uint32_t low, uint32_t high);
// Name uniqueness of `classCode` (frame, ECU, LIN schedule, PDU) in the
// cluster; `ownRow` excluded (0: none).
void checkUnique(DbIndex index, uint32_t classCode, const char* name, uint32_t clusterRow, uint32_t ownRow);
// The cluster's four name spaces in the given class order, the object's own
// row excluded from its own class.
void checkUniqueInCluster(DbIndex index, const std::vector<uint32_t>& classOrder, const char* name,
                          uint32_t clusterRow, uint32_t ownClass, uint32_t ownRow);

// A status-style call's error, thrown.
inline void throwIfFatal(const cEnsStatus& status) { ThrowIfEnsError(status); }

}  // namespace kelvorndb::propwrite
