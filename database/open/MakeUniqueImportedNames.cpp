/*
 * Renames imported signals so that no frame keeps two placements under one imported name. A cheap
 * pass first looks for a repeat; only if there is one are all placements loaded, grouped by frame,
 * and the second and later holders of a name given a numbered suffix. A signal row shared by
 * several placements is copied before the rename. SQL failures travel as exceptions up to
 * makeUniqueImportedNames, which merges them into the status.
 */
#include "database/open/MakeUniqueImportedNames.h"

#include <sqlite3.h>

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "database/core/DbCoreState.h"
#include "database/core/DbStatus.h"
#include "database/core/SqlHelpers.h"
#include "database/open/OpenFileIds.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

// Bounds the search for a free suffix in makeNamesUnique.
constexpr int kLastSuffix = 999;

// One prepared statement with bound values; failures are thrown as status
// exceptions (busy 0xBFF63153, anything else 0xBFF63001).
class Query {
public:
    // If preparing fails the destructor does not run, but SQLite has then left no statement to
    // finalize.
    Query(sqlite3* db, const char* sql) {
        int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
        if (rc != SQLITE_OK) fail(rc, __LINE__);
    }
    ~Query() { sqlite3_finalize(stmt_); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // Parameters count from 1, while the columns read below count from 0.
    Query& bind(int n, int64_t value) {
        sqlite3_bind_int64(stmt_, n, value);
        return *this;
    }
    Query& bind(int n, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the string may go away before the step.
        sqlite3_bind_text(stmt_, n, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // True while there is a row to read. A statement that writes returns false on success, and it
    // has no effect until stepped.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail(rc, __LINE__);
    }
    int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) {
        const unsigned char* value = sqlite3_column_text(stmt_, column);
        return value ? reinterpret_cast<const char*>(value) : std::string();
    }
    bool isNull(int column) { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    sqlite3_stmt* statement() const { return stmt_; }
    sqlite3_int64 lastRowId() { return sqlite3_last_insert_rowid(sqlite3_db_handle(stmt_)); }

private:
    [[noreturn]] static void fail(int rc, uint32_t line) {
        throwDbError(kFileUniqueNames, line, statusFromSqlite(rc, kelvornErrInternal));
    }
    sqlite3_stmt* stmt_ = nullptr;
};

struct SignalPlacement {
    uint32_t sigInst;
    uint32_t signal;
    std::string name;
};

// The join leaves out signals that no PDU places, so their names do not block a suffix.
std::set<std::string> namesInUse(sqlite3* db) {
    std::set<std::string> names;
    Query q(db,
            "SELECT tSignals.name FROM tSigInsts JOIN tSignals ON tSignals.ROWID = tSigInsts.idSig "
            "WHERE tSignals.name NOTNULL");
    while (q.step()) names.insert(q.text(0));
    return names;
}

// The signals of every frame of a cluster, frames in name order and each
// frame's signals in name order, in one pass over the tables.
std::vector<std::vector<SignalPlacement>> signalsByFrame(sqlite3* db) {
    std::vector<std::vector<SignalPlacement>> frames;
    // The ROWIDs in the ordering keep frames of equal name apart and make the order repeatable:
    // among equal signal names the lowest tSigInsts ROWID comes first and keeps its name. The
    // result is read completely, so this query is finished before renames change the tables.
    Query q(db,
            "SELECT tTrigs.ROWID, tSigInsts.ROWID, tSigInsts.idSig, tSignals.name FROM tTrigs "
            "JOIN tPDUInsts ON tPDUInsts.idTrig = tTrigs.ROWID "
            "JOIN tSigInsts ON tSigInsts.idPDU = tPDUInsts.idPDU "
            "JOIN tSignals ON tSignals.ROWID = tSigInsts.idSig "
            "WHERE tTrigs.idCluster NOTNULL AND tSignals.name NOTNULL "
            "ORDER BY tTrigs.name, tTrigs.ROWID, tSignals.name, tSigInsts.ROWID");
    // SQLite hands out positive ROWIDs by itself, so -1 makes the first row open a group.
    int64_t currentFrame = -1;
    while (q.step()) {
        int64_t frame = q.integer(0);
        if (frame != currentFrame) {
            frames.emplace_back();
            currentFrame = frame;
        }
        frames.back().push_back(
            {static_cast<uint32_t>(q.integer(1)), static_cast<uint32_t>(q.integer(2)), q.text(3)});
    }
    return frames;
}

// True when some frame places two signals of one name: the common case of
// none is seen in one pass in frame order (the index gives it), remembering
// the names of one frame at a time.
bool anyFrameRepeatsAName(sqlite3* db) {
    Query q(db,
            "SELECT tPDUInsts.idTrig, tSignals.name FROM tTrigs "
            "JOIN tPDUInsts ON tPDUInsts.idTrig = tTrigs.ROWID "
            "JOIN tSigInsts ON tSigInsts.idPDU = tPDUInsts.idPDU "
            "JOIN tSignals ON tSignals.ROWID = tSigInsts.idSig "
            "WHERE tTrigs.idCluster NOTNULL AND tSignals.name NOTNULL ORDER BY tPDUInsts.idTrig");
    std::unordered_set<std::string> seen;
    int64_t currentFrame = -1;
    while (q.step()) {
        const int64_t frame = q.integer(0);
        if (frame != currentFrame) {
            // Rows arrive grouped by frame, so names of the frame before can be forgotten; the
            // same name in two different frames is no repeat.
            seen.clear();
            currentFrame = frame;
        }
        const unsigned char* name = sqlite3_column_text(q.statement(), 1);
        if (!seen.emplace(name ? reinterpret_cast<const char*>(name) : "").second) return true;
    }
    return false;
}

// Gives the placement a tSignals row of its own when others share it, then
// renames that row.
void renameSignal(sqlite3* db, const SignalPlacement& placement, const std::string& name) {
    // Checked before the first write, so a refused name leaves this placement untouched.
    if (!isSqlIdentifier(name.c_str())) throwDbError(kFileUniqueNames, __LINE__, kelvornErrDbInvalidName);
    uint32_t signal = placement.signal;
    Query shared(db, "SELECT COUNT(*) FROM tSigInsts WHERE idSig = ?1");
    shared.bind(1, signal);
    // With signal 7 used by instances 10 and 11, renaming instance 11 copies row 7, points 11 at
    // the copy and renames the copy; instance 10 keeps row 7 and its name. With a single user the
    // row is renamed in place.
    if (shared.step() && shared.integer(0) > 1) {
        // Lists the columns one by one: a column added to tSignals must be added here too, or
        // copies lose it.
        Query copy(db,
                   "INSERT INTO tSignals(name, comment, idCod, defVal) "
                   "SELECT name, comment, idCod, defVal FROM tSignals WHERE ROWID = ?1");
        copy.bind(1, signal);
        copy.step();
        // Has to be read before any other insert on this connection.
        signal = static_cast<uint32_t>(copy.lastRowId());
        Query move(db, "UPDATE tSigInsts SET idSig = ?1 WHERE ROWID = ?2");
        move.bind(1, signal).bind(2, placement.sigInst);
        move.step();
    }
    Query rename(db, "UPDATE tSignals SET name = ?1 WHERE ROWID = ?2");
    rename.bind(1, name).bind(2, signal);
    rename.step();
}

// Longest object name the SQL identifier check accepts.
constexpr size_t kMaxUniqueNameLength = 128;

void makeNamesUnique(sqlite3* db) {
    if (!anyFrameRepeatsAName(db)) return;
    // Read only when a name repeats: most files have none.
    std::optional<std::set<std::string>> inUse;
    for (const std::vector<SignalPlacement>& signals : signalsByFrame(db)) {
        std::set<std::string> seen;
        // One counter serves the whole frame, so two renames in it never share a number: a, a, a,
        // b, b become a, a_1, a_2, b, b_3. If a_1 is already in use, the result is a, a_2, a_3, b,
        // b_4.
        int counter = 1;
        for (const SignalPlacement& placement : signals) {
            if (seen.insert(placement.name).second) continue;
            if (!inUse) inUse = namesInUse(db);
            std::string candidate;
            do {
                char suffix[16];
                const int suffixLength = std::snprintf(suffix, sizeof suffix, "_%d", counter);
                // Shorten the base so that base and suffix still form a valid name.
                const size_t room = kMaxUniqueNameLength - static_cast<size_t>(suffixLength);
                candidate = placement.name.substr(0, room) + suffix;
                ++counter;
            } while (inUse->count(candidate) && counter <= kLastSuffix);
            renameSignal(db, placement, candidate);
        }
    }
}

}  // namespace

// Does nothing after an earlier fatal failure. No transaction is opened here, so undoing renames
// made before an error is up to the caller.
void makeUniqueImportedNames(const DbRowHandle& database, cEnsStatus& status) {
    if (status.IsFatal()) return;
    OpenDatabaseRecord* record = nullptr;
    if (int32_t code = openDbTable().get(database.index, &record); code != 0)
        return setDbStatus(status, kFileUniqueNames, __LINE__, code);
    try {
        makeNamesUnique(record->connection);
    } catch (const nZOVURA000::cExceptionBase& e) {
        // Just this exception family becomes a status; others, such as std::bad_alloc, pass on to
        // the caller.
        status.Merge(e.GetStatus());
    }
}

}  // namespace kelvorndb
