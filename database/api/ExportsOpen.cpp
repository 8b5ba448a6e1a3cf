// Exports that open, close, save, convert and list databases, and the
// folder setters.
#include <cstring>
#include <string>

#include "database/api/ErrorObjects.h"
#include "database/api/ExportFrame.h"
#include "database/api/LastReadCache.h"
#include "database/core/DbCoreState.h"
#include "database/core/SqlHelpers.h"
#include "database/merge/MergeState.h"
#include "database/open/DbFolders.h"
#include "database/open/FileSignature.h"
#include "database/open/OpenDatabase.h"
#include "database/props/AttribMan.h"
#include "kelvornDB.h"

using namespace kelvorndb;

// Under the API lock, so an open in progress sees one set of folders.
void SetAliasFileDir(const char* path) { runLockedOnFiles(nullptr, __LINE__, [&](cEnsStatus&) { setFolderOverride(DbFolder::AliasFile, path); }); }
// The setters pass a null status and return nothing, so a caller gets no error from them.
void SetDatabaseCacheDir(const char* path) { runLockedOnFiles(nullptr, __LINE__, [&](cEnsStatus&) { setFolderOverride(DbFolder::Cache, path); }); }
void SetDatabaseConfigDir(const char* path) { runLockedOnFiles(nullptr, __LINE__, [&](cEnsStatus&) { setFolderOverride(DbFolder::Config, path); }); }
void SetTemporaryDir(const char* path) { runLockedOnFiles(nullptr, __LINE__, [&](cEnsStatus&) { setFolderOverride(DbFolder::Temporary, path); }); }

void dbaOpenDatabase(uint8_t implicitOpen, const char* DatabaseName, tDbObjectRef* DatabaseRef, cEnsStatus* st) {
    runLockedOnFiles(st, __LINE__, [&](cEnsStatus& status) {
        if (!DatabaseName || !*DatabaseName) return setExportStatus(status, __LINE__, kelvornErrDbNameInvalid);
        if (!DatabaseRef) return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        *DatabaseRef = 0;
        DbIndex index;
        // The reference was set to 0 beforehand, so a fatal status or an invalid index leaves the
        // caller with 0.
        openDatabaseByName(DatabaseName, &index, status);
        if (status.IsFatal() || !index.isValid()) return;
        // The slot may have served another database before; its last read value must not answer
        // for the new one.
        resetLastRead(index);
        *DatabaseRef = refRegistry().findOrCreate(classCodeOf(0), DbRowHandle(1, index.value));
        // Tells the delayed close whether this open was implicit. dbaCloseDatabase passes its own
        // flag to the same object, which then decides whether the slot is closed.
        delayedClose().onOpen(index, implicitOpen != 0);
    });
}

// Adds a holder to a database that is already open, without loading anything. It needs a reference
// that still resolves and counts as an explicit open.
void dbaOpenDatabaseByRef(tDbObjectRef DatabaseRef, cEnsStatus* st) {
    runLockedOnFiles(st, __LINE__, [&](cEnsStatus& status) {
        if (isErrorObjectRef(DatabaseRef)) return errorObjectCheck(DatabaseRef, status, __LINE__);
        DbRowHandle row = resolveRef(DatabaseRef, status, __LINE__);
        if (!row.isValid()) return;
        OpenDatabaseRecord* record = openDbTable().find(row.index);
        resetLastRead(row.index);
        // With one holder the count goes from 1 to 2. A following close that is not forced then
        // finds 2 <= 1 false and keeps the merge state.
        record->openCount += 1;
        delayedClose().onOpen(row.index, false);
    });
}

// Closes in three steps: the delayed close decides, closeDatabaseSlot acts, and the references go
// only if the slot is then free. An error object is simply removed.
void dbaCloseDatabase(uint8_t implicitClose, tDbObjectRef DatabaseRef, uint8_t Force, cEnsStatus* st) {
    runLockedOnFiles(st, __LINE__, [&](cEnsStatus& status) {
        if (isErrorObjectRef(DatabaseRef)) return removeErrorObject(DatabaseRef);
        DbIndex index = refRegistry().lookup(DatabaseRef).index;
        // An unknown reference or a slot no longer in use ends the call without an error, so
        // closing twice does no harm to the status.
        if (!index.isValid() || !openDbTable().inUse(index)) return;
        // The count passed here still includes the holder that is closing, so 1 means the last
        // one. If closeSlot is false, the slot, its caches and its references stay as they are.
        auto decision = delayedClose().onClose(index, implicitClose != 0, openDbTable().openCount(index), Force != 0);
        if (!decision.closeSlot) return;
        resetLastRead(index);
        // A merge that involves this database ends with it, and so do its frame renames.
        if (decision.force || openDbTable().openCount(index) <= 1) merge::clearMergeState(index);
        // Kept apart from the caller's status because kelvornDbStillOpen is a normal outcome while
        // other holders remain. That code is hidden from the caller; other codes are merged.
        cEnsStatus closeStatus;
        closeDatabaseSlot(index, decision.force, closeStatus);
        if (openDbTable().inUse(index)) {
            // Still open for other holders: the call succeeds silently.
            if (closeStatus.GetCode() == kelvornDbStillOpen) status.Clear();
            else status.Merge(closeStatus);
            return;
        }
        status.Merge(closeStatus);
        // Reached only when the slot is free. Done earlier, it would take away references that
        // other holders still use.
        refRegistry().closeDatabase(index);
        // The attribute answer of this slot must not reach the next database opened in it.
        attribMan().ForgetDatabase(index);
    });
}

void dbaSaveDatabase(tDbObjectRef DatabaseRef, const char* DbFilepath, cEnsStatus* st) {
    runLockedOnFiles(st, __LINE__, [&](cEnsStatus& status) {
        if (!DbFilepath) return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        if (isErrorObjectRef(DatabaseRef)) return errorObjectCheck(DatabaseRef, status, __LINE__);
        DbRowHandle row = resolveRef(DatabaseRef, status, __LINE__);
        if (!row.isValid()) return;
        resetLastRead(row.index);
        saveDatabase(DatabaseRef, row, DbFilepath, status);
    });
}

// Works on two paths and hands out no reference. Only null pointers are refused here; an empty
// path goes on to convertDatabase.
void dbaConvertTxt2Sql64(const char* sourcePath, const char* targetPath, uint64_t baudRate64, cEnsStatus* st) {
    runLockedOnFiles(st, __LINE__, [&](cEnsStatus& status) {
        if (!sourcePath || !targetPath) return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        convertDatabase(sourcePath, targetPath, baudRate64, status);
    });
}

// Returns the code for callers without a status object. The lock frame and the null checks are
// those of dbaConvertTxt2Sql64, so a null path comes back as kelvornErrBadArgument.
int32_t dbaConvertDb(const char* sourcePath, const char* targetPath, uint64_t baudRate64) {
    cEnsStatus status;
    dbaConvertTxt2Sql64(sourcePath, targetPath, baudRate64, &status);
    return status.GetCode();
}

void dbaGetFileSignature64(uint8_t isDatabaseFile, uint64_t BaudRate64, const char* path, char* buf,
                           uint32_t bufLen, cEnsStatus* st) {
    runLockedOnFiles(st, __LINE__, [&](cEnsStatus& status) {
        if (!path || !buf) return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        // Ends the text before any work, so a caller that ignores a failure still reads an empty
        // string. With length 0 there is no byte to write.
        if (bufLen > 0) buf[0] = '\0';
        getSignatureText(isDatabaseFile != 0, BaudRate64, path, buf, bufLen, status);
    });
}

void dbaGetOpenDatabases(uint32_t* count, char* buffer, uint32_t bufferSize, cEnsStatus* st) {
    runLockedOnFiles(st, __LINE__, [&](cEnsStatus& status) {
        if (!count || !buffer || bufferSize == 0) return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        *count = 0;
        buffer[0] = '\0';
        // `length` is the text written so far and `used` an upper bound with the terminator. Each
        // name adds n + 4 for two quotes, a comma and a space, though the first has no separator.
        // Names ab and cde give "ab", "cde": length 11, used 1 + 6 + 7 = 14.
        std::size_t used = 1, length = 0;
        for (unsigned i = 0; i < DbIndex::kCount; ++i) {
            DbIndex index(i);
            if (!openDbTable().inUse(index)) continue;
            // Counted before the size test, so the count covers all open databases even when the
            // buffer cannot list them.
            ++*count;
            const std::string name = openDbTable().registeredName(index);
            const std::size_t n = name.size();
            // Skips a name that does not fit and goes on, as a shorter one may still fit. With 10
            // bytes, ab is written (1 + 2 + 4 = 7), cde is not (7 + 3 + 4 = 14), and the count is
            // 2.
            if (used + n + 4 >= bufferSize) continue;
            // `used` grows only when a name is written, so a skipped first name leaves no leading
            // comma.
            const char* opening = used > 1 ? ", \"" : "\"";
            std::size_t openingLength = std::strlen(opening);
            std::memcpy(buffer + length, opening, openingLength);
            length += openingLength;
            std::memcpy(buffer + length, name.data(), n);
            length += n;
            buffer[length++] = '"';
            buffer[length] = '\0';
            used += n + 4;
        }
    });
}

void dbaIsDatabaseOpen(const char* DatabaseName, uint8_t* isOpen, cEnsStatus* st) {
    runLockedOnFiles(st, __LINE__, [&](cEnsStatus& status) {
        if (!isOpen || !DatabaseName) return setExportStatus(status, __LINE__, kelvornErrBadArgument);
        *isOpen = openDbTable().isNameOpen(DatabaseName) ? 1 : 0;
    });
}
