#include "database/open/OpenDatabase.h"

#include <sqlite3.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "database/core/DatabaseSignature.h"
#include "database/core/DbCoreState.h"
#include "database/core/DbFileType.h"
#include "database/core/DbStatus.h"
#include "database/core/OpenDbTable.h"
#include "database/core/SqlHelpers.h"
#include "database/core/SqlQueries.h"
#include "database/core/SqlStatementCache.h"
#include "database/open/CacheNames.h"
#include "database/open/DbFolders.h"
#include "database/open/DebugLog.h"
#include "database/open/FileSignature.h"
#include "database/open/ImportLock.h"
#include "database/open/ImportWriteBatch.h"
#include "database/open/ImporterDispatch.h"
#include "database/open/MakeUniqueImportedNames.h"
#include "database/open/OpenFileIds.h"
#include "database/open/ScratchFolder.h"
#include "database/open/SourceIdentity.h"
#include "database/open/SourceResolution.h"
#include "foundation/files/kelPathText.h"
#include "foundation/settings/TrustedPath.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

ImportLayoutChecks& layoutChecks() {
    static ImportLayoutChecks checks;
    return checks;
}

SaveWriters& saveWriters() {
    static SaveWriters writers;
    return writers;
}

void setError(cEnsStatus& status, uint32_t line, int32_t code) {
    setDbStatus(status, kFileOpenByName, line, code);
}

// Closes one open of the slot with a status of its own, which is dropped.
void closeSlotQuietly(DbIndex index) {
    cEnsStatus ignored;
    closeDatabaseSlot(index, false, ignored);
}

constexpr char kImportScratchPrefix[] = ".kelvornImport";

// A cache write fails inside SQLite in many places, most of which report an
// internal error: when the file system of the cache has no room left, the
// failure is reported as a full disk.
void reportFullDisk(const std::string& localPathOnDisk, cEnsStatus& status) {
    if (!status.IsFatal() || status.GetCode() == kelvornErrDiskFull) return;
    struct statvfs info {};
    if (::statvfs(localPathOnDisk.substr(0, localPathOnDisk.rfind('/') + 1).c_str(), &info) != 0) return;
    if (info.f_bavail != 0) return;
    status.Clear();
    setError(status, __LINE__, kelvornErrDiskFull);
}

bool isCacheFileType(DbFileType type) {
    return static_cast<uint32_t>(type) <= static_cast<uint32_t>(DbFileType::Alias);
}

// 0 when the file is gone (or never was).
int removeFile(const std::string& localPath) {
    if (::unlink(localPath.c_str()) == 0 || errno == ENOENT) return 0;
    return -1;
}

// The cache folder may be shared: a cache that another user could have
// planted or changed (a link, another owner, writable by others) is removed
// and built again; when it cannot be removed, or the folder itself lets
// others replace files, the open is refused.
int32_t checkCacheTrust(const std::string& cacheLocal) {
    if (CheckTrustedFolder(getCacheDirLocalPath()) == PathTrust::Untrusted) return kelvornErrUntrustedFile;
    if (CheckTrustedFile(cacheLocal) != PathTrust::Untrusted) return 0;
    return removeFile(cacheLocal) == 0 ? 0 : kelvornErrUntrustedFile;
}

void openSlot(const std::string& cachePath, const std::string& registeredName, DbFileType type,
              DbIndex* index, uint8_t* alreadyOpen, cEnsStatus& status) {
    OpenFileOptions options;
    options.createIfMissing = type != DbFileType::Sqlite;
    if (isCacheFileType(type)) {
        options.cacheFolder = getCacheDirLocalPath();
        // A cache file made here holds no signature row and is replaced by
        // the import that follows: it needs neither journal nor syncs.
        options.buildFile = ::access(Utf8PathToLocal(cachePath.c_str()).c_str(), F_OK) != 0;
    }
    openDatabaseFile(cachePath.c_str(), registeredName.c_str(), index, status, alreadyOpen, options);
}

// Imports the source into the slot and writes the signature row; the
// import's warning lives on in that row, the status is cleared.
void importIntoSlot(const std::string& source, DbIndex slot, cEnsStatus& status) {
    // Taken before the import: a source changed meanwhile is imported again.
    SourceIdentity identity;
    const bool identified = readSourceIdentity(source, identity);
    uint32_t importerVersion = importDatabase(source, slot, status);
    if (status.IsFatal()) return;
    SourceSignature signature;
    getFileSignatureOfSource(source, signature);
    if (status.GetCode() == kelvornWarnDbImport)
        status = cEnsStatus(kelvornWarnDbImportReported, status.GetInfo());
    cEnsStatus signStatus;
    if (identified && writeSourceIdentity(slot, identity) != 0) {
        setError(status, __LINE__, kelvornErrInternal);
        return;
    }
    syncNextCommits(slot);
    writeDatabaseSignature(slot, source.c_str(), signature.time, signature.size, importerVersion, nullptr,
                           status.GetCode(), signStatus);
    if (signStatus.IsFatal())
        status.Merge(signStatus);
    else
        status.Clear();
}

// Steps after the slot is open: resolve, check, import, sign.
void bringCacheUpToDate(const std::string& path, DbFileType type, const std::string& cachePath,
                        const std::string& registeredName, DbIndex& slot, cEnsStatus& status) {
    const std::string cacheLocal = Utf8PathToLocal(cachePath.c_str());
    std::string source;
    AliasSettings alias;
    int32_t code = resolveSourcePath(path, type, source, &alias);
    if (code != 0) {
        closeSlotQuietly(slot);
        slot = DbIndex();
        removeFile(cacheLocal);
        return setError(status, __LINE__, code);
    }
    Freshness fresh = checkFreshness(source, slot);
    if (fresh.needImport || fresh.mustRecreate) {
        // The stale cache goes; the new one is built in a private folder
        // beside it, without journal or syncs, and renamed into place once
        // complete and on disk: a crash never leaves a half-built cache.
        closeSlotQuietly(slot);
        slot = DbIndex();
        if (removeFile(cacheLocal) != 0) return setError(status, __LINE__, kelvornErrDbCannotDelete);
        ScratchFolder scratch(cacheLocal, kImportScratchPrefix, "cache.db");
        if (!scratch.IsUsable()) return setError(status, __LINE__, kelvornErrFileOpen);
        OpenFileOptions options;
        options.buildFile = true;
        std::string scratchFile;
        if (LocalToUtf8(scratch.File().c_str(), false, scratchFile) != 0)
            return setError(status, __LINE__, kelvornErrFileOpen);
        openDatabaseFile(scratchFile.c_str(), registeredName.c_str(), &slot, status, nullptr, options);
        if (status.IsFatal()) return reportFullDisk(scratch.File(), status);
        importIntoSlot(source, slot, status);
        if (!status.IsFatal()) moveDatabaseFile(slot, cachePath, status);
        if (status.IsFatal()) {
            closeSlotQuietly(slot);
            slot = DbIndex();
            removeFile(cacheLocal);
            return reportFullDisk(scratch.File(), status);
        }
    }
    if (int32_t applied = openDbTable().applyAliasSettings(slot, alias); applied != 0)
        return setError(status, __LINE__, applied);
}

// The frames and PDUs an import leaves to the layout checks: those whose
// reader stored no flags.
constexpr const char* kFramesWithoutFlags = "SELECT ROWID FROM tTrigs WHERE idCluster NOTNULL AND flags ISNULL";
constexpr const char* kPdusWithoutFlags = "SELECT ROWID FROM tPDUs WHERE flags ISNULL";

int32_t rowsWithoutLayoutFlags(DbIndex index, const char* sql, std::vector<uint32_t>& rows) {
    OpenDatabaseRecord* record = nullptr;
    if (int32_t code = openDbTable().get(index, &record); code != 0) return code;
    CachedStatement statement(record->statements, record->connection, sql);
    int rc = SQLITE_OK;
    while ((rc = statement.step()) == SQLITE_ROW) rows.push_back(static_cast<uint32_t>(sqlite3_column_int64(statement.get(), 0)));
    return rc == SQLITE_DONE ? 0 : statusFromSqlite(rc, kelvornErrInternal);
}

}  // namespace

void setImportLayoutChecks(ImportLayoutChecks checks) { layoutChecks() = std::move(checks); }
void setSaveWriters(SaveWriters writers) {
    // Each format installs its own writer: an empty one keeps what is there.
    SaveWriters& installed = saveWriters();
    if (writers.dbc) installed.dbc = std::move(writers.dbc);
    if (writers.ldf) installed.ldf = std::move(writers.ldf);
    if (writers.fibex) installed.fibex = std::move(writers.fibex);
}

void openDatabaseByName(const char* name, DbIndex* index, cEnsStatus& status) {
    *index = DbIndex();
    if (!name || std::strlen(name) > kMaxDatabaseNameLength) return setError(status, __LINE__, kelvornErrDbNameInvalid);
    DbFileType type = getFileTypeByExtension(name);
    if (type == DbFileType::Other) return setError(status, __LINE__, kelvornErrDbUnknownFileType);
    std::string path = name;
    if (type == DbFileType::NoExtension) {
        path += ".db";
        type = DbFileType::Sqlite;
    }
    if (path.size() > kMaxDatabaseNameLength) return setError(status, __LINE__, kelvornErrDbNameInvalid);

    std::string cachePath, registeredName;
    if (int32_t code = makeCachePath(path, type, cachePath, registeredName); code != 0)
        return setError(status, __LINE__, code);
    if (cachePath.size() > kMaxDatabaseNameLength || registeredName.size() > kMaxDatabaseNameLength)
        return setError(status, __LINE__, kelvornErrDbNameInvalid);

    std::optional<ImportLock> importLock;
    if (isCacheFileType(type)) {
        const std::string cacheLocal = Utf8PathToLocal(cachePath.c_str());
        importLock.emplace(cacheLocal);
        if (int32_t code = checkCacheTrust(cacheLocal); code != 0) return setError(status, __LINE__, code);
        // What killed imports left behind.
        ScratchFolder::RemoveAbandoned(getCacheDirLocalPath(), kImportScratchPrefix);
    }

    DbIndex slot;
    uint8_t alreadyOpen = 0;
    openSlot(cachePath, registeredName, type, &slot, &alreadyOpen, status);
    if (status.IsFatal()) {
        if (isCacheFileType(type)) reportFullDisk(Utf8PathToLocal(cachePath.c_str()), status);
        return;
    }

    try {
        if (!alreadyOpen && isCacheFileType(type)) {
            bringCacheUpToDate(path, type, cachePath, registeredName, slot, status);
            if (!slot.isValid()) return;
        }
        if (type != DbFileType::InMemory && !status.IsFatal() && status.IsEmpty()) {
            int32_t importStatus = 0;
            readDatabaseSignature(slot, nullptr, nullptr, nullptr, nullptr, nullptr, &importStatus, status);
            if (!status.IsFatal() && importStatus != 0) setError(status, __LINE__, importStatus);
        }
    } catch (...) {
        if (slot.isValid()) closeSlotQuietly(slot);
        throw;
    }
    if (!status.IsFatal()) {
        *index = slot;
        return;
    }
    closeSlotQuietly(slot);
}

uint32_t importDatabase(const std::string& source, DbIndex index, cEnsStatus& status) {
    ImportWriteBatch batch(index);
    uint32_t version = runImporter(source, index, status);
    if (batch.finish() != 0 && !status.IsFatal()) setError(status, __LINE__, kelvornErrInternal);
    if (status.IsFatal()) return version;

    cEnsStatus namesStatus;
    makeUniqueImportedNames(DbRowHandle(1, index.value), namesStatus);
    if (namesStatus.IsFatal()) {
        status.Merge(namesStatus);
        return version;
    }
    const ImportLayoutChecks& checks = layoutChecks();
    if (checks.frame) {
        std::vector<uint32_t> rows;
        if (int32_t code = rowsWithoutLayoutFlags(index, kFramesWithoutFlags, rows); code != 0) {
            setError(status, __LINE__, code);
            return version;
        }
        for (uint32_t row : rows) checks.frame(DbRowHandle(row, index.value), status);
    }
    if (checks.pdu) {
        std::vector<uint32_t> rows;
        if (int32_t code = rowsWithoutLayoutFlags(index, kPdusWithoutFlags, rows); code != 0) {
            setError(status, __LINE__, code);
            return version;
        }
        for (uint32_t row : rows) checks.pdu(DbRowHandle(row, index.value), status);
    }
    return version;
}

void saveDatabase(DbObjectRef ref, const DbRowHandle& row, const char* targetPath, cEnsStatus& status) {
    std::string target;
    if (!targetPath || !*targetPath) {
        if (int32_t code = readDatabaseSourceFile(row.index, target); code != 0)
            return setError(status, __LINE__, code);
    } else {
        DbFileType given = getFileTypeByExtension(targetPath);
        if (int32_t code = resolveSourcePath(targetPath, given, target, nullptr); code != 0)
            return setError(status, __LINE__, code);
    }
    const uint32_t classCode = RefRegistry::classOf(ref);
    const SaveWriters& writers = saveWriters();
    switch (getFileTypeByExtension(target.c_str())) {
        case DbFileType::Dbc:
        case DbFileType::Ldf: {
            if (classCode != classCodeOf(1)) return setError(status, __LINE__, kelvornErrDbSaveNeedsCluster);
            bool dbc = getFileTypeByExtension(target.c_str()) == DbFileType::Dbc;
            const ClusterWriter& writer = dbc ? writers.dbc : writers.ldf;
            if (!writer) return setError(status, __LINE__, kelvornErrPropertyNotServed);
            return writer(ref, target, status);
        }
        case DbFileType::Fibex:
            if (classCode != classCodeOf(0)) return setError(status, __LINE__, kelvornErrDbNotOpen);
            if (!writers.fibex) return setError(status, __LINE__, kelvornErrPropertyNotServed);
            return writers.fibex(row.index, target, status);
        default:
            return setError(status, __LINE__, kelvornErrDbUnknownFileType);
    }
}

}  // namespace kelvorndb
