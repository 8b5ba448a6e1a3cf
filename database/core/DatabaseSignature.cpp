/*
 * Stores and reads the tDataBase row that records a database's source file, time, size, format and
 * importer versions and import status. Writing updates or inserts the row, applies the alias
 * settings to the clusters, then commits and begins a new transaction. Reading goes through the
 * shared current statement, so all signature columns are taken before the cluster queries replace
 * it. Time and baud rates are split into two 32-bit columns each.
 */
#include "database/core/DatabaseSignature.h"

#include <sqlite3.h>

#include "database/core/DbCoreState.h"
#include "database/core/DbFileType.h"
#include "database/core/DbStatus.h"
#include "database/core/SqlHelpers.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

// The functions below address these columns by position, from 0 for ROWID to 7 for impStatus, so a
// change in the order must be followed there.
constexpr unsigned kSelectSignature = 63;  // ROWID,file,version,tmHigh,tmLow,size,impVersion,impStatus
constexpr unsigned kSelectClusterRows = 14;
constexpr unsigned kSelectClusterProps = 34;
// Column positions in the result of kSelectClusterProps; they have to match that statement's text.
constexpr int kClusterSpeedL = 2;
constexpr int kClusterSpeedH = 47;

// For 5000000000 the high half is 1 and the low half is 705032704; readers join them as high *
// 2^32 + low.
uint32_t high32(uint64_t v) { return static_cast<uint32_t>(v >> 32); }
uint32_t low32(uint64_t v) { return static_cast<uint32_t>(v); }

}  // namespace

void writeDatabaseSignature(DbIndex index, const char* sourceFile, int64_t time, uint64_t size,
                            uint32_t importerVersion, const AliasSettings* alias,
                            int32_t importStatus, cEnsStatus& status) {
    if (status.IsFatal()) return;
    OpenDatabaseRecord* record = nullptr;
    const int32_t openCode = openDbTable().get(index, &record);
    if (openCode != 0) {
        setDbStatus(status, kFileSignature, __LINE__, openCode);
        return;
    }
    CPrecompStatement& ps = precompStatement();
    uint32_t rowId = 0;
    bool haveRow = false;
    // If the select fails or finds no row, haveRow stays false and the row is inserted instead.
    if (ps.Select(index, kSelectSignature) == 0 && ps.Step() == SQLITE_ROW) {
        haveRow = true;
        rowId = static_cast<uint32_t>(ps.ColumnIntRaw(0));
        ps.Step();  // finish the one-row read before writing the table
    }

    // The cast keeps the bit pattern, so a negative time survives the split: -1 becomes two halves
    // of 0xFFFFFFFF and is read back as -1.
    const uint64_t utime = static_cast<uint64_t>(time);
    // A negative status is stored as a positive number, -1 as 4294967295, and cast back when read.
    const uint32_t impStatus = static_cast<uint32_t>(importStatus);
    int rc;
    if (haveRow) {
        // %Q quotes the file name, doubles quotes inside it and writes NULL for a null pointer. Of
        // the size only the low 32 bits are stored, so a size read back has to be compared on
        // those bits.
        rc = sqlExecPrintf(*record,
                           "UPDATE tDataBase SET version=%u,file=%Q,tmHigh=%u,tmLow=%u,size=%u,"
                           "impVersion=%u, impStatus=%u WHERE ROWID=%u",
                           kCacheFormatVersion, sourceFile, high32(utime), low32(utime), low32(size),
                           importerVersion, impStatus, rowId);
    } else {
        rc = sqlExecPrintf(*record,
                           "INSERT INTO tDataBase(version,file,tmHigh,tmLow,size,impVersion,impStatus) "
                           "VALUES(%d,%Q,%u,%u,%u,%u,%u)",
                           kCacheFormatVersion, sourceFile, high32(utime), low32(utime), low32(size),
                           importerVersion, impStatus);
    }
    // Zero in a setting means that it is not applied. Each step runs only if the ones before it
    // succeeded.
    if (rc == SQLITE_OK && alias != nullptr) {
        if (alias->baudRate != 0) {
            // Only clusters with neither half set get the alias rate, so imported speeds are kept.
            // The CAN FD rate below follows the same rule.
            rc = sqlExecPrintf(*record,
                               "UPDATE tClusters SET speedH=%u,speedL=%u WHERE speedL IS NULL AND speedH IS NULL",
                               high32(alias->baudRate), low32(alias->baudRate));
        }
        if (rc == SQLITE_OK && alias->canFdBaudRate != 0) {
            rc = sqlExecPrintf(*record,
                               "UPDATE tClusters SET canFDspeedH=%u,canFDspeedL=%u "
                               "WHERE canFDspeedH IS NULL AND canFDspeedL IS NULL",
                               high32(alias->canFdBaudRate), low32(alias->canFdBaudRate));
        }
        if (rc == SQLITE_OK && alias->ignoreAppProtocol != 0) {
            // Unlike the speeds, this and the ISO mode have no condition and overwrite the value
            // of every cluster.
            rc = sqlExecPrintf(*record, "UPDATE tClusters SET appProtocol=%u", 0u);
        }
        if (rc == SQLITE_OK && alias->canFdIsoMode != 0) {
            rc = sqlExecPrintf(*record, "UPDATE tClusters SET isoMode=%u", alias->canFdIsoMode);
        }
    }
    if (rc != SQLITE_OK) {
        // A lock held by another connection gets its own code, so callers can tell it from an
        // internal error.
        if (rc == SQLITE_BUSY) {
            setDbStatus(status, kFileSignature, __LINE__, kelvornErrDbBusy);
        } else {
            status.SetInternalError(kDbComponent, kFileSignature, __LINE__);
        }
        return;
    }

    // Finalising the statements ends unfinished reads, which would otherwise hold their read lock
    // beyond the commit. The array is kept, so later Selects prepare again, but no statement is
    // current afterwards.
    ps.ReleaseDatabase(index, true);
    // COMMIT fails unless a transaction is open, so the caller must have begun one. BEGIN then
    // leaves a new one open for later writes.
    rc = sqlExecPrintf(*record, "COMMIT");
    if (rc == SQLITE_OK) rc = sqlExecPrintf(*record, "BEGIN");
    if (rc != SQLITE_OK) {
        setDbStatus(status, kFileSignature, __LINE__, statusFromSqlite(rc, kelvornErrInternal));
    }
}

// Each output may be null and is then skipped. Outputs are filled one by one, so those before a
// failure may already be written.
void readDatabaseSignature(DbIndex index, uint32_t* version, int64_t* time, uint64_t* size,
                           uint32_t* importerVersion, uint64_t* firstClusterBaudRate,
                           int32_t* importStatus, cEnsStatus& status) {
    if (status.IsFatal()) return;
    const int32_t openCode = openDbTable().check(index);
    if (openCode != 0) {
        setDbStatus(status, kFileSignature, __LINE__, openCode);
        return;
    }
    CPrecompStatement& ps = precompStatement();
    // Any failure to select the signature, such as a missing table, is reported as not being a
    // cache file.
    if (ps.Select(index, kSelectSignature) != 0) {
        setDbStatus(status, kFileSignature, __LINE__, kelvornErrDbNotCacheFile);
        return;
    }
    if (ps.Step() != SQLITE_ROW) {
        setDbStatus(status, kFileSignature, __LINE__, kelvornErrDbRowNotFound);
        return;
    }

    // Records the code and tells whether the status is now fatal; only then does the read end
    // early.
    auto fail = [&](int32_t code, uint32_t line) {
        setDbStatus(status, kFileSignature, line, code);
        return status.IsFatal();
    };
    uint32_t value = 0;
    if (version != nullptr) {
        if (int32_t c = ps.ColumnU32(2, value); c != 0 && fail(c, __LINE__)) return;
        *version = value;
    }
    if (time != nullptr) {
        uint32_t high = 0;
        uint32_t low = 0;
        if (int32_t c = ps.ColumnU32(3, high); c != 0 && fail(c, __LINE__)) return;
        if (int32_t c = ps.ColumnU32(4, low); c != 0 && fail(c, __LINE__)) return;
        *time = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
    }
    if (size != nullptr) {
        if (int32_t c = ps.ColumnU32(5, value); c != 0 && fail(c, __LINE__)) return;
        *size = value;
    }
    if (importerVersion != nullptr) {
        if (int32_t c = ps.ColumnU32(6, value); c != 0 && fail(c, __LINE__)) return;
        *importerVersion = value;
    }
    if (importStatus != nullptr) {
        if (int32_t c = ps.ColumnU32(7, value); c != 0 && fail(c, __LINE__)) return;
        *importStatus = static_cast<int32_t>(value);
    }

    if (firstClusterBaudRate != nullptr) {
        *firstClusterBaudRate = 0;
        uint32_t clusterRow = 0;
        // This replaces the current statement, so no signature column can be read from here on.
        // The row id is copied out because the next Select replaces this statement too.
        if (ps.Select(index, kSelectClusterRows) != 0 || ps.Step() != SQLITE_ROW ||
            ps.ColumnU32(0, clusterRow) != 0 || clusterRow == 0) {
            setDbStatus(status, kFileSignature, __LINE__, kelvornErrDbRowNotFound);
            return;
        }
        if (ps.Select(index, kSelectClusterProps) != 0 ||
            ps.BindInt64(0, clusterRow) != 0 || ps.Step() != SQLITE_ROW) {
            setDbStatus(status, kFileSignature, __LINE__, kelvornErrDbRowNotFound);
            return;
        }
        uint32_t low = 0;
        uint32_t high = 0;
        // If either half is NULL the rate stays 0, and this is not treated as an error.
        if (ps.ColumnU32(kClusterSpeedL, low) == 0 && ps.ColumnU32(kClusterSpeedH, high) == 0) {
            *firstClusterBaudRate = (static_cast<uint64_t>(high) << 32) | low;
        }
    }
}

// Returns the code directly instead of filling a status. A NULL file gives
// kelvornErrDbValueUndefined, while an empty one succeeds.
int32_t readDatabaseSourceFile(DbIndex index, std::string& sourceFile) {
    sourceFile.clear();
    CPrecompStatement& ps = precompStatement();
    const int32_t code = ps.Select(index, kSelectSignature);
    if (code != 0) return code;
    if (ps.Step() != SQLITE_ROW) return kelvornErrDbRowNotFound;
    return ps.ColumnTextToString(index, 1, sourceFile);
}

DbFileType sourceFileType(DbIndex index) {
    std::string file;
    // A name that cannot be read counts as Other, so callers cannot tell that case from an unknown
    // extension.
    if (readDatabaseSourceFile(index, file) != 0) return DbFileType::Other;
    return getFileTypeByExtension(file.c_str());
}

}  // namespace kelvorndb
