/*
 * Answers questions about frames, PDUs, schedules and clusters by running numbered prepared
 * statements, and makes a few small writes. Reads go through the statement object behind ps():
 * select, bind, step, then read the columns. A later select takes that object over, so values are
 * read out, and id lists copied by queryRowIds, before the next lookup starts. Functions that take
 * a status do no work once it is fatal; those without one report through their return value. New
 * PDUs and frame flag resets are written as formatted SQL on the open database record, PDU flag
 * resets through a prepared statement.
 */
#include "database/core/SqlQueries.h"

#include <sqlite3.h>

#include <cstdio>
#include <new>
#include <vector>

#include "database/core/DbCoreState.h"
#include "database/core/DbStatus.h"
#include "database/core/SqlHelpers.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

// Statement numbers used here.
enum : unsigned {
    kStmtFrameName = 1,
    kStmtPduOfFrame = 107,
    // Columns are read by position counted from 0, so in this list syncStartUp is 3 and idCluster
    // is 4. A change to a statement's column order must be followed in its readers below.
    kStmtFrameProps = 31,         // bytes,identifier,extended,syncStartUp,idCluster,...
    kStmtSigInstProps = 27,       // bitPos,byteOrder,isMux,idPDU,idSubFrm,idSig
    kStmtPduClusterParams = 51,
    kStmtFrameClusterParams = 53,
    kStmtConnector = 67,
    kStmtClearPduFlags = 79,
    kStmtSchedule = 99,           // name,idCluster,prio,runMode,comment
    kStmtSchedEntry = 101,        // ...,idSchedule (column 7)
    kStmtTxLinVersions = 103,
    kStmtRxLinVersions = 104,
    kStmtPlacement = 108,         // idPDU,pos,bitPos,updBit
    kStmtPduProps = 114,          // name,comment,bytes,idCluster
    kStmtFrameByNameInCluster = 12,
    kStmtConnectorByName = 64,
    kStmtScheduleByName = 45,
    kStmtPduByNameInCluster = 105,
};

// Parameter numbers given to this object also count from 0, unlike those of CachedStatement, which
// are passed to SQLite and start at 1.
CPrecompStatement& ps() { return precompStatement(); }

// Selects statement n of `index` and binds one row id; the select's code on failure.
int32_t selectWithRow(DbIndex index, unsigned n, uint32_t row) {
    if (int32_t code = ps().Select(index, n); code != 0) return code;
    return ps().BindInt64(0, row);
}

// A one-row lookup of statement n for `row`: 0 with the row ready,
// 0xBFF6313F when there is none, or the select/bind code.
int32_t lookupRow(DbIndex index, unsigned n, uint32_t row) {
    if (int32_t code = selectWithRow(index, n, row); code != 0) return code;
    return ps().Step() == SQLITE_ROW ? 0 : kelvornErrDbRowNotFound;
}

// Folds a column that cannot be read into 0, the value used throughout for "no row". Callers
// therefore need a single test against 0.
uint32_t columnRowId(int column) {
    uint32_t value = 0;
    return ps().ColumnU32(column, value) == 0 ? value : 0;
}

}  // namespace

// ---- cluster and protocol lookups ------------------------------------------

int32_t getFrameClusterProtocol(DbIndex index, uint32_t frameRow, uint32_t* protocol) {
    if (int32_t code = lookupRow(index, kStmtFrameClusterParams, frameRow); code != 0) return code;
    return ps().ColumnU32(0, *protocol) == 0 ? 0 : kelvornErrDbProtocolUndefined;
}

int32_t getPduClusterParams(DbIndex index, uint32_t pduRow, uint32_t* protocol,
                            uint32_t* canFdMode, uint32_t* appProtocol) {
    if (int32_t code = lookupRow(index, kStmtPduClusterParams, pduRow); code != 0) return code;
    if (ps().ColumnU32(0, *protocol) != 0) return kelvornErrDbProtocolUndefined;
    // The row is still current here, so the optional columns can be read after the protocol
    // without another lookup.
    if (ps().ColumnU32(1, *canFdMode) != 0) *canFdMode = 0;
    if (ps().ColumnU32(2, *appProtocol) != 0) *appProtocol = 0;
    return 0;
}

void getOwningClusterRow(uint32_t classCode, const DbRowHandle& object, uint32_t* clusterRow,
                         cEnsStatus& status) {
    if (status.IsFatal()) return;
    unsigned statement = 0;
    int column = 0;
    // Chooses the statement whose row names the cluster, together with the position of that
    // reference. A PDU, for example, is looked up with kStmtPduProps and its cluster taken from
    // column 3.
    switch (classCode) {
        case qvClassFrame: statement = kStmtFrameProps; column = 4; break;
        case qvClassECU: statement = kStmtConnector; column = 0; break;
        case qvClassLINSched: statement = kStmtSchedule; column = 1; break;
        case qvClassPDU: statement = kStmtPduProps; column = 3; break;
        default:
            setDbStatus(status, kFileSqlHelpers, __LINE__, kelvornErrInternal);
            return;
    }
    if (int32_t code = lookupRow(object.index, statement, object.row.value); code != 0) {
        setDbStatus(status, kFileSqlHelpers, __LINE__, code);
        return;
    }
    *clusterRow = columnRowId(column);
    // The row exists but names no cluster, which is reported differently from a missing row.
    if (*clusterRow == 0) setDbStatus(status, kFileSqlHelpers, __LINE__, kelvornErrInternal);
}

void getScheduleOfEntry(const DbRowHandle& entry, uint32_t* scheduleRow, cEnsStatus& status) {
    if (status.IsFatal()) return;
    if (int32_t code = lookupRow(entry.index, kStmtSchedEntry, entry.row.value); code != 0) {
        if (code == kelvornErrDbRowNotFound) {
            status.SetInternalError(kDbComponent, kFileSqlHelpers, __LINE__);
        } else {
            setDbStatus(status, kFileSqlHelpers, __LINE__, code);
        }
        return;
    }
    *scheduleRow = columnRowId(7);
    if (*scheduleRow == 0) setDbStatus(status, kFileSqlHelpers, __LINE__, kelvornErrDbRowNotFound);
}

// Follows two references, from the entry to its schedule and from the schedule to its cluster. A
// cluster reference that reads as 0 is passed on without an error, unlike in getOwningClusterRow.
void getScheduleEntryClusterRow(const DbRowHandle& entry, uint32_t* clusterRow, cEnsStatus& status) {
    uint32_t schedule = 0;
    getScheduleOfEntry(entry, &schedule, status);
    if (status.IsFatal()) return;
    if (int32_t code = lookupRow(entry.index, kStmtSchedule, schedule); code != 0) {
        setDbStatus(status, kFileSqlHelpers, __LINE__, code);
        return;
    }
    *clusterRow = columnRowId(1);
}

// ---- frame queries ----------------------------------------------------------

bool isMuxSignalInstance(DbIndex index, uint32_t sigInstRow) {
    // A lookup that fails for whatever reason answers false, so the caller cannot tell it from an
    // ordinary signal.
    if (lookupRow(index, kStmtSigInstProps, sigInstRow) != 0) return false;
    uint8_t isMux = 0;
    return ps().ColumnBool(2, isMux) == 0 && isMux != 0;
}

void getFrameMinLinVersion(const DbRowHandle& frame, uint32_t* version, cEnsStatus& status) {
    if (status.IsFatal()) return;
    *version = 5;
    // The minimum runs on across both passes, senders first and then receivers. With sender
    // versions 4 and 6 and receiver version 3, *version goes from 5 to 4 and then to 3.
    for (unsigned statement : {kStmtTxLinVersions, kStmtRxLinVersions}) {
        if (int32_t code = selectWithRow(frame.index, statement, frame.row.value); code != 0) {
            setDbStatus(status, kFileSqlHelpers, __LINE__, code);
            return;
        }
        while (ps().Step() == SQLITE_ROW) {
            uint32_t v = 0;
            // A version that cannot be read is skipped; taking v as it stands would make 0 the
            // minimum.
            if (ps().ColumnU32(0, v) == 0 && v < *version) *version = v;
        }
    }
}

int32_t findSyncFrameOfConnector(DbIndex index, uint32_t connectorRow, uint32_t* frameRow,
                                 uint32_t* value) {
    *frameRow = 0;
    uint32_t* frames = nullptr;
    // The whole list is copied before the loop, because the lookups inside it select another
    // statement on the same object.
    if (int32_t code = queryRowIds(index, kListFramesTransmitted, kParentConnector, connectorRow, &frames);
        code != 0) {
        return code;
    }
    // Takes ownership at once, so the array is freed on each of the returns below.
    RowIdArrayPtr owned(frames);
    for (const uint32_t* f = frames; *f != 0; ++f) {
        // A listed frame without a properties row ends the search, even if a later frame would
        // match.
        if (lookupRow(index, kStmtFrameProps, *f) != 0) return kelvornErrDbRowNotFound;
        uint32_t sync = 0;
        // Only a non-zero value counts. If the frames hold NULL, 0 and 2, the third is returned
        // with *value set to 2.
        if (ps().ColumnU32(3, sync) == 0 && sync != 0) {
            *frameRow = *f;
            *value = sync;
            return 0;
        }
    }
    return kelvornErrDbRowNotFound;
}

// Tests run from cheap to costly: the number of placements, then the position and update bit of a
// single placement, and last whether its PDU is shared. The first test that calls for a layout
// decides, and *hasLayout is false until then.
int32_t frameHasPduLayout(DbIndex index, uint32_t frameRow, bool* hasLayout) {
    *hasLayout = false;
    uint32_t* placements = nullptr;
    if (int32_t code = queryRowIds(index, kListPduPlacements, kParentFrame, frameRow, &placements);
        code != 0) {
        return code;
    }
    RowIdArrayPtr ownedPlacements(placements);
    const size_t count = countRowIds(placements);
    // Two placements already settle the answer, so neither placement row has to be read.
    if (count >= 2) {
        *hasLayout = true;
        return 0;
    }
    // Without a placement the lookup is made for row 0. A failed lookup leaves the answer at false
    // with a success code.
    if (lookupRow(index, kStmtPlacement, count == 1 ? placements[0] : 0) != 0) return 0;

    int64_t bitPos = 0;
    if (ps().ColumnInt64(2, bitPos) == 0 && bitPos != 0) {
        *hasLayout = true;
        return 0;
    }
    int64_t updBit = 0;
    // An update-bit position of 0 or more calls for a layout; a negative or unreadable one does
    // not. The value is judged as a signed 32-bit number, so 4294967295 becomes -1 and counts as
    // negative.
    if (ps().ColumnInt64(3, updBit) == 0 && static_cast<int32_t>(updBit) >= 0) {
        *hasLayout = true;
        return 0;
    }
    // The reference must be read before queryRowIds selects its own statement and replaces this
    // row.
    const uint32_t pdu = columnRowId(0);
    if (pdu == 0) return 0;
    uint32_t* carriers = nullptr;
    // All else being plain, sharing decides. A PDU carried by exactly one frame needs no layout,
    // while one carried by two frames does.
    if (int32_t code = queryRowIds(index, kListFrames, kParentPdu, pdu, &carriers); code != 0) return code;
    RowIdArrayPtr ownedCarriers(carriers);
    *hasLayout = countRowIds(carriers) != 1;
    return 0;
}

// Returns the existing PDU if the frame has a placement. Otherwise it reads the frame's name, size
// and cluster, inserts a PDU with them and then a placement that ties the two together. *pduRow is
// set for a new PDU only after both inserts succeed.
int32_t getOrCreateFramePdu(const DbRowHandle& frame, uint32_t* pduRow) {
    *pduRow = 0;
    OpenDatabaseRecord* record = nullptr;
    if (int32_t code = openDbTable().get(frame.index, &record); code != 0) return code;

    if (int32_t code = selectWithRow(frame.index, kStmtPduOfFrame, frame.row.value); code != 0) return code;
    if (ps().Step() == SQLITE_ROW) {
        *pduRow = columnRowId(0);
        if (*pduRow == 0) return kelvornErrDbRowNotFound;
        // A second step shows whether another placement follows. *pduRow keeps the first PDU in
        // that case, next to the error code.
        return ps().Step() == SQLITE_ROW ? kelvornErrDbFrameHasSeveralPdus : 0;
    }

    if (int32_t code = lookupRow(frame.index, kStmtFrameName, frame.row.value); code != 0) return code;
    // The name is copied into a string because the next lookup replaces the row it comes from.
    std::string frameName;
    if (int32_t code = ps().ColumnTextToString(frame.index, 0, frameName); code != 0) return code;
    char pduName[kPduNameBufferSize];
    appendPduSuffix(frameName.c_str(), pduName);

    if (int32_t code = lookupRow(frame.index, kStmtFrameProps, frame.row.value); code != 0) return code;
    uint32_t bytes = 0;
    if (ps().ColumnU32(0, bytes) != 0) bytes = 0;
    uint32_t cluster = 0;
    // Remembers whether the column could be read, since cluster stays 0 otherwise and would be
    // written as a real reference.
    const bool hasCluster = ps().ColumnU32(4, cluster) == 0;
    // The cluster goes in as text because %Q writes NULL, without quotes, for a null pointer; a
    // number format could not express that. Ten digits and the terminator fit in 16 bytes.
    char clusterText[16];
    std::snprintf(clusterText, sizeof clusterText, "%u", cluster);

    // Names come from the file: only through %Q. A frame without cluster keeps NULL.
    int rc = sqlExecPrintf(*record, "INSERT INTO tPDUs(name,idCluster,bytes) VALUES(%Q,%Q,%u)", pduName,
                           hasCluster ? clusterText : nullptr, bytes);
    if (rc != SQLITE_OK) return statusFromSqlite(rc, kelvornErrInternal);
    // Must be read before the next insert, which would replace it with the row id of the
    // placement.
    const sqlite3_int64 newRow = sqlite3_last_insert_rowid(record->connection);
    // Row ids are 64-bit in SQLite but 32-bit here. Without this check the casts below would cut a
    // larger id down to that of another row.
    if (newRow <= 0 || newRow > 0xFFFFFFFF) return kelvornErrDbRowNotFound;
    // The placement starts at bit 0, so the position test in frameHasPduLayout does not ask for a
    // separate layout.
    rc = sqlExecPrintf(*record, "INSERT INTO tPDUInsts(idTrig,idPDU,pos,bitPos) VALUES(%u,%u,1,0)",
                       frame.row.value, static_cast<uint32_t>(newRow));
    if (rc != SQLITE_OK) return statusFromSqlite(rc, kelvornErrInternal);
    *pduRow = static_cast<uint32_t>(newRow);
    return 0;
}

// ---- layout-flag resets -------------------------------------------------------

int32_t clearFrameLayoutFlags(const DbRowHandle& frame, cEnsStatus& status) {
    if (status.IsFatal()) return status.GetCode();
    OpenDatabaseRecord* record = nullptr;
    if (int32_t code = openDbTable().get(frame.index, &record); code != 0) return code;
    const int rc = sqlExecPrintf(*record, "UPDATE tTrigs SET flags=NULL WHERE ROWID=%u", frame.row.value);
    if (rc == SQLITE_OK) return 0;
    // Busy keeps its own code, so a caller can tell a locked database from a real failure.
    if (rc == SQLITE_BUSY) {
        setDbStatus(status, kFileSqlHelpers, __LINE__, kelvornErrDbBusy);
    } else {
        status.SetInternalError(kDbComponent, kFileSqlHelpers, __LINE__);
    }
    return status.GetCode();
}

void clearPduLayoutFlags(const DbRowHandle& pdu, cEnsStatus& status) {
    if (status.IsFatal()) return;
    if (int32_t code = selectWithRow(pdu.index, kStmtClearPduFlags, pdu.row.value); code != 0) {
        setDbStatus(status, kFileSqlHelpers, __LINE__, code);
        return;
    }
    // The statement is expected to finish in one step without giving a row, so any other step
    // result is an internal error.
    if (ps().Step() != SQLITE_DONE) status.SetInternalError(kDbComponent, kFileSqlHelpers, __LINE__);
}

namespace {
// Applies clear to each child row of the cluster and stops at the first error that makes the
// status fatal. The ids are listed beforehand, as clear may itself select a statement. Children
// already handled stay cleared.
template <typename Clear>
void clearEachChild(const DbRowHandle& cluster, uint32_t listKind, cEnsStatus& status, Clear clear) {
    if (status.IsFatal()) return;
    uint32_t* rows = nullptr;
    if (int32_t code = queryRowIds(cluster.index, listKind, kParentCluster, cluster.row.value, &rows);
        code != 0) {
        setDbStatus(status, kFileSqlHelpers, __LINE__, code);
        return;
    }
    RowIdArrayPtr owned(rows);
    for (const uint32_t* r = rows; *r != 0 && !status.IsFatal(); ++r) {
        clear(DbRowHandle(DbRowId(*r), cluster.index), status);
    }
}
}  // namespace

void clearClusterFrameFlags(const DbRowHandle& cluster, cEnsStatus& status) {
    clearEachChild(cluster, kListFrames, status, [](const DbRowHandle& row, cEnsStatus& s) {
        const int32_t code = clearFrameLayoutFlags(row, s);
        // The returned code has to be recorded here, because clearFrameLayoutFlags can fail on
        // opening the record without touching the status.
        if (code != 0) setDbStatus(s, kFileSqlHelpers, __LINE__, code);
    });
}

void clearClusterPduFlags(const DbRowHandle& cluster, cEnsStatus& status) {
    clearEachChild(cluster, kListPdus, status, clearPduLayoutFlags);
}

// ---- name uniqueness ------------------------------------------------------------

int checkNameUnique(DbIndex index, uint32_t classCode, const char* name, uint32_t parentRow,
                    uint32_t ownRow, cEnsStatus& status) {
    // SQLITE_MISUSE tells the caller that no search took place, which differs from any step result
    // of a completed one.
    if (status.IsFatal()) return SQLITE_MISUSE;
    unsigned statement = 0;
    bool nameFirst = true;
    int32_t refusal = 0;
    switch (classCode) {
        case qvClassFrame: statement = kStmtFrameByNameInCluster; refusal = kelvornErrDbFrameNotUnique; break;
        case qvClassECU:
            statement = kStmtConnectorByName; nameFirst = false; refusal = kelvornErrDbEcuNotUnique; break;
        case qvClassLINSched:
            statement = kStmtScheduleByName; nameFirst = false; refusal = kelvornErrDbScheduleNotUnique; break;
        case qvClassPDU: statement = kStmtPduByNameInCluster; refusal = kelvornErrDbPduNotUnique; break;
        default:
            setDbStatus(status, kFileSqlHelpers, __LINE__, kelvornErrInternal);
            return SQLITE_MISUSE;
    }
    int32_t code = ps().Select(index, statement);
    // The name is parameter 0 and the parent 1 for frames and PDUs; ECUs and LIN schedules take
    // them the other way round. Binding in the wrong order would search for the wrong values.
    if (code == 0) code = ps().BindText(nameFirst ? 0 : 1, name);
    if (code == 0) code = ps().BindInt64(nameFirst ? 1 : 0, parentRow);
    if (code != 0) {
        setDbStatus(status, kFileSqlHelpers, __LINE__, code);
        return SQLITE_MISUSE;
    }
    int rc;
    while ((rc = ps().Step()) == SQLITE_ROW) {
        const uint32_t hit = columnRowId(0);
        // Meeting the object's own row is no clash, so that a row can keep its name. With ownRow
        // 12, hits 12 and 30 are refused at 30; with ownRow 0 the first hit is refused.
        if (ownRow == 0 || hit != ownRow) {
            setDbStatus(status, kFileSqlHelpers, __LINE__, refusal);
            return rc;
        }
    }
    // SQLITE_DONE here means the name is free. A failed step leaves the status untouched and shows
    // only in this code.
    return rc;
}

// ---- row-id lists ---------------------------------------------------------------

int32_t queryRowIds(DbIndex index, uint32_t listKind, uint32_t parentKind, uint32_t parentRow,
                    uint32_t** rows) {
    *rows = nullptr;
    struct Entry {
        uint32_t list;
        int32_t parent;  // -1: any parent
        unsigned statement;
        bool bindsParent;
    };
    // Maps a list and parent kind to a statement. kListFrames under kParentCluster, for instance,
    // runs statement 18 with the cluster row bound, while under kParentDatabase it runs 15 with
    // nothing bound and parentRow ignored.
    static constexpr Entry kTable[] = {
        {kListClusters, -1, 14, false},
        {kListFrames, kParentDatabase, 15, false},
        {kListFrames, kParentCluster, 18, true},
        {kListFrames, kParentPdu, 115, true},
        {kListPduPlacements, kParentFrame, 109, true},
        {kListPdus, kParentDatabase, 112, false},
        {kListPdus, kParentCluster, 117, true},
        {kListPdus, kParentFrame, 107, true},
        {kListSignalInstances, kParentFrame, 17, true},
        {kListSignalInstances, kParentPdu, 118, true},
        {kListSignalInstances, kParentSubframe, 50, true},
        {kListSubframes, kParentPdu, 43, true},
        {kListSignalDefinitions, kParentDatabase, 41, false},
        {kListCodings, kParentDatabase, 42, false},
        {kListEcuNames, kParentCluster, 55, true},
        {kListFramesTransmitted, kParentConnector, 57, true},
        {kListFramesReceived, kParentConnector, 58, true},
        {kListLinSchedules, kParentCluster, 97, true},
    };

    const Entry* match = nullptr;
    bool listKnown = false;
    for (const Entry& e : kTable) {
        if (e.list != listKind) continue;
        // Noted before the parent is compared, so that an unknown list can be told from a known
        // list with an unsupported parent.
        listKnown = true;
        if (e.parent < 0 || static_cast<uint32_t>(e.parent) == parentKind) {
            match = &e;
            break;
        }
    }
    if (!listKnown) return kelvornErrBadArgument;
    if (match == nullptr) {
        // Subframes under a frame give kelvornErrBadArgument, whereas PDUs under a subframe give
        // kelvornErrInternal.
        const bool strict = listKind == kListFrames || listKind == kListPduPlacements ||
                            listKind == kListPdus || listKind == kListSignalInstances;
        return strict ? kelvornErrInternal : kelvornErrBadArgument;
    }

    if (int32_t code = ps().Select(index, match->statement); code != 0) return code;
    if (match->bindsParent) {
        if (int32_t code = ps().BindInt64(0, parentRow); code != 0) return code;
    }
    std::vector<uint32_t> found;
    int rc;
    try {
        while ((rc = ps().Step()) == SQLITE_ROW) {
            // A NULL reference names no row; it would end the array early.
            if (const uint32_t id = columnRowId(0); id != 0) found.push_back(id);
        }
        // The loop also ends on an error, so the ids found so far are dropped rather than returned
        // as a complete list.
        if (rc != SQLITE_DONE) return statusFromSqlite(rc, kelvornErrInternal);
        *rows = copyRowIdArray(found.data(), found.data() + found.size());
    } catch (const std::bad_alloc&) {
        // Covers both the growing vector and copyRowIdArray, so running out of memory reaches the
        // caller as a code with *rows still null.
        return kelvornErrOutOfMemory;
    }
    return 0;
}

}  // namespace kelvorndb
