/*
 * Records which exact file a cache was built from and compares that record with the file found
 * later. readSourceIdentity takes the values from the file system, writeSourceIdentity stores them
 * in a table of the cache, and cacheKeepsSourceIdentity reads them back and compares all six
 * fields. When the comparison answers false, checkFreshness does not accept the cache as current.
 */
#include "database/open/SourceIdentity.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "database/core/DbCoreState.h"
#include "database/core/OpenDbTable.h"
#include "database/core/SqlHelpers.h"
#include "foundation/files/kelPathText.h"

namespace kelvorndb {

namespace {

int64_t nanoseconds(const struct timespec& time) {
    // The cast comes first so that the product is computed in 64 bits: 2 s and 5 ns give
    // 2000000005.
    return static_cast<int64_t>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

std::string absolutePath(const std::string& local) {
    // realpath allocates its result with malloc, so free is the deleter; when it fails, the path
    // is kept as given.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(local.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : local;
}

OpenDatabaseRecord* recordOf(DbIndex index) {
    OpenDatabaseRecord* record = nullptr;
    return openDbTable().get(index, &record) == 0 ? record : nullptr;
}

}  // namespace

bool readSourceIdentity(const std::string& utf8Path, SourceIdentity& identity) {
    identity = {};
    std::string local;
    try {
        local = Utf8PathToLocal(utf8Path.c_str());
    } catch (...) {
        return false;
    }
    struct stat info {};
    // stat follows a symbolic link, so the values describe the file behind it, in line with the
    // path realpath resolves.
    if (local.empty() || ::stat(local.c_str(), &info) != 0) return false;
    identity.path = absolutePath(local);
    identity.device = static_cast<int64_t>(info.st_dev);
    identity.inode = static_cast<int64_t>(info.st_ino);
    identity.size = static_cast<int64_t>(info.st_size);
    identity.modifiedNs = nanoseconds(info.st_mtim);
    identity.changedNs = nanoseconds(info.st_ctim);
    return true;
}

int writeSourceIdentity(DbIndex index, const SourceIdentity& identity) {
    OpenDatabaseRecord* record = recordOf(index);
    if (!record) return SQLITE_MISUSE;
    int rc = sqlExecPrintf(*record,
                           "CREATE TABLE IF NOT EXISTS tSourceIdentity(path TEXT, device INTEGER, inode INTEGER, "
                           "size INTEGER, modifiedNs INTEGER, changedNs INTEGER)");
    // Clearing before inserting keeps the table at one row, which cacheKeepsSourceIdentity
    // demands; a failed step skips the rest and its code is returned.
    if (rc == SQLITE_OK) rc = sqlExecPrintf(*record, "DELETE FROM tSourceIdentity");
    if (rc == SQLITE_OK)
        rc = sqlExecPrintf(*record, "INSERT INTO tSourceIdentity VALUES(%Q,%lld,%lld,%lld,%lld,%lld)",
                           identity.path.c_str(), static_cast<long long>(identity.device),
                           static_cast<long long>(identity.inode), static_cast<long long>(identity.size),
                           static_cast<long long>(identity.modifiedNs), static_cast<long long>(identity.changedNs));
    return rc;
}

bool cacheKeepsSourceIdentity(DbIndex index, const SourceIdentity& identity) {
    OpenDatabaseRecord* record = recordOf(index);
    if (!record || !record->connection) return false;
    sqlite3_stmt* statement = nullptr;
    // A cache without the table fails at the prepare and so counts as keeping no identity.
    if (sqlite3_prepare_v2(record->connection,
                           "SELECT path, device, inode, size, modifiedNs, changedNs FROM tSourceIdentity", -1,
                           &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return false;
    }
    SourceIdentity kept;
    bool found = false;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        // SQLite's text pointer does not outlive the next step, so the path is copied before the
        // second step below.
        const unsigned char* path = sqlite3_column_text(statement, 0);
        kept.path = path ? reinterpret_cast<const char*>(path) : "";
        kept.device = sqlite3_column_int64(statement, 1);
        kept.inode = sqlite3_column_int64(statement, 2);
        kept.size = sqlite3_column_int64(statement, 3);
        kept.modifiedNs = sqlite3_column_int64(statement, 4);
        kept.changedNs = sqlite3_column_int64(statement, 5);
        found = sqlite3_step(statement) == SQLITE_DONE;  // exactly one row
    }
    sqlite3_finalize(statement);
    return found && kept == identity;
}

}  // namespace kelvorndb
