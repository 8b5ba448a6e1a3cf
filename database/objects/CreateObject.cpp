// sqlCreateObject: one new object under a parent.
#include <sqlite3.h>

#include <cstring>

#include "database/core/DbCoreState.h"
#include "database/core/DbStatus.h"
#include "database/core/SqlHelpers.h"
#include "database/core/SqlQueries.h"
#include "database/objects/ObjectModel.h"
#include "database/objects/ObjectSupport.h"
#include "database/objects/ObjectWriter.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

// Ids above this are still accepted but mark the database record: 0x8FFFFFF sets the flag and is
// returned.
constexpr uint64_t kLargeRowId = 0x8FFFFFE;
// Highest id accepted; 0x1FFFFFFF is refused.
constexpr uint64_t kMaxUsableRowId = 0x1FFFFFFE;

constexpr const char* kDefaultConnectorComment = "KEL-VORN DEFAULT CONTROLLER. Adjust parameters before use.";

void fail(cEnsStatus& status, uint32_t line, int32_t code) { setDbStatus(status, kFileCreateObject, line, code); }
void failInternal(cEnsStatus& status, uint32_t line) {
    status.SetInternalError(kDbComponent, kFileCreateObject, line);
}

// Holds one method per kind of object. A method returns true only after its last insert succeeded
// and its row id was stored in *row. The order of the checks decides which error a caller sees
// when several apply, so moving one changes the answer.
class Creation : private ObjectWriter {
public:
    Creation(OpenDatabaseRecord& record, DbIndex index, cEnsStatus& status)
        : ObjectWriter(record, index, status, kFileCreateObject) {}

    // The last inserted row id; sets the large-row-id flag; false (0xBFF63001)
    // when the id cannot be used.
    bool takeRowId(uint32_t line, uint32_t* row) {
        // SQLite keeps only the latest insert of the connection, so this must run directly after
        // the insert it belongs to, before another one replaces the id.
        const sqlite3_int64 id = sqlite3_last_insert_rowid(record_.connection);
        // The cast turns a negative id into a very large number, so the flag is also set for ids
        // that the next check refuses.
        if (static_cast<uint64_t>(id) > kLargeRowId) record_.largeRowId = 1;
        if (id <= 0 || static_cast<uint64_t>(id) > kMaxUsableRowId) {
            fail(status_, line, kelvornErrInternal);
            return false;
        }
        *row = static_cast<uint32_t>(id);
        return true;
    }

    // Refuses a name used by a frame, PDU, ECU or schedule of the cluster, in
    // the order given.
    bool uniqueInCluster(uint32_t cluster, const char* name, std::initializer_list<uint32_t> classes) {
        // The first class with a clash ends the loop, so callers put the class being created first
        // and a clash within it is the one reported.
        for (uint32_t classCode : classes) {
            checkNameUnique(index_, classCode, name, cluster, 0, status_);
            if (status_.IsFatal()) return false;
        }
        return true;
    }

    // The PDU of a frame (created when the frame has none), or of a PDU or
    // subframe parent.
    bool pduOfParent(uint32_t parentClass, const DbRowHandle& parent, bool subframeAllowed, uint32_t* pdu) {
        // Gives the PDU that will own a new signal or subframe, whichever kind of parent the
        // caller named.
        switch (parentClass) {
            case qvClassFrame:
                // This can write: a frame without a PDU gets one here, before the caller has
                // checked the new object's name within it.
                if (int32_t code = getOrCreateFramePdu(parent, pdu); code != 0) {
                    fail(status_, __LINE__, code);
                    return false;
                }
                return true;
            case qvClassPDU: *pdu = parent.row.value; return true;
            case qvClassSubframe:
                if (subframeAllowed) {
                    // Statement 44 reads the subframe's row; its column 1 is the PDU the subframe
                    // belongs to.
                    if (int32_t code = selectFirstRow(index_, 44, {parent.row.value}); code != 0) {
                        fail(status_, __LINE__, code);
                        return false;
                    }
                    *pdu = currentRowId(1);
                    return true;
                }
                // A subframe cannot hold another subframe, so that case ends as a wrong parent
                // like any unknown class.
                [[fallthrough]];
            default: fail(status_, __LINE__, kelvornErrDbWrongParentClass); return false;
        }
    }

    bool createCluster(uint32_t parentClass, const char* name, uint32_t* row) {
        // The comma form records the status and then yields false, which keeps each refusal on one
        // line.
        if (!isSqlIdentifier(name)) return fail(status_, __LINE__, kelvornErrDbInvalidName), false;
        if (parentClass != qvClassDatabase) return fail(status_, __LINE__, kelvornErrDbWrongParentClass), false;
        // Here success is the bad case: code 0 means a cluster of that name exists. Only "row not
        // found" lets the insert go on, and any other code is a real read failure.
        const int32_t code = selectFirstRow(index_, 10, {name});
        if (code == 0) return fail(status_, __LINE__, kelvornErrDbClusterNotUnique), false;
        if (code != kelvornErrDbRowNotFound) return fail(status_, __LINE__, code), false;
        // %Q quotes the name and doubles quotes inside it. The && keeps takeRowId from reading an
        // older id when the insert failed.
        return checkWrite(__LINE__, sqlExecPrintf(record_, "INSERT INTO tClusters(name,protocol) VALUES(%Q,%d)", name, 0)) &&
               takeRowId(__LINE__, row);
    }

    // Frames, PDUs and schedules: one named row in the cluster.
    bool createInCluster(uint32_t classCode, uint32_t parentClass, const DbRowHandle& parent, const char* name,
                         uint32_t* row) {
        // Decides which of two errors wins. With a bad name under a wrong parent, a schedule
        // reports the name, while a frame or PDU reports the parent.
        const bool nameFirst = classCode != qvClassFrame && classCode != qvClassPDU;
        if (nameFirst && !isSqlIdentifier(name)) return fail(status_, __LINE__, kelvornErrDbInvalidName), false;
        if (parentClass != qvClassCluster) return fail(status_, __LINE__, kelvornErrDbWrongParentClass), false;
        if (!nameFirst && !isSqlIdentifier(name)) return fail(status_, __LINE__, kelvornErrDbInvalidName), false;
        const uint32_t cluster = parent.row.value;
        if (classCode != qvClassLINSched && cluster == 0) return fail(status_, __LINE__, kelvornErrBadArgument), false;
        const char* format = nullptr;
        // Each case puts its own class first in the uniqueness check, and all four classes share
        // one set of names: an ECU's name blocks a frame of that name in the same cluster.
        switch (classCode) {
            case qvClassFrame:
                if (!uniqueInCluster(cluster, name, {qvClassFrame, qvClassPDU, qvClassECU, qvClassLINSched})) return false;
                format = "INSERT INTO tTrigs(name,idCluster) VALUES(%Q,%u)";
                break;
            case qvClassPDU:
                if (!uniqueInCluster(cluster, name, {qvClassPDU, qvClassFrame, qvClassECU, qvClassLINSched})) return false;
                format = "INSERT INTO tPDUs(name,idCluster) VALUES(%Q,%u)";
                break;
            // Schedules land here; sqlCreateObject passes only the three classes this method
            // knows.
            default:
                if (!uniqueInCluster(cluster, name, {qvClassLINSched, qvClassFrame, qvClassPDU, qvClassECU})) return false;
                format = "INSERT INTO tSchedules(name,idCluster) VALUES(%Q,%u)";
                break;
        }
        // One call serves all three formats because each takes the name first and the cluster
        // second. A new format has to keep that order.
        return checkWrite(__LINE__, sqlExecPrintf(record_, format, name, cluster)) && takeRowId(__LINE__, row);
    }

    // Writes two rows, the ECU itself and the connector that ties it to the cluster. The row id
    // handed back is the connector's, and Deletion::ecu expects the same kind of id.
    bool createEcu(uint32_t parentClass, const DbRowHandle& parent, const char* name, uint32_t* row) {
        if (!isSqlIdentifier(name)) return fail(status_, __LINE__, kelvornErrDbInvalidName), false;
        if (parentClass != qvClassCluster) return fail(status_, __LINE__, kelvornErrDbWrongParentClass), false;
        const uint32_t cluster = parent.row.value;
        if (cluster == 0) return fail(status_, __LINE__, kelvornErrBadArgument), false;
        if (!uniqueInCluster(cluster, name, {qvClassECU, qvClassFrame, qvClassPDU, qvClassLINSched})) return false;
        if (!checkWrite(__LINE__, sqlExecPrintf(record_, "INSERT INTO tECUs(name) VALUES(%Q)", name))) return false;
        // The id is taken before the next insert, since the connector has to store it and its own
        // insert replaces the last row id.
        uint32_t ecu = 0;
        if (!takeRowId(__LINE__, &ecu)) return false;
        // Columns and values are matched by position, 28 of each, so a column added to one list
        // needs a value at the same place in the other. For instance, 640 goes to fxMicPerCyc and
        // 0.0125 to fxMicrotick. Only the cluster, the ECU and the comment are passed in; the rest
        // are fixed starting values.
        const int rc = sqlExecPrintf(
            record_,
            "INSERT INTO tConnectors(idCluster,idECU,fxMaxDynPayl,fxCluDriftDamp,fxDecCorr,fxLstTmOut,fxMaxDrift,"
            "fxExtOfsCorr,fxExtRateCorr,fxLatestTx,fxMicPerCyc,fxOfsCorrOut,fxRateCorrOut,fxSamplesPerMic,"
            "fxDelCompA,fxDelCompB,fxWUPat,fxAllowHalt,fxAllowPasToAct,fxStartupRange,fxMacIniOfsA,fxMacIniOfsB,"
            "fxMicIniOfsA,fxMicIniOfsB,fxSingleSlotEn,fxMicrotick,fxMicPerMaxNom,comment) VALUES ( "
            "%u,%u,127,0,28,NULL,2,NULL,NULL,0,640,NULL,2,NULL,0,0,2,0,NULL,0,NULL,NULL,NULL,NULL,NULL,0.0125,NULL,%Q)",
            cluster, ecu, kDefaultConnectorComment);
        return checkWrite(__LINE__, rc) && takeRowId(__LINE__, row);
    }

    // The name is not tested as an identifier here, only for being unused within the schedule.
    bool createScheduleEntry(uint32_t parentClass, const DbRowHandle& parent, const char* name, uint32_t* row) {
        if (parentClass != qvClassLINSched) return fail(status_, __LINE__, kelvornErrDbWrongParentClass), false;
        std::vector<DbRowHandle> entries;
        getChildRefs(qvClassLINSchedEntry, qvClassLINSched, parent, entries, status_);
        if (status_.IsFatal()) return false;
        // Ends as one more than the highest position in use, and stays 1 for an empty schedule.
        // With entries at 1, 2 and 5 it moves to 2, 3 and 6, so gaps are not filled.
        uint32_t position = 1;
        for (const DbRowHandle& entry : entries) {
            // The entry was listed a moment ago, so any failure to read it, even a missing row,
            // counts as an internal error.
            if (selectFirstRow(index_, 101, {entry.row.value}) != 0) return failInternal(status_, __LINE__), false;
            CPrecompStatement& ps = precompStatement();
            // Position and name come from the shared statement and must be used before the next
            // entry is selected.
            const uint32_t tabPos = static_cast<uint32_t>(ps.ColumnIntRaw(0));
            if (tabPos >= position) position = tabPos + 1;
            const char* entryName = nullptr;
            if (ps.ColumnText(6, entryName) != 0) return failInternal(status_, __LINE__), false;
            // Compares byte for byte, so names that differ only in case are both accepted by this
            // check.
            if (std::strcmp(entryName, name) == 0)
                return fail(status_, __LINE__, kelvornErrDbScheduleEntryNameRepeated), false;
        }
        const int rc = sqlExecPrintf(record_, "INSERT INTO tSchedEntrs (name,idSchedule,tabPos) VALUES(%Q,%u,%u)", name,
                                     parent.row.value, position);
        return checkWrite(__LINE__, rc) && takeRowId(__LINE__, row);
    }

    bool createSubframe(uint32_t parentClass, const DbRowHandle& parent, const char* name, uint32_t* row) {
        if (!isSqlIdentifier(name)) return fail(status_, __LINE__, kelvornErrDbInvalidName), false;
        if (parent.row.value == 0) return fail(status_, __LINE__, kelvornErrBadArgument), false;
        uint32_t pdu = 0;
        // Passing false refuses a subframe as the parent; frames and PDUs are accepted.
        if (!pduOfParent(parentClass, parent, false, &pdu)) return false;
        // Subframe names need to be unique only within their PDU; the same name under another PDU
        // is no clash.
        const int32_t code = selectFirstRow(index_, 75, {name, pdu});
        if (code == 0) return fail(status_, __LINE__, kelvornErrDbSubframeNotUnique), false;
        if (code != kelvornErrDbRowNotFound) return fail(status_, __LINE__, code), false;
        return checkWrite(__LINE__, sqlExecPrintf(record_, "INSERT INTO tSubFrames(idPDU,name) VALUES(%u,%Q)", pdu, name)) &&
               takeRowId(__LINE__, row);
    }

    // Builds three rows in the order their references need: a coding, the signal that points to
    // it, and the placement that ties the signal to the PDU. The caller receives the placement's
    // row id, which getChildRefs also lists and Deletion::signal takes.
    bool createSignal(uint32_t parentClass, const DbRowHandle& parent, const char* name, uint32_t* row) {
        if (!isSqlIdentifier(name)) return fail(status_, __LINE__, kelvornErrDbInvalidName), false;
        if (parent.row.value == 0) return fail(status_, __LINE__, kelvornErrBadArgument), false;
        uint32_t pdu = 0;
        if (!pduOfParent(parentClass, parent, true, &pdu)) return false;
        // A lookup can succeed and still give 0 as the PDU, and a placement must not be written
        // with that.
        if (pdu == 0) return failInternal(status_, __LINE__), false;
        // The name is checked within the PDU, so signals in different PDUs may share one.
        const int32_t found = selectFirstRow(index_, 13, {name, pdu});
        if (found == 0) return fail(status_, __LINE__, kelvornErrDbSignalNotUnique), false;
        if (found != kelvornErrDbRowNotFound) return fail(status_, __LINE__, found), false;

        CPrecompStatement& ps = precompStatement();
        // Statement 19 adds the coding row and needs no parameters. It has to run to SQLITE_DONE
        // before its row id is taken.
        if (int32_t code = ps.Select(index_, 19); code != 0) return fail(status_, __LINE__, code), false;
        if (ps.Step() != SQLITE_DONE) return fail(status_, __LINE__, kelvornErrInternal), false;
        uint32_t coding = 0;
        if (!takeRowId(__LINE__, &coding)) return false;

        if (sqlExecPrintf(record_, "INSERT INTO tSignals(name,idCod) VALUES(%Q,%u)", name, coding) != SQLITE_OK) {
            // Without its signal the coding would have no user, so it is removed before the
            // failure is reported.
            removeRow(21, coding);
            return failInternal(status_, __LINE__), false;
        }
        uint32_t signal = 0;
        if (!takeRowId(__LINE__, &signal)) return false;

        // Under a subframe the placement stores both the PDU and the subframe; otherwise idSubFrm
        // is left unset.
        const int rc = parentClass == qvClassSubframe
                           ? sqlExecPrintf(record_, "INSERT INTO tSigInsts(idPDU,idSig,idSubFrm) VALUES(%u,%u,%u)", pdu,
                                           signal, parent.row.value)
                           : sqlExecPrintf(record_, "INSERT INTO tSigInsts(idPDU,idSig) VALUES(%u,%u)", pdu, signal);
        if (rc != SQLITE_OK) {
            removeRow(20, signal);
            return failInternal(status_, __LINE__), false;
        }
        return takeRowId(__LINE__, row);
    }

private:
    // Statement 20 or 21: undoes one insert of a signal creation.
    void removeRow(unsigned statement, uint32_t row) {
        // The outcome is ignored on purpose of the callers' flow: they report the failed insert
        // whether or not this succeeds.
        if (selectStatement(index_, statement, {row}) == 0) precompStatement().Step();
    }
};

}  // namespace

// The handle in *newObject is written only on success. What its row id refers to depends on the
// class: a connector for an ECU, a placement for a signal, the object's own table for the others.
void sqlCreateObject(uint32_t parentClass, const DbRowHandle& parent, uint32_t classCode, const char* name,
                     DbRowHandle* newObject, cEnsStatus& status) {
    if (status.IsFatal()) return;
    OpenDatabaseRecord* record = nullptr;
    if (int32_t code = openDbTable().get(parent.index, &record); code != 0) return fail(status, __LINE__, code);
    // Checked after the database lookup, so a bad database index is reported ahead of a null
    // pointer.
    if (name == nullptr || newObject == nullptr) return fail(status, __LINE__, kelvornErrBadArgument);

    Creation creation(*record, parent.index, status);
    uint32_t row = 0;
    bool created = false;
    switch (classCode) {
        case qvClassCluster: created = creation.createCluster(parentClass, name, &row); break;
        case qvClassFrame:
        case qvClassPDU:
        case qvClassLINSched: created = creation.createInCluster(classCode, parentClass, parent, name, &row); break;
        case qvClassECU: created = creation.createEcu(parentClass, parent, name, &row); break;
        case qvClassLINSchedEntry: created = creation.createScheduleEntry(parentClass, parent, name, &row); break;
        case qvClassSubframe: created = creation.createSubframe(parentClass, parent, name, &row); break;
        case qvClassSignal: created = creation.createSignal(parentClass, parent, name, &row); break;
        default: return fail(status, __LINE__, kelvornErrBadArgument);
    }
    // The new handle takes the parent's index, which places it in the same open database.
    if (created && !status.IsFatal()) *newObject = DbRowHandle(DbRowId(row), parent.index);
}

}  // namespace kelvorndb
