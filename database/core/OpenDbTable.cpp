/*
 * Keeps the open databases in numbered slots and takes each SQLite connection from open to close.
 * openDatabaseFile first looks the name up and only counts one more open when it is found;
 * otherwise it fills an empty slot, connects, begins a transaction, gives a new file its schema
 * and attaches the slot to the precompiled statements. closeDatabaseSlot undoes this once the open
 * count is used up. Between those two, restartTransaction and moveDatabaseFile commit and begin
 * again under the same index. A slot's cached statements are cleared before its connection closes.
 */
#include "database/core/OpenDbTable.h"

#include <dirent.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "database/core/DbCoreState.h"
#include "database/core/DbStatus.h"
#include "database/core/Schema.h"
#include "database/core/SqlHelpers.h"
#include "foundation/files/kelPathText.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

// registeredName returns a reference, so the "not open" answer needs a string that outlives the
// call.
const std::string kEmptyName;

// Present in the current directory, it makes closing commit instead of roll back.
constexpr const char* kCommitMarkerFile = "c:\\qvCommitDbg";

// Null counts as unreadable, and a file that exists but may not be read gives false too.
bool fileReadable(const char* path) { return path != nullptr && ::access(path, R_OK) == 0; }

// Opens the SQLite file at a path in the locale encoding.
sqlite3* openConnection(const char* path, bool create) {
    // Every use of a connection is serialised by the library's own lock
    // (its statement cache and held writes need it anyway): no second
    // mutex per SQLite call.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
    // Without the create flag a missing file makes the open fail instead of leaving a new empty
    // file behind.
    if (create) flags |= SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    // SQLite can hand back a connection object even when the open fails, so it is closed here as
    // well; closing null does nothing.
    if (sqlite3_open_v2(path, &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    // A statement that meets another process's lock retries for up to this time before it returns
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // SQL text never needs other database files.
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    return db;
}

// A file of `folder` named `registeredName` + ".db", ASCII case ignored.
std::string findStandIn(const std::string& folder, const std::string& registeredName) {
    // An empty registered name would otherwise look for a file called just ".db".
    if (folder.empty() || registeredName.empty()) return {};
    const std::string wanted = registeredName + ".db";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return {};
    // The first match in directory order wins. With folder "/cache" or "/cache/" and name "Car",
    // an entry "car.db" gives "/cache/car.db": the spelling on disk is kept, because the file
    // system may tell cases apart.
    std::string found;
    while (const dirent* entry = ::readdir(dir)) {
        if (compareNoCase(entry->d_name, wanted.c_str()) == 0) {
            found = folder;
            if (found.back() != '/') found += '/';
            found += entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Only the result code comes back; SQLite's message text is not asked for.
int execPlain(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

}  // namespace

// ---- OpenDbTable ---------------------------------------------------------

OpenDbTable::OpenDbTable() = default;

// Slots still open at the end are closed without a COMMIT, so SQLite rolls their open transactions
// back. Statements go first: sqlite3_close_v2 keeps a connection alive for as long as unfinalized
// statements belong to it.
OpenDbTable::~OpenDbTable() {
    for (auto& slot : m_slots) {
        if (!slot) continue;
        slot->statements.clear();
        if (slot->connection != nullptr) sqlite3_close_v2(slot->connection);
    }
}

// The other lookups by index go through here. The validity test must come before the array access,
// since an invalid index is 63, one past the last slot. The pointer stays good until the slot is
// removed.
OpenDatabaseRecord* OpenDbTable::find(DbIndex index) const {
    return index.isValid() ? m_slots[index.value].get() : nullptr;
}

// *record is written in both cases, so the caller's pointer is null after an error, not stale.
int32_t OpenDbTable::get(DbIndex index, OpenDatabaseRecord** record) const {
    *record = find(index);
    return *record != nullptr ? 0 : kelvornErrDbNotOpen;
}

int32_t OpenDbTable::check(DbIndex index) const { return find(index) != nullptr ? 0 : kelvornErrDbNotOpen; }

// The reference points into the record and dies with it; use dupName for a name that must survive
// closing the slot.
const std::string& OpenDbTable::registeredName(DbIndex index) const {
    const OpenDatabaseRecord* record = find(index);
    return record != nullptr ? record->registeredName : kEmptyName;
}

std::string OpenDbTable::dupName(DbIndex index, cEnsStatus& status) const {
    const OpenDatabaseRecord* record = find(index);
    if (record == nullptr) {
        setDbStatus(status, kFileOpenDbTable, __LINE__, kelvornErrDbNotOpen);
        return {};
    }
    return record->registeredName;
}

int32_t OpenDbTable::openCount(DbIndex index) const {
    const OpenDatabaseRecord* record = find(index);
    return record != nullptr ? record->openCount : 0;
}

// Walks the slots from 0, so the lowest index wins. A null name matches nothing.
DbIndex OpenDbTable::findByName(const char* name) const {
    if (name == nullptr) return DbIndex();
    for (unsigned i = 0; i < DbIndex::kCount; ++i) {
        const auto& slot = m_slots[i];
        if (slot && compareNoCase(slot->registeredName.c_str(), name) == 0) return DbIndex(i);
    }
    return DbIndex();
}

bool OpenDbTable::isNameOpen(const char* name) const { return findByName(name).isValid(); }

// Overwrites all four values together, so a zero in `settings` clears a default that an earlier
// call stored.
int32_t OpenDbTable::applyAliasSettings(DbIndex index, const AliasSettings& settings) {
    OpenDatabaseRecord* record = find(index);
    if (record == nullptr) return kelvornErrDbNotOpen;
    record->defaultBaudRate = settings.baudRate;
    record->defaultCanFdBaudRate = settings.canFdBaudRate;
    record->ignoreAppProtocol = settings.ignoreAppProtocol;
    record->defaultCanFdIsoMode = settings.canFdIsoMode;
    return 0;
}

// On an error *value is left untouched, here and in the two getters below; check the code before
// using it. A database without alias settings gives 0 with a success code.
int32_t OpenDbTable::getDefaultBaudRate(DbIndex index, uint64_t* value) const {
    const OpenDatabaseRecord* record = find(index);
    if (record == nullptr) return kelvornErrDbNotOpen;
    *value = record->defaultBaudRate;
    return 0;
}

int32_t OpenDbTable::getDefaultCanFdBaudRate(DbIndex index, uint64_t* value) const {
    const OpenDatabaseRecord* record = find(index);
    if (record == nullptr) return kelvornErrDbNotOpen;
    *value = record->defaultCanFdBaudRate;
    return 0;
}

// Hands out the defaultCanFdIsoMode that applyAliasSettings stored.
int32_t OpenDbTable::getDefaultClusterU32(DbIndex index, uint32_t* value) const {
    const OpenDatabaseRecord* record = find(index);
    if (record == nullptr) return kelvornErrDbNotOpen;
    *value = record->defaultCanFdIsoMode;
    return 0;
}

void OpenDbTable::setLastUndefinedProp(DbIndex index, uint32_t propertyId) {
    if (OpenDatabaseRecord* record = find(index)) record->lastUndefinedProp = propertyId;
}

// *target is cleared before the lookup, so a closed index yields both the error and 0. Reading
// does not reset the stored id.
int32_t OpenDbTable::getLastUndefinedProp(DbIndex index, uint32_t* target) const {
    if (target == nullptr) return kelvornErrBadArgument;
    *target = 0;
    const OpenDatabaseRecord* record = find(index);
    if (record == nullptr) return kelvornErrDbNotOpen;
    *target = record->lastUndefinedProp;
    return 0;
}

// The lowest free slot is reused first: with 0, 1 and 3 taken, the next open gets 2.
DbIndex OpenDbTable::firstEmptySlot() const {
    for (unsigned i = 0; i < DbIndex::kCount; ++i) {
        if (!m_slots[i]) return DbIndex(i);
    }
    return DbIndex();
}

// Takes ownership and stamps the record. The caller must pass a valid index of an empty slot: a
// record already there would be destroyed without its connection being closed.
OpenDatabaseRecord& OpenDbTable::install(DbIndex index, std::unique_ptr<OpenDatabaseRecord> record) {
    // Counts over all slots and never goes back, so two opens of the same slot have different
    // serials. The first is 1, which leaves 0 for a record not yet installed.
    static uint64_t opens = 0;
    record->openSerial = ++opens;
    m_slots[index.value] = std::move(record);
    return *m_slots[index.value];
}

// Moving the pointer out leaves the slot null, so it is free at once. The connection is not closed
// here; that falls to the caller, who now owns the record. An invalid index or an empty slot gives
// null.
std::unique_ptr<OpenDatabaseRecord> OpenDbTable::remove(DbIndex index) {
    if (!index.isValid()) return nullptr;
    return std::move(m_slots[index.value]);
}

// ---- opening and closing slots --------------------------------------------

namespace {

// Closes the connection and empties the slot of a failed open.
void abandonSlot(DbIndex index) {
    // Runs for failures at any point after the slot was filled, so the slot may not have been
    // attached yet and its connection may still be null. Nothing is committed on this path.
    precompStatement().ReleaseDatabase(index, false);
    std::unique_ptr<OpenDatabaseRecord> record = openDbTable().remove(index);
    if (!record) return;
    record->statements.clear();
    if (record->connection != nullptr) sqlite3_close_v2(record->connection);
}

}  // namespace

void openDatabaseFile(const char* cachePath, const char* registeredName, DbIndex* index,
                      cEnsStatus& status, uint8_t* alreadyOpen, const OpenFileOptions& options) {
    *index = DbIndex();
    if (alreadyOpen != nullptr) *alreadyOpen = 0;
    // The outputs are already reset by now, so a caller that passes in a fatal status still gets
    // an invalid index.
    if (status.IsFatal()) return;
    const char* name = registeredName != nullptr ? registeredName : "";
    const char* path = cachePath != nullptr ? cachePath : "";

    OpenDbTable& table = openDbTable();
    // An empty name skips the search, so each unnamed open gets a slot of its own instead of
    // sharing one.
    if (name[0] != '\0') {
        const DbIndex open = table.findByName(name);
        if (open.isValid()) {
            table.find(open)->openCount += 1;
            *index = open;
            if (alreadyOpen != nullptr) *alreadyOpen = 1;
            return;
        }
    }
    // A text of 255 characters passes, one of 256 is refused. The lengths are in bytes of the text
    // as given, before it is converted to the locale encoding.
    if (std::strlen(name) > OpenDatabaseRecord::kMaxText || std::strlen(path) > OpenDatabaseRecord::kMaxText) {
        setDbStatus(status, kFileOpenDbTable, __LINE__, kelvornErrDbNameInvalid);
        return;
    }
    if (path[0] == '\0') {
        setDbStatus(status, kFileOpenDbTable, __LINE__, kelvornErrFileOpen);
        return;
    }

    const DbIndex slot = table.firstEmptySlot();
    if (!slot.isValid()) {
        setDbStatus(status, kFileOpenDbTable, __LINE__, kelvornErrDbTooManyOpen);
        return;
    }

    auto created = std::unique_ptr<OpenDatabaseRecord>(new (std::nothrow) OpenDatabaseRecord);
    if (!created) {
        setDbStatus(status, kFileOpenDbTable, __LINE__, kelvornErrOutOfMemory);
        return;
    }
    // The record goes into the table before there is a connection. From here on each failure must
    // go through abandonSlot, or the slot would stay taken by a half-open database.
    created->index = slot.value;
    OpenDatabaseRecord& record = table.install(slot, std::move(created));
    // A slot taken by another database starts without delayed-close bookkeeping.
    delayedClose().reset(slot);

    const bool inMemory = std::strcmp(path, ":memory:") == 0;
    std::string localPath;
    const bool converted = Utf8ToLocal(path, false, localPath) == 0;
    // Whether the file existed is checked before SQLite may create it.
    bool existed = converted && !inMemory && fileReadable(localPath.c_str());
    if (converted) record.connection = openConnection(localPath.c_str(), options.createIfMissing);
    if (record.connection == nullptr && !inMemory) {
        const std::string standIn = findStandIn(options.cacheFolder, name);
        if (!standIn.empty()) {
            record.connection = openConnection(standIn.c_str(), false);
            existed = record.connection != nullptr;
        }
    }
    if (record.connection == nullptr) {
        abandonSlot(slot);
        setDbStatus(status, kFileOpenDbTable, __LINE__, kelvornErrFileOpen);
        return;
    }

    // Settings that only change how the file is written, never what it holds.
    if (options.buildFile) {
        execPlain(record.connection, "PRAGMA journal_mode=OFF");
        execPlain(record.connection, "PRAGMA synchronous=OFF");
    }
    if (execPlain(record.connection, "BEGIN") != SQLITE_OK) {
        abandonSlot(slot);
        status.SetInternalError(kDbComponent, kFileOpenDbTable, __LINE__);
        return;
    }

    // An in-memory database always comes through here, as `existed` is false for it.
    if (!existed) {
        CreateSchema(record, status);
        if (status.IsFatal()) {
            abandonSlot(slot);
            return;
        }
        // The schema is committed at once because closing a slot normally rolls back; left in the
        // running transaction, it would be lost with the first close. The new BEGIN restores the
        // open transaction that the rest of the code counts on.
        if (execPlain(record.connection, "COMMIT") != SQLITE_OK ||
            execPlain(record.connection, "BEGIN") != SQLITE_OK) {
            abandonSlot(slot);
            setDbStatus(status, kFileOpenDbTable, __LINE__, kelvornErrInternal);
            return;
        }
    }

    // The name is set only once the connection works, and before the slot is attached. *index is
    // assigned last, so the caller sees a valid index only after complete success.
    record.registeredName = name;
    record.cachePath = path;
    const int32_t attached = precompStatement().AttachDatabase(slot);
    if (attached != 0) {
        abandonSlot(slot);
        setDbStatus(status, kFileOpenDbTable, __LINE__, attached);
        return;
    }
    *index = slot;
}

bool closeDatabaseSlot(DbIndex index, bool force, cEnsStatus& status) {
    OpenDbTable& table = openDbTable();
    OpenDatabaseRecord* record = table.find(index);
    if (record == nullptr) {
        setDbStatus(status, kFileOpenDbTable, __LINE__, kelvornWarnDbNotOpen);
        return false;
    }
    // Opened twice, a database has count 2: the first close lowers it to 1 and returns false, the
    // second reaches 0 and goes on to close. With `force` the count is not looked at.
    if (!force) {
        record->openCount -= 1;
        if (record->openCount > 0) {
            setDbStatus(status, kFileOpenDbTable, __LINE__, kelvornDbStillOpen);
            return false;
        }
    }
    // Statements are let go first, then the transaction ends, then the record leaves the table and
    // the connection closes. `record` must not be used after remove; `owned` keeps the object
    // alive for the last step.
    precompStatement().ReleaseDatabase(index, false);
    record->statements.clear();
    execPlain(record->connection, fileReadable(kCommitMarkerFile) ? "COMMIT" : "ROLLBACK");
    std::unique_ptr<OpenDatabaseRecord> owned = table.remove(index);
    sqlite3_close_v2(owned->connection);
    return true;
}

void syncNextCommits(DbIndex index) {
    if (OpenDatabaseRecord* record = openDbTable().find(index)) execPlain(record->connection, "PRAGMA synchronous=NORMAL");
}

void moveDatabaseFile(DbIndex index, const std::string& cachePath, cEnsStatus& status) {
    if (status.IsFatal()) return;
    OpenDatabaseRecord* record = openDbTable().find(index);
    if (record == nullptr) {
        setDbStatus(status, kFileOpenDbTable, __LINE__, kelvornErrDbNotOpen);
        return;
    }
    // Both paths are converted before anything is touched, so a failure here leaves the connection
    // and its transaction as they were.
    std::string fromLocal, toLocal;
    if (Utf8ToLocal(record->cachePath.c_str(), false, fromLocal) != 0 ||
        Utf8ToLocal(cachePath.c_str(), false, toLocal) != 0) {
        setDbStatus(status, kFileOpenDbTable, __LINE__, kelvornErrDbCannotDelete);
        return;
    }
    // The file must be committed and closed before the rename, since SQLite finds a database's
    // journal by the file's path.
    precompStatement().ReleaseDatabase(index, true);
    record->statements.clear();
    execPlain(record->connection, "COMMIT");
    sqlite3_close_v2(record->connection);
    record->connection = nullptr;

    const bool moved = ::rename(fromLocal.c_str(), toLocal.c_str()) == 0;
    // Opens whichever path now holds the file, and never creates one. After a failed rename this
    // brings the old file back with a transaction, while the status still reports the error.
    record->connection = openConnection(moved ? toLocal.c_str() : fromLocal.c_str(), false);
    if (!moved) {
        if (record->connection != nullptr) execPlain(record->connection, "BEGIN");
        setDbStatus(status, kFileOpenDbTable, __LINE__, kelvornErrDbCannotDelete);
        return;
    }
    if (record->connection == nullptr || execPlain(record->connection, "BEGIN") != SQLITE_OK) {
        setDbStatus(status, kFileOpenDbTable, __LINE__, kelvornErrFileOpen);
        return;
    }
    // The stored path changes only when the move, the open and BEGIN have all worked.
    record->cachePath = cachePath;
}

void restartTransaction(DbIndex index, bool immediate, cEnsStatus& status) {
    if (status.IsFatal()) return;
    OpenDatabaseRecord* record = openDbTable().find(index);
    if (record == nullptr) {
        setDbStatus(status, kFileOpenDbTable, __LINE__, kelvornErrDbNotOpen);
        return;
    }
    precompStatement().ReleaseDatabase(index, true);
    int rc = execPlain(record->connection, "COMMIT");
    if (rc == SQLITE_OK) rc = execPlain(record->connection, immediate ? "BEGIN IMMEDIATE" : "BEGIN");
    // Two cases end here. A failed COMMIT can leave the old transaction open, and then no BEGIN is
    // needed. A BEGIN IMMEDIATE that found the file locked leaves none, so a plain BEGIN, which
    // takes no lock yet, fills the gap. The caller gets the error either way and must not assume
    // it holds the write lock.
    if (rc != SQLITE_OK) {
        setDbStatus(status, kFileOpenDbTable, __LINE__, statusFromSqlite(rc, kelvornErrInternal));
        // Keep the invariant: an open database always has a transaction open.
        if (sqlite3_get_autocommit(record->connection)) execPlain(record->connection, "BEGIN");
    }
}

}  // namespace kelvorndb
