#pragma once
// The open-database table: 63 slots, each empty or holding the record of one
// open database. Every open database keeps one SQLite transaction open; only
// the cache's own writes (schema, signature, import) are committed.
//
// No lock of its own: callers hold the API lock.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "database/core/DbTypes.h"
#include "database/core/OpenDatabaseRecord.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb {

class OpenDbTable {
public:
    OpenDbTable();
    ~OpenDbTable();
    OpenDbTable(const OpenDbTable&) = delete;
    OpenDbTable& operator=(const OpenDbTable&) = delete;

    // The record, or null when `index` is not open.
    OpenDatabaseRecord* find(DbIndex index) const;
    // 0 and the record; 0xBFF63131 (record null) when not open.
    int32_t get(DbIndex index, OpenDatabaseRecord** record) const;
    // 0, or 0xBFF63131 when not open.
    int32_t check(DbIndex index) const;
    // The registered name ("" when not open).
    const std::string& registeredName(DbIndex index) const;
    // A copy of the registered name; not open: 0xBFF63131 into `status`, "".
    std::string dupName(DbIndex index, cEnsStatus& status) const;
    // The open count (0 when not open).
    int32_t openCount(DbIndex index) const;
    bool inUse(DbIndex index) const { return find(index) != nullptr; }
    // Whether some record's registered name equals `name`, ignoring ASCII case.
    bool isNameOpen(const char* name) const;
    // The index whose registered name equals `name` ignoring ASCII case, or invalid.
    DbIndex findByName(const char* name) const;

    // Copies the four alias values into the record; 0xBFF63131 when not open.
    int32_t applyAliasSettings(DbIndex index, const AliasSettings& settings);
    // Defaults for the cluster reads of 0x10001, 0x10011 and 0x10074 when the
    // cluster row holds no value; 0xBFF63131 when not open.
    int32_t getDefaultBaudRate(DbIndex index, uint64_t* value) const;
    int32_t getDefaultCanFdBaudRate(DbIndex index, uint64_t* value) const;
    int32_t getDefaultClusterU32(DbIndex index, uint32_t* value) const;

    // Stores a property id in the record; nothing when not open.
    void setLastUndefinedProp(DbIndex index, uint32_t propertyId);
    // target NULL: 0xBFF630C0; else *target = 0, then the stored id;
    // 0xBFF63131 when not open.
    int32_t getLastUndefinedProp(DbIndex index, uint32_t* target) const;

    // Slot management used by openDatabaseFile / closeDatabaseSlot.
    // The first empty slot (0 first), or invalid when all are in use.
    DbIndex firstEmptySlot() const;
    OpenDatabaseRecord& install(DbIndex index, std::unique_ptr<OpenDatabaseRecord> record);
    std::unique_ptr<OpenDatabaseRecord> remove(DbIndex index);

private:
    std::array<std::unique_ptr<OpenDatabaseRecord>, DbIndex::kCount> m_slots;
};

// Options of openDatabaseFile beyond its arguments.
struct OpenFileOptions {
    // Create the SQLite file when it does not exist. Off for ".db" names the
    // caller gave, so that opening a missing file leaves nothing behind.
    bool createIfMissing = true;
    // The database cache folder: when the cache path cannot be opened, a file
    // there named after the registered name + ".db" (ASCII case ignored) may
    // stand in. Empty: no stand-in.
    std::string cacheFolder;
    // A file built from scratch in a private place and renamed into place
    // only when complete (see moveDatabaseFile): no rollback journal and no
    // syncs (syncNextCommits turns the sync of the last commit back on).
    bool buildFile = false;
};

// Opens (or re-opens) the database whose registered name is `registeredName`.
// Already open under that name (ASCII case ignored): its open count rises,
// *alreadyOpen = 1. Otherwise a new slot is opened on `cachePath` with a
// transaction begun; a file that did not exist gets the schema.
// Errors: 0xBFF63130 all slots in use; 0xBFF63081 the file cannot be opened;
// 0xBFF6314E a name or path of more than 255 characters; internal error when
// BEGIN fails; 0xBFF63001 when COMMIT/BEGIN after the schema fails.
// *index is 63 on failure.
void openDatabaseFile(const char* cachePath, const char* registeredName, DbIndex* index,
                      cEnsStatus& status, uint8_t* alreadyOpen = nullptr,
                      const OpenFileOptions& options = {});

// Closes one open of `index`; with `force` the slot closes whatever its open
// count. Still open for others: code 0x3EA in the status (a plain value, not
// an error). Not open: warning 0x3FF63131. The open transaction is rolled
// back (committed when the marker file "c:\qvCommitDbg" exists in the
// current directory). Returns true when the slot was really closed.
bool closeDatabaseSlot(DbIndex index, bool force, cEnsStatus& status);

// Ends the open transaction (statements released, COMMIT) and begins the next
// one; `immediate` takes the write lock at once, waiting up to the busy
// timeout for other processes. Use it before a write that must not race
// another process's import of the same cache (then re-check freshness).
// Busy: 0xBFF63153; other failures: 0xBFF63001.
void restartTransaction(DbIndex index, bool immediate, cEnsStatus& status);

// Makes the commits of `index` from now on wait until the file is on disk
// (for a file opened with buildFile, before its final commit).
void syncNextCommits(DbIndex index);

// Ends the open transaction of `index` (committing), closes its connection,
// renames its file to `cachePath` (UTF-8) and opens that with a transaction
// begun; the record and its index stay. A failed rename: 0xBFF63140 and the
// file stays where it was; a failed open: 0xBFF63081 and the record has no
// connection. Either way the caller closes the slot.
void moveDatabaseFile(DbIndex index, const std::string& cachePath, cEnsStatus& status);

// How long a connection waits for another process's lock (milliseconds).
inline constexpr int kBusyTimeoutMs = 30000;

}  // namespace kelvorndb
