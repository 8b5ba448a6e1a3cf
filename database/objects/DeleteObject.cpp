// sqlDeleteObject: an object and what belongs only to it.
#include <sqlite3.h>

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

void fail(cEnsStatus& status, uint32_t line, int32_t code) { setDbStatus(status, kFileDeleteObject, line, code); }
void failInternal(cEnsStatus& status, uint32_t line) {
    status.SetInternalError(kDbComponent, kFileDeleteObject, line);
}

// Holds one method per class. Child objects go through sqlDeleteObject again, so each is removed
// by the rules of its own class. The methods return nothing; success or failure is read from the
// shared status.
class Deletion : private ObjectWriter {
public:
    Deletion(OpenDatabaseRecord& record, DbIndex index, cEnsStatus& status)
        : ObjectWriter(record, index, status, kFileDeleteObject) {}

    // Collects all ids before the caller deletes anything, so no list is being read while its rows
    // disappear. The line comes from the caller, so the status points to the failing step.
    bool rows(uint32_t line, unsigned statement, uint32_t parent, std::vector<uint32_t>& out) {
        if (int32_t code = collectRowIds(index_, statement, {parent}, out); code != 0) {
            fail(status_, line, code);
            return false;
        }
        return true;
    }

    // Deletes each row of the list as an object of the class; the first
    // failure stops.
    bool deleteEach(const std::vector<uint32_t>& list, uint32_t classCode) {
        for (uint32_t row : list) {
            // Each call builds a new Deletion on the same status, so a fatal error deep inside
            // ends the outer loops too.
            sqlDeleteObject(DbRowHandle(DbRowId(row), index_), classCode, status_);
            if (status_.IsFatal()) return false;
        }
        return true;
    }

    // Each list is read only when its turn comes. Deleting the frames also removes PDUs placed
    // nowhere else, so a PDU list read up front could name rows that are already gone.
    void cluster(uint32_t row) {
        std::vector<uint32_t> frames, pdus, connectors, schedules;
        if (!rows(__LINE__, 18, row, frames) || !deleteEach(frames, qvClassFrame)) return;
        if (!rows(__LINE__, 117, row, pdus) || !deleteEach(pdus, qvClassPDU)) return;
        // These are connector ids, which is what an ECU object's row id stands for.
        if (!rows(__LINE__, 69, row, connectors) || !deleteEach(connectors, qvClassECU)) return;
        if (!rows(__LINE__, 97, row, schedules) || !deleteEach(schedules, qvClassLINSched)) return;
        checkWrite(__LINE__, sqlExecPrintf(record_, "DELETE FROM tClusters WHERE ROWID=%u", row));
    }

    void frame(uint32_t row) {
        std::vector<uint32_t> pdus;
        if (!rows(__LINE__, 107, row, pdus)) return;
        for (uint32_t pdu : pdus) {
            std::vector<uint32_t> placements;
            // The count covers placements in all frames. A PDU with one placement here and one in
            // another frame gives 2 and stays.
            if (!rows(__LINE__, 115, pdu, placements)) return;
            // A PDU placed elsewhere too, or twice here, stays.
            if (placements.size() == 1 && !deleteEach({pdu}, qvClassPDU)) return;
        }
        if (!checkWrite(__LINE__, sqlExecPrintf(record_, "DELETE FROM tTrigs WHERE ROWID=%u", row))) return;
        // Needed for the PDUs that stayed; those deleted above took their placements with them.
        sqlExecPrintf(record_, "DELETE FROM tPDUInsts WHERE idTrig=%u", row);
        if (!checkWrite(__LINE__, sqlExecPrintf(record_, "DELETE FROM tTxTrigs WHERE idTrig=%u", row))) return;
        checkWrite(__LINE__, sqlExecPrintf(record_, "DELETE FROM tRxTrigs WHERE idTrig=%u", row));
    }

    void pdu(uint32_t row) {
        std::vector<uint32_t> signals, subframes;
        // Signals go first, while the PDU row is still there for signal() to clear its layout
        // flags.
        if (!rows(__LINE__, 118, row, signals) || !deleteEach(signals, qvClassSignal)) return;
        if (!rows(__LINE__, 43, row, subframes)) return;
        // Removed by plain SQL and not through subframe(), because their signals are already gone
        // and the PDU itself is about to go.
        for (uint32_t subframe : subframes)
            if (!checkWrite(__LINE__, sqlExecPrintf(record_, "DELETE FROM tSubFrames WHERE ROWID=%u", subframe))) return;
        if (!checkWrite(__LINE__, sqlExecPrintf(record_, "DELETE FROM tPDUs WHERE ROWID=%u", row))) return;
        sqlExecPrintf(record_, "DELETE FROM tPDUInsts WHERE idPDU=%u", row);
    }

    // Runs statement 20 or 21 on one row; it must finish.
    bool deleteByStatement(uint32_t line, unsigned statement, uint32_t row) {
        if (int32_t code = selectStatement(index_, statement, {row}); code != 0) {
            fail(status_, line, code);
            return false;
        }
        // A delete returns no rows, so one step has to end in SQLITE_DONE; that also holds when no
        // row matched.
        if (precompStatement().Step() != SQLITE_DONE) {
            failInternal(status_, line);
            return false;
        }
        return true;
    }

    // The row is a placement of a signal. The signal goes only with its last placement, and its
    // coding only when no other signal uses it. With two placements just this one is removed; with
    // one placement and a coding used by two signals, the signal goes and the coding stays.
    void signal(uint32_t row) {
        const int32_t found = selectFirstRow(index_, 8, {row});
        // A missing signal row is tolerated, and the placement alone is then deleted.
        if (found != 0 && found != kelvornErrDbRowNotFound) return fail(status_, __LINE__, found);
        if (found == 0) {
            const uint32_t signalRow = currentRowId(0);
            std::vector<uint32_t> placements;
            if (!rows(__LINE__, 11, signalRow, placements)) return;
            if (placements.size() == 1) {
                const int32_t read = selectFirstRow(index_, 23, {signalRow});
                if (read != 0 && read != kelvornErrDbRowNotFound) return fail(status_, __LINE__, read);
                if (read == 0) {
                    const uint32_t coding = currentRowId(2);
                    std::vector<uint32_t> users;
                    if (!rows(__LINE__, 35, coding, users)) return;
                    // The signal still exists at this point and counts as a user itself, so 1
                    // means that nobody else needs the coding. That is why the coding is handled
                    // before the signal.
                    if (users.size() == 1 && !deleteByStatement(__LINE__, 21, coding)) return;
                }
                if (!deleteByStatement(__LINE__, 20, signalRow)) return;
            }
        }
        // The placement has to be read before it is deleted, since it is the only way here to find
        // the PDU whose stored layout flags no longer fit.
        if (selectFirstRow(index_, 47, {row}) != 0) return failInternal(status_, __LINE__);
        clearPduLayoutFlags(DbRowHandle(DbRowId(currentRowId(0)), index_), status_);
        if (status_.IsFatal()) return;
        checkWrite(__LINE__, sqlExecPrintf(record_, "DELETE FROM tSigInsts WHERE ROWID=%u", row));
    }

    void subframe(uint32_t row) {
        const int32_t found = selectFirstRow(index_, 44, {row});
        if (found != 0 && found != kelvornErrDbRowNotFound) return fail(status_, __LINE__, found);
        // When the row is missing there is no PDU to clear, but the deletes below still run.
        if (found == 0) {
            clearPduLayoutFlags(DbRowHandle(DbRowId(currentRowId(1)), index_), status_);
            if (status_.IsFatal()) return;
        }
        std::vector<uint32_t> signals;
        // Deleting a subframe takes its signals along; they do not move up to the PDU.
        if (!rows(__LINE__, 50, row, signals) || !deleteEach(signals, qvClassSignal)) return;
        checkWrite(__LINE__, sqlExecPrintf(record_, "DELETE FROM tSubFrames WHERE ROWID=%u", row));
    }

    // The row is a connector, and its column 1 leads to the ECU, which may have connectors in
    // several clusters.
    void ecu(uint32_t row) {
        if (selectFirstRow(index_, 67, {row}) != 0) return failInternal(status_, __LINE__);
        const uint32_t ecuRow = currentRowId(1);
        std::vector<uint32_t> connectors;
        if (!rows(__LINE__, 68, ecuRow, connectors)) return;
        // The list should hold at least the connector just read, so an empty one is an internal
        // error.
        if (connectors.empty()) return failInternal(status_, __LINE__);
        // The ECU row goes with its last connector.
        if (ecuRow != 0 && connectors.size() == 1 &&
            !checkWrite(__LINE__, sqlExecPrintf(record_, "DELETE FROM tECUs WHERE ROWID=%u", ecuRow)))
            return;
        // With two connectors only this one goes, along with its send and receive links to frames;
        // the ECU and its other connector remain.
        if (!checkWrite(__LINE__, sqlExecPrintf(record_, "DELETE FROM tConnectors WHERE ROWID=%u", row))) return;
        if (!checkWrite(__LINE__, sqlExecPrintf(record_, "DELETE FROM tTxTrigs WHERE idCon=%u", row))) return;
        checkWrite(__LINE__, sqlExecPrintf(record_, "DELETE FROM tRxTrigs WHERE idCon=%u", row));
    }

    void schedule(uint32_t row) {
        // Entries own nothing further, so one statement clears them all without a delete per
        // object.
        if (!checkWrite(__LINE__, sqlExecPrintf(record_, "DELETE FROM tSchedEntrs WHERE idSchedule=%u", row))) return;
        checkWrite(__LINE__, sqlExecPrintf(record_, "DELETE FROM tSchedules WHERE ROWID=%u", row));
    }

    // The remaining entries keep their positions. The gap is harmless to createScheduleEntry,
    // which counts on from the highest.
    void scheduleEntry(uint32_t row) {
        checkWrite(__LINE__, sqlExecPrintf(record_, "DELETE FROM tSchedEntrs WHERE ROWID=%u", row));
    }
};

}  // namespace

// Serves both outside callers and the nested deletes of Deletion. Once the status is fatal,
// further calls do nothing.
void sqlDeleteObject(const DbRowHandle& object, uint32_t classCode, cEnsStatus& status) {
    if (status.IsFatal()) return;
    OpenDatabaseRecord* record = nullptr;
    if (int32_t code = openDbTable().get(object.index, &record); code != 0) return fail(status, __LINE__, code);
    Deletion deletion(*record, object.index, status);
    const uint32_t row = object.row.value;
    // The row id is read according to the class code, so a wrong code would act on the same number
    // in another table.
    switch (classCode) {
        case qvClassCluster: return deletion.cluster(row);
        case qvClassFrame: return deletion.frame(row);
        case qvClassPDU: return deletion.pdu(row);
        case qvClassSignal: return deletion.signal(row);
        case qvClassSubframe: return deletion.subframe(row);
        case qvClassECU: return deletion.ecu(row);
        case qvClassLINSched: return deletion.schedule(row);
        case qvClassLINSchedEntry: return deletion.scheduleEntry(row);
        default: return fail(status, __LINE__, kelvornErrBadArgument);
    }
}

}  // namespace kelvorndb
