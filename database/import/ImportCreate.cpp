// CreateChildObject and Link of the import interface.
#include <sqlite3.h>

#include "database/core/DbCoreState.h"
#include "database/core/SqlHelpers.h"
#include "database/core/SqlStatementCache.h"
#include "database/import/ImportInterface.h"
#include "database/import/ImportSupport.h"
#include "database/open/DebugLog.h"
#include "database/open/ExceptionStatus.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

// The parent type each object type requires; CYCLIC/EVENT/REQUEST timings
// accept a PDU or a TRIGGERING.
bool parentAllowed(uint32_t type, uint32_t parentType) {
    // Several object types share a required parent, so they share a return. A type without a case
    // gives false, which CreateChildObject reports as a wrong parent class; it therefore tests
    // knownCreatableType first, so that an unknown type number gets a bad-argument code instead.
    switch (type) {
        case PROJECT:
        case CLUSTER: return parentType == DATABASE;
        case TRIGGERING:
        case PDU:
        case CONNECTOR:
        case SCHED_TABLE: return parentType == CLUSTER;
        case ABSOLUTE_TIMING:
        case PDU_INST: return parentType == TRIGGERING;
        case CYCLIC_TIMING:
        case EVENT_TIMING:
        case REQUEST_TIMING: return parentType == PDU || parentType == TRIGGERING;
        case SIG_INST:
        case MULTIPLEXER:
        case SUB_FRAME: return parentType == PDU;
        case SIGNAL: return parentType == SIG_INST;
        case CODING: return parentType == SIGNAL;
        case ECU:
        case TX_TRIG:
        case RX_TRIG:
        case IMP_OBJ_CONF_TRIG: return parentType == CONNECTOR;
        case SCHED_ENTRY: return parentType == SCHED_TABLE;
        default: return false;
    }
}

// A plain range test, so it depends on the type numbers between PROJECT and IMP_OBJ_CONF_TRIG. A
// new creatable type has to lie inside this range and also needs a case in parentAllowed and in
// Creator::run.
bool knownCreatableType(uint32_t type) { return type >= PROJECT && type <= IMP_OBJ_CONF_TRIG; }

// The timing type after adding a timing of `type` to one holding `stored`
// (-1: none); -1 when it does not change.
int32_t combinedTimingType(int32_t stored, uint32_t type) {
    // Cyclic and event give 4 in either order: stored 0 plus EVENT_TIMING, or stored 1 plus
    // CYCLIC_TIMING. A request turns 0 into 2 and 1 into 3. Adding the same timing again gives -1,
    // and so does adding any timing to a stored 2, 3 or 4, so those values stay as they are.
    switch (stored) {
        case -1: return type == CYCLIC_TIMING ? 0 : type == EVENT_TIMING ? 1 : 3;
        case 0: return type == EVENT_TIMING ? 4 : type == REQUEST_TIMING ? 2 : -1;
        case 1: return type == CYCLIC_TIMING ? 4 : type == REQUEST_TIMING ? 3 : -1;
        default: return -1;
    }
}

// A coding row with every column NULL (the row statement 19 inserts).
int32_t insertEmptyCoding(OpenDatabaseRecord& record, uint32_t* coding) {
    ImportObjectId id = 0;
    if (importInsertRow(record, "tCodings", {}, &id) != SQLITE_OK)
        return kelvornErrInternal;
    // The range is tested before the id is narrowed to 32 bits, and *coding is left untouched on
    // failure.
    if (id == 0 || id > kMaxImportObjectId) return kelvornErrInternal;
    *coding = static_cast<uint32_t>(id);
    return 0;
}

// Carries out one creation request that CreateChildObject has already checked: the type is known,
// the parent type fits it, and a parent that is a row has an id in range. It keeps a reference to
// the record and the caller's name pointer, so it must not outlive the call.
class Creator {
public:
    Creator(DbIndex index, OpenDatabaseRecord& record, uint32_t type, const char* name, uint32_t parentType,
            uint32_t parent)
        : index_(index), record_(record), type_(type), name_(name), parentType_(parentType), parent_(parent) {}

    // 0 and the new id, or a failure code; `*newId` may be written before a
    // failure (a row id above the limit).
    int32_t run(ImportObjectId* newId) {
        switch (type_) {
            case PROJECT: return create(newId, true, "tProject", {{"name", name()}});
            case CLUSTER: return create(newId, true, "tClusters", {{"name", name()}});
            case TRIGGERING: return create(newId, false, "tTrigs", {{"name", name()}, {"idCluster", parent()}});
            // An absolute timing has no row of its own. Its values are columns of the frame's
            // tTrigs row, so the frame's id serves as the timing's id and importSetProperty later
            // updates that row through it.
            case ABSOLUTE_TIMING: *newId = parent_; return 0;
            case PDU_INST: return createPduInstance(newId);
            case PDU: return create(newId, false, "tPDUs", {{"name", name()}, {"idCluster", parent()}});
            case CYCLIC_TIMING:
            case EVENT_TIMING:
            case REQUEST_TIMING: return addTiming(newId);
            // Only the PDU is stored; the name is not used. The signal column is filled later,
            // when a SIGNAL is created under this instance or joined to it by Link.
            case SIG_INST: return create(newId, false, "tSigInsts", {{"idPDU", parent()}});
            case MULTIPLEXER: return createMultiplexer(newId);
            case SUB_FRAME: return create(newId, false, "tSubFrames", {{"name", name()}, {"idPDU", parent()}});
            case SIGNAL: return createAndAttach(newId, "tSignals", "tSigInsts", "idSig");
            case CODING: return createCoding(newId);
            case CONNECTOR: return create(newId, false, "tConnectors", {{"idCluster", parent()}});
            case ECU: return createAndAttach(newId, "tECUs", "tConnectors", "idECU");
            case TX_TRIG: return create(newId, true, "tTxTrigs", {{"idCon", parent()}});
            case RX_TRIG: return create(newId, true, "tRxTrigs", {{"idCon", parent()}});
            case SCHED_TABLE: return create(newId, true, "tSchedules", {{"name", name()}, {"idCluster", parent()}});
            // The position is worked out inside the INSERT, and the aggregate yields one row even
            // for an empty schedule. With no entries MAX is NULL, which gives 'se1' at position 0;
            // with positions 0 and 1 present it gives 'se3' at position 2. The parent id is passed
            // twice, once as the stored value and once as the filter.
            case SCHED_ENTRY:
                // Positions count per schedule from 0; names "se1", "se2", ...
                return insert(newId, true,
                              "INSERT INTO tSchedEntrs(name,idSchedule,tabPos) "
                              "SELECT 'se'||(IFNULL(MAX(tabPos),-1)+2),?1,IFNULL(MAX(tabPos),-1)+1 "
                              "FROM tSchedEntrs WHERE idSchedule=?2",
                              parent_, parent_);
            case IMP_OBJ_CONF_TRIG: return create(newId, true, "tCfgTrigs", {{"idCon", parent()}});
            default: return kelvornErrBadArgument;
        }
    }

private:
    PendingRowWrites::Value name() const { return importText(name_); }
    // Widening from an unsigned 32-bit id keeps the value positive in the signed 64-bit integer
    // that SQLite stores.
    PendingRowWrites::Value parent() const { return int64_t{parent_}; }

    // A row created through the held writes (see importInsertRow).
    int32_t create(ImportObjectId* newId, bool busyDistinct, const char* table,
                   std::initializer_list<PendingRowWrites::Column> columns) {
        const int rc = importInsertRow(record_, table, columns, newId);
        if (int32_t code = importSqlStatus(rc, busyDistinct); code != 0) return code;
        return *newId > kMaxImportObjectId ? kelvornErrInternal : 0;
    }

    // For statements whose column values SQL computes itself, which the column list of create
    // cannot express. The id is fetched right after the statement, before another insert can
    // replace the last inserted one.
    template <typename... Args>
    int32_t insert(ImportObjectId* newId, bool busyDistinct, const char* sql, Args... args) {
        const int rc = importExec(record_, sql, args...);
        if (int32_t code = importSqlStatus(rc, busyDistinct); code != 0) return code;
        return takeNewId(newId);
    }

    int32_t takeNewId(ImportObjectId* newId) {
        *newId = lastInsertedId(record_);
        return *newId > kMaxImportObjectId ? kelvornErrInternal : 0;
    }

    // SIGNAL and ECU: a named row, then the parent row points at it. The id
    // is handed out only when both succeed.
    int32_t createAndAttach(ImportObjectId* newId, const char* table, const char* parentTable,
                            const char* parentColumn) {
        ImportObjectId id = 0;
        if (int32_t code = create(&id, false, table, {{"name", name()}}); code != 0) return code;
        // For example, a SIGNAL created under instance 7 that gets row 12 in tSignals sets idSig =
        // 12 in row 7 of tSigInsts. The new row has to come first because its id is the value
        // written here.
        const int rc = importUpdateColumn(record_, parentTable, parentColumn, static_cast<int64_t>(id), parent_);
        if (int32_t code = importSqlStatus(rc, false); code != 0) return code;
        *newId = id;
        return 0;
    }

    // Positions count per frame, from 1; the row is held like the others.
    int32_t createPduInstance(ImportObjectId* newId) {
        // The query below reads the table, so a placement still held in pendingWrites would not be
        // counted and two placements of one frame could get the same position. The flush is
        // skipped when no such row is held.
        if (record_.pendingWrites.holdsNewRowOf("tPDUInsts")) {
            if (int32_t code = importSqlStatus(importFlush(record_), false); code != 0) return code;
        }
        int64_t position = 0;
        {
            // A frame without placements gives 1; one whose highest position is 2 gives 3. The
            // block ends the use of this statement before create adds the row.
            CachedStatement next(record_.statements, record_.connection,
                                 "SELECT IFNULL(MAX(pos),0)+1 FROM tPDUInsts WHERE idTrig=?");
            const int rc = next.bindInt64(1, parent_).step();
            // An aggregate without GROUP BY returns a row, so SQLITE_DONE is unexpected here. It
            // is turned into SQLITE_ERROR to be reported as a failure.
            if (rc != SQLITE_ROW) return importSqlStatus(rc == SQLITE_DONE ? SQLITE_ERROR : rc, false);
            position = sqlite3_column_int64(next.get(), 0);
        }
        return create(newId, false, "tPDUInsts", {{"idTrig", parent()}, {"pos", position}});
    }

    // The signal has a single idCod column, so creating another CODING under the same signal
    // points it at the new row.
    int32_t createCoding(ImportObjectId* newId) {
        uint32_t coding = 0;
        if (int32_t code = insertEmptyCoding(record_, &coding); code != 0) return code;
        const int rc = importUpdateColumn(record_, "tSignals", "idCod", int64_t{coding}, parent_);
        if (int32_t code = importSqlStatus(rc, false); code != 0) return code;
        *newId = coding;
        return 0;
    }

    // A multiplexer takes three rows, written in the order coding, signal, instance because each
    // one stores the id of the row before it. Only the instance id is returned; importSetProperty
    // finds the signal and the coding again from that id when it sets the comment or the bit
    // length.
    int32_t createMultiplexer(ImportObjectId* newId) {
        uint32_t coding = 0;
        if (int32_t code = insertEmptyCoding(record_, &coding); code != 0) return code;
        ImportObjectId signal = 0;
        if (int32_t code = create(&signal, false, "tSignals", {{"name", name()}, {"idCod", int64_t{coding}}});
            code != 0)
            return code;
        return create(newId, false, "tSigInsts",
                      {{"idPDU", parent()}, {"idSig", static_cast<int64_t>(signal)}, {"isMux", int64_t{1}}});
    }

    int32_t addTiming(ImportObjectId* newId) {
        // The id handed back is the parent's and does not tell a PDU from a frame, so the parent
        // type is remembered here for the timing properties. Those have to be set before a timing
        // is added under a parent of the other type.
        importTimingState().timingParentType = parentType_;
        const bool onPdu = parentType_ == PDU;
        // The statement selected next reads the stored timing type, so held writes must reach the
        // database first.
        if (int32_t code = importSqlStatus(importFlush(record_), true); code != 0) return code;
        CPrecompStatement& ps = precompStatement();
        if (int32_t code = ps.Select(index_, onPdu ? 49 : 48); code != 0) return code;
        if (int32_t code = ps.BindInt64(0, parent_); code != 0) return code;
        // Stays -1 when there is no row or the column yields no value, which combinedTimingType
        // takes as no timing yet.
        int32_t stored = -1;
        if (ps.Step() == SQLITE_ROW) {
            uint32_t value = 0;
            if (ps.ColumnU32(0, value) == 0) stored = static_cast<int32_t>(value);
        }
        const int32_t combined = combinedTimingType(stored, type_);
        // A cyclic PDU (0) that gets an event timing is updated to 4; with -1 the column is left
        // alone and the call still succeeds.
        if (combined >= 0) {
            const int rc = importUpdateColumn(record_, onPdu ? "tPDUs" : "tTrigs", "tType",
                                              static_cast<int64_t>(combined), parent_);
            if (int32_t code = importSqlStatus(rc, true); code != 0) return code;
        }
        *newId = parent_;
        return 0;
    }

    // Selects precompiled statements, while record_ serves the writes; both stand for the same
    // database.
    DbIndex index_;
    OpenDatabaseRecord& record_;
    uint32_t type_;
    const char* name_;
    uint32_t parentType_;
    // Not stored for PROJECT and CLUSTER, whose parent is the database rather than a row.
    uint32_t parent_;
};

}  // namespace

int32_t CreateChildObject(DbIndex* database, uint32_t type, const char* name, uint32_t parentType,
                          ImportObjectId parentId, ImportObjectId* newId) {
    try {
        // Logged before the arguments are checked, so a null name is replaced before it reaches
        // %s.
        dbLog("  CreateChildObject %s, name='%s', parent=%s, 0x%X\n", importObjectTypeName(type), name ? name : "",
              importObjectTypeName(parentType), static_cast<unsigned>(parentId));
        if (newId == nullptr) return KEL_IMPORT_FAIL(kelvornErrBadArgument);
        OpenDatabaseRecord* record = nullptr;
        if (int32_t code = resolveImportDatabase(database, &record); code != 0) return KEL_IMPORT_FAIL(code);
        if (!knownCreatableType(type)) return KEL_IMPORT_FAIL(kelvornErrBadArgument);
        if (!parentAllowed(type, parentType)) return KEL_IMPORT_FAIL(kelvornErrDbWrongParentClass);
        // Every parent but the database is a row written earlier.
        if (parentType != DATABASE && (parentId == 0 || parentId > kMaxImportObjectId))
            return KEL_IMPORT_FAIL(kelvornErrBadArgument);

        Creator creator(*database, *record, type, name, parentType, static_cast<uint32_t>(parentId));
        if (int32_t code = creator.run(newId); code != 0) return KEL_IMPORT_FAIL(code);
        dbLog("    +--> id = 0x%X\n", static_cast<unsigned>(*newId));
        return 0;
    } catch (...) {
        return KEL_IMPORT_FAIL(statusFromCurrentException());
    }
}

int32_t Link(DbIndex* database, uint32_t type, ImportObjectId id, uint32_t parentType, ImportObjectId parentId) {
    try {
        dbLog("  Link (%s,0x%X) to (%s,0x%X)\n", importObjectTypeName(type), static_cast<unsigned>(id),
              importObjectTypeName(parentType), static_cast<unsigned>(parentId));
        OpenDatabaseRecord* record = nullptr;
        if (int32_t code = resolveImportDatabase(database, &record); code != 0) return KEL_IMPORT_FAIL(code);

        // The row written and the column that takes the other id.
        const char* table = nullptr;
        const char* column = nullptr;
        uint32_t requiredParent = 0;
        bool parentRow = true;  // the parent's row takes the object's id
        switch (type) {
            case PDU:
                requiredParent = PDU_INST;
                table = "tPDUInsts";
                column = "idPDU";
                break;
            // Here the object's own row takes the parent's id. Linking SIG_INST 5 to SUB_FRAME 2
            // sets idSubFrm = 2 in row 5 of tSigInsts, while linking SIGNAL 9 to SIG_INST 5 sets
            // idSig = 9 in that same row.
            case SIG_INST:
                requiredParent = SUB_FRAME;
                table = "tSigInsts";
                column = "idSubFrm";
                parentRow = false;
                break;
            case SIGNAL:
                requiredParent = SIG_INST;
                table = "tSigInsts";
                column = "idSig";
                break;
            case CODING:
                requiredParent = SIGNAL;
                table = "tSignals";
                column = "idCod";
                break;
            case ECU:
                requiredParent = CONNECTOR;
                table = "tConnectors";
                column = "idECU";
                break;
            default: return KEL_IMPORT_FAIL(kelvornErrBadArgument);
        }
        if (parentType != requiredParent) return KEL_IMPORT_FAIL(kelvornErrDbWrongParentClass);
        // Both sides are rows here, so 0 is refused for either id, and the narrowing below loses
        // nothing.
        if (id == 0 || id > kMaxImportObjectId || parentId == 0 || parentId > kMaxImportObjectId)
            return KEL_IMPORT_FAIL(kelvornErrBadArgument);
        const uint32_t object = static_cast<uint32_t>(id);
        const uint32_t parent = static_cast<uint32_t>(parentId);
        const int rc = parentRow ? importUpdateColumn(*record, table, column, int64_t{object}, parent)
                                 : importUpdateColumn(*record, table, column, int64_t{parent}, object);
        if (rc != SQLITE_OK) return KEL_IMPORT_FAIL(kelvornErrInternal);
        return 0;
    } catch (...) {
        return KEL_IMPORT_FAIL(statusFromCurrentException());
    }
}

}  // namespace kelvorndb
