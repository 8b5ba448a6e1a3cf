/*
 * Serves object properties straight from the SQLite tables while it is installed. The install
 * function hooks readProperty in for class numbers 1 to 8 and writeProperty as the writer; both
 * choose by property id alone, first among the single columns in kColumns and then among the list
 * properties. No values are kept here: each call finds the connection through the database index
 * in the row handle, so a read sees what the last write stored. A frame's PDU list has to be
 * written before its start and update bits, which only change placements already there.
 */
#include "PropertyStoreDouble.h"

#include <sqlite3.h>

#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "database/core/DbCoreState.h"
#include "database/merge/PropertyWriter.h"
#include "database/props/ClassPropertyReaders.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

using namespace kelvorndb;

namespace mergetest {

namespace {

// Decides which alternative of PropertyValue a column uses: Text a std::string, Int a uint32_t,
// Real a double and Ref a DbRowHandle. A write that holds another alternative makes std::get
// throw.
enum class Kind { Text, Int, Real, Ref };

// A property kept in one column of the object's row (or of the row `rowSql`
// selects from the object's row id).
struct Column {
    uint32_t id;
    const char* table;
    const char* column;
    Kind kind;
    // Null when the object's row id is itself the key of `table`.
    const char* rowSql = nullptr;
};

// A signal handle is a row of tSigInsts, which holds the start bit, while name and comment are in
// the tSignals row that idSig points to. Instances with the same idSig thus share name and
// comment.
constexpr const char* kSignalRow = "SELECT idSig FROM tSigInsts WHERE ROWID=?";

// An id appears at most once, and the first match ends a write, so a new property needs just one
// line here.
const Column kColumns[] = {
    {qvPropClst_Name, "tClusters", "name", Kind::Text},
    {qvPropClst_Comment, "tClusters", "comment", Kind::Text},
    {qvPropClst_BaudRate, "tClusters", "speedL", Kind::Int},
    {qvPropFrm_Comment, "tTrigs", "comment", Kind::Text},
    {qvPropFrm_ID, "tTrigs", "identifier", Kind::Int},
    {qvPropFrm_PayloadLen, "tTrigs", "bytes", Kind::Int},
    {qvPropPDU_Name, "tPDUs", "name", Kind::Text},
    {qvPropPDU_Comment, "tPDUs", "comment", Kind::Text},
    {qvPropPDU_PayloadLen, "tPDUs", "bytes", Kind::Int},
    {qvPropSig_Name, "tSignals", "name", Kind::Text, kSignalRow},
    {qvPropSig_Comment, "tSignals", "comment", Kind::Text, kSignalRow},
    {qvPropSig_StartBit, "tSigInsts", "bitPos", Kind::Int},
    {qvPropSubfrm_Name, "tSubFrames", "name", Kind::Text},
    {qvPropSubfrm_MuxValue, "tSubFrames", "swCode", Kind::Int},
    {qvPropECU_Comment, "tConnectors", "comment", Kind::Text},
    {qvPropLINSched_Name, "tSchedules", "name", Kind::Text},
    {qvPropLINSched_Comment, "tSchedules", "comment", Kind::Text},
    {qvPropLINSched_Priority, "tSchedules", "prio", Kind::Int},
    {qvPropLINSchedEntry_Name, "tSchedEntrs", "name", Kind::Text},
    {qvPropLINSchedEntry_Delay, "tSchedEntrs", "delay", Kind::Real},
    {qvPropLINSchedEntry_CollisionResSched, "tSchedEntrs", "idColResTab", Kind::Ref},
};

// Row lists selected by the object's row id.
struct RowList {
    uint32_t id;
    const char* sql;
};

// Each query takes the object's row id as its single parameter. A signal counts as static when
// idSubFrm is NULL or 0. The two bit lists return plain numbers, not row ids, and are ordered by
// `pos` so that they line up with the frame's PDU list.
const RowList kRowLists[] = {
    {qvPropPDU_MuxStaticSigRefs,
     "SELECT ROWID FROM tSigInsts WHERE idPDU=? AND (idSubFrm IS NULL OR idSubFrm=0) ORDER BY ROWID"},
    {qvPropPDU_MuxSubframeRefs, "SELECT ROWID FROM tSubFrames WHERE idPDU=? ORDER BY ROWID"},
    {qvPropSubfrm_DynSigRefs, "SELECT ROWID FROM tSigInsts WHERE idSubFrm=? ORDER BY ROWID"},
    {qvPropFrm_PDUStartBits, "SELECT bitPos FROM tPDUInsts WHERE idTrig=? ORDER BY pos"},
    {qvPropFrm_PDUUpdateBits, "SELECT updBit FROM tPDUInsts WHERE idTrig=? ORDER BY pos"},
};

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) { ok_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &s_, nullptr) == 0; }
    // Also correct after a failed prepare: s_ is then null, and finalizing a null statement does
    // nothing.
    ~Statement() { sqlite3_finalize(s_); }
    bool ok() const { return ok_; }
    sqlite3_stmt* get() { return s_; }

private:
    sqlite3_stmt* s_ = nullptr;
    bool ok_ = false;
};

// Gives null when the row's database is not open; writeProperty tests for that before it does
// anything else.
sqlite3* connectionOf(const DbRowHandle& row) {
    OpenDatabaseRecord* record = openDbTable().find(row.index);
    return record ? record->connection : nullptr;
}

// __LINE__ expands here, so each error set through this function carries the same line and only
// `code` tells them apart.
void setCode(cEnsStatus& status, int32_t code) { status.SetError(14, 98, __LINE__, code); }

// Both forms contain exactly one "?", so the row id keeps its parameter number: 1 in a read, 2 in
// a write. For a signal's name the read becomes SELECT name FROM tSignals WHERE ROWID=(SELECT
// idSig FROM tSigInsts WHERE ROWID=?).
std::string rowExpression(const Column& c) {
    return c.rowSql ? std::string("(") + c.rowSql + ")" : std::string("?");
}

// Returns true on errors too: the property was recognised and `status` tells the outcome, so the
// caller must not search on and overwrite the code.
bool readColumn(const Column& c, const DbRowHandle& row, PropertyValue& value, cEnsStatus& status) {
    Statement st(connectionOf(row),
                 std::string("SELECT ") + c.column + " FROM " + c.table + " WHERE ROWID=" + rowExpression(c));
    if (!st.ok()) return setCode(status, kelvornErrInternal), true;
    sqlite3_bind_int64(st.get(), 1, row.row.value);
    if (sqlite3_step(st.get()) != SQLITE_ROW) return setCode(status, kelvornErrDbRowNotFound), true;
    // Separates a column that was never filled from a missing row. It also has to come before the
    // Text case, since a std::string cannot be built from the null pointer SQLite returns for
    // NULL.
    if (sqlite3_column_type(st.get(), 0) == SQLITE_NULL) return setCode(status, kelvornErrDbValueUndefined), true;
    const auto integer = static_cast<uint32_t>(sqlite3_column_int64(st.get(), 0));
    switch (c.kind) {
        case Kind::Text: value = std::string(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0))); break;
        case Kind::Int: value = integer; break;
        case Kind::Real: value = sqlite3_column_double(st.get(), 0); break;
        // A stored 0 means no reference and becomes a default handle; any other id is taken as a
        // row of the same database.
        case Kind::Ref: value = integer ? DbRowHandle(integer, row.index.value) : DbRowHandle(); break;
    }
    return true;
}

std::vector<uint32_t> selectIds(sqlite3* db, const char* sql, uint32_t key) {
    std::vector<uint32_t> ids;
    Statement st(db, sql);
    sqlite3_bind_int64(st.get(), 1, key);
    while (sqlite3_step(st.get()) == SQLITE_ROW) ids.push_back(static_cast<uint32_t>(sqlite3_column_int64(st.get(), 0)));
    return ids;
}

// A row id has a meaning only within one database, so each handle gets the index of the row that
// was asked about.
std::vector<DbRowHandle> handles(const std::vector<uint32_t>& ids, DbIndex index) {
    std::vector<DbRowHandle> rows;
    for (uint32_t id : ids) rows.emplace_back(DbRowId(id), index);
    return rows;
}

// An id found in neither table nor below ends in kelvornErrPropertyNotServed. That includes a
// frame's PDU list and an ECU's frame lists, which writeProperty accepts but this function does
// not answer.
void readProperty(const DbRowHandle& row, uint32_t id, PropertyValue& value, cEnsStatus& status) {
    for (const Column& c : kColumns)
        if (c.id == id && readColumn(c, row, value, status)) return;
    for (const RowList& list : kRowLists) {
        if (list.id != id) continue;
        std::vector<uint32_t> ids = selectIds(connectionOf(row), list.sql, row.row.value);
        // The type the caller has preset in `value` selects the form of the result: a vector of
        // uint32_t gets the raw numbers, as the bit lists need, and anything else gets row
        // handles.
        if (std::holds_alternative<std::vector<uint32_t>>(value)) value = ids;
        else value = handles(ids, row.index);
        return;
    }
    if (id == qvPropLINSchedEntry_Frames) {
        Statement st(connectionOf(row), "SELECT frames FROM tSchedEntrs WHERE ROWID=?");
        sqlite3_bind_int64(st.get(), 1, row.row.value);
        std::vector<uint32_t> ids;
        // A missing row or a NULL column gives an empty list, not an error, so an entry without
        // frames can be read.
        if (sqlite3_step(st.get()) == SQLITE_ROW && sqlite3_column_text(st.get(), 0)) {
            std::istringstream words(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)));
            for (uint32_t v; words >> v;) ids.push_back(v);
        }
        value = handles(ids, row.index);
        return;
    }
    setCode(status, kelvornErrPropertyNotServed);
}

// Binds the arguments in the order given. Callers wrap numbers in int64_t{...} to select that
// alternative of the variant. An UPDATE that matches no row also ends in SQLITE_DONE and so
// returns true.
bool exec(sqlite3* db, const std::string& sql, std::initializer_list<std::variant<int64_t, double, std::string>> args) {
    Statement st(db, sql);
    if (!st.ok()) return false;
    // SQLite numbers its parameters from 1.
    int n = 1;
    for (const auto& a : args) {
        if (auto* i = std::get_if<int64_t>(&a)) sqlite3_bind_int64(st.get(), n, *i);
        else if (auto* d = std::get_if<double>(&a)) sqlite3_bind_double(st.get(), n, *d);
        else sqlite3_bind_text(st.get(), n, std::get<std::string>(a).c_str(), -1, SQLITE_TRANSIENT);
        ++n;
    }
    return sqlite3_step(st.get()) == SQLITE_DONE;
}

// Drops the database index, so the handles have to belong to the database being written.
std::vector<uint32_t> rowIdsOf(const PropertyValue& value) {
    std::vector<uint32_t> ids;
    for (const DbRowHandle& h : std::get<std::vector<DbRowHandle>>(value)) ids.push_back(h.row.value);
    return ids;
}

// Appends the PDUs that are missing and never removes or moves one. With one PDU present, position
// starts at 1 and the first new PDU gets pos 2; its start and update bits are 0 until
// writeFrameBits sets them.
void writeFramePdus(sqlite3* db, const DbRowHandle& frame, const PropertyValue& value) {
    const std::vector<uint32_t> present = selectIds(db, "SELECT idPDU FROM tPDUInsts WHERE idTrig=?", frame.row.value);
    int64_t position = static_cast<int64_t>(present.size());
    for (uint32_t pdu : rowIdsOf(value)) {
        if (std::find(present.begin(), present.end(), pdu) != present.end()) continue;
        exec(db, "INSERT INTO tPDUInsts(idTrig,idPDU,pos,bitPos,updBit) VALUES(?,?,?,0,0)",
             {int64_t{frame.row.value}, int64_t{pdu}, ++position});
    }
}

// Assigns value i to the i-th placement by `pos`. Surplus values are ignored, and placements
// beyond the end of the array keep what they had.
void writeFrameBits(sqlite3* db, const DbRowHandle& frame, const char* column, const PropertyValue& value) {
    const U32ArrayView view = std::get<U32ArrayView>(value);
    const std::vector<uint32_t> placements =
        selectIds(db, "SELECT ROWID FROM tPDUInsts WHERE idTrig=? ORDER BY pos", frame.row.value);
    // view.bytes counts bytes, and each value takes 4 of them: 8 bytes are two values.
    for (size_t i = 0; i < placements.size() && i < view.bytes / 4; ++i)
        exec(db, std::string("UPDATE tPDUInsts SET ") + column + "=? WHERE ROWID=?",
             {int64_t{view.data[i]}, int64_t{placements[i]}});
}

void writeProperty(const DbRowHandle& row, uint32_t id, const PropertyValue& value, cEnsStatus& status) {
    sqlite3* db = connectionOf(row);
    if (!db) return setCode(status, kelvornErrDbNotOpen);
    for (const Column& c : kColumns) {
        if (c.id != id) continue;
        // The new value is parameter 1 and the row id parameter 2, also when the row id sits
        // inside the subquery for a signal.
        const std::string sql =
            std::string("UPDATE ") + c.table + " SET " + c.column + "=? WHERE ROWID=" + rowExpression(c);
        bool done = false;
        const int64_t key = row.row.value;
        switch (c.kind) {
            case Kind::Text: done = exec(db, sql, {std::get<std::string>(value), key}); break;
            case Kind::Int: done = exec(db, sql, {int64_t{std::get<uint32_t>(value)}, key}); break;
            case Kind::Real: done = exec(db, sql, {std::get<double>(value), key}); break;
            case Kind::Ref: done = exec(db, sql, {int64_t{std::get<DbRowHandle>(value).row.value}, key}); break;
        }
        if (!done) setCode(status, kelvornErrInternal);
        return;
    }
    switch (id) {
        case qvPropFrm_PDURefs: return writeFramePdus(db, row, value);
        case qvPropFrm_PDUStartBits: return writeFrameBits(db, row, "bitPos", value);
        case qvPropFrm_PDUUpdateBits: return writeFrameBits(db, row, "updBit", value);
        case qvPropECU_TxFrmRefs:
        case qvPropECU_RxFrmRefs: {
            const std::string table = id == qvPropECU_TxFrmRefs ? "tTxTrigs" : "tRxTrigs";
            // Unlike a frame's PDU list, an ECU list is replaced as a whole, so the caller has to
            // pass the entries it wants to keep along with the new ones.
            exec(db, "DELETE FROM " + table + " WHERE idCon=?", {int64_t{row.row.value}});
            for (uint32_t frame : rowIdsOf(value))
                exec(db, "INSERT INTO " + table + "(idCon,idTrig) VALUES(?,?)", {int64_t{row.row.value}, int64_t{frame}});
            return;
        }
        case qvPropLINSchedEntry_Frames: {
            std::string text;
            // Stored as row ids with a space after each, such as "3 7 " for rows 3 and 7;
            // readProperty splits the text at the spaces, and the last one does no harm.
            for (uint32_t frame : rowIdsOf(value)) text += std::to_string(frame) + " ";
            exec(db, "UPDATE tSchedEntrs SET frames=? WHERE ROWID=?", {text, int64_t{row.row.value}});
            return;
        }
        default: setCode(status, kelvornErrPropertyNotServed);
    }
}

}  // namespace

// One function can serve all these class numbers because it goes by the property id and never
// needs the class.
void installPropertyStoreDouble() {
    for (uint32_t classNumber = 1; classNumber <= 8; ++classNumber) setClassPropertyReader(classNumber, &readProperty);
    setPropertyWriter(&writeProperty);
}

// Has to cover the same class numbers as the install function, or readProperty would stay in place
// for some of them after the test.
void removePropertyStoreDouble() {
    for (uint32_t classNumber = 1; classNumber <= 8; ++classNumber) setClassPropertyReader(classNumber, nullptr);
    setPropertyWriter({});
}

}  // namespace mergetest
