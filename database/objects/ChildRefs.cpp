// getChildRefs: the objects of one class under a parent, in a fixed order.
#include <sqlite3.h>

#include <new>
#include <optional>
#include <utility>

#include "database/core/DbCoreState.h"
#include "database/core/DbStatus.h"
#include "database/core/SqlHelpers.h"
#include "database/core/SqlStatementCache.h"
#include "database/core/StampedCache.h"
#include "database/layout/LayoutValidator.h"
#include "database/objects/ObjectModel.h"
#include "database/objects/ObjectSupport.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

void fail(cEnsStatus& status, uint32_t line, int32_t code) { setDbStatus(status, kFileChildRefs, line, code); }

// Names the validator call that supplies the flags deciding whether a row is listed; None lists
// the row without asking.
enum class Filter { None, Frame, Pdu, Signal };

// One supported pair of child and parent class, with the numbered statement that lists it.
struct ListEntry {
    uint32_t classCode;
    uint32_t parentClass;
    unsigned statement;
    // False for the lists directly under the database: their statements take no parameter, and the
    // parent's row id is ignored.
    bool bindsParent;
    Filter filter;
};

// Both codes must match, and each pair occurs once. For example, PDUs under a frame run statement
// 110 with the frame's row id and are then filtered by their PDU flags. Signals and subframes
// under a frame are absent because getChildRefs handles those pairs before it searches here; an
// entry added for them would never be reached.
constexpr ListEntry kLists[] = {
    {qvClassCluster, qvClassDatabase, 83, false, Filter::None},
    {qvClassFrame, qvClassDatabase, 84, false, Filter::Frame},
    {qvClassFrame, qvClassCluster, 85, true, Filter::Frame},
    {qvClassFrame, qvClassPDU, 115, true, Filter::Frame},
    {qvClassSignal, qvClassDatabase, 16, false, Filter::Signal},
    {qvClassSignal, qvClassCluster, 60, true, Filter::Signal},
    {qvClassSignal, qvClassPDU, 77, true, Filter::Signal},
    {qvClassECU, qvClassCluster, 87, true, Filter::None},
    {qvClassLINSched, qvClassCluster, 102, true, Filter::None},
    {qvClassLINSchedEntry, qvClassLINSched, 100, true, Filter::None},
    {qvClassPDU, qvClassDatabase, 112, false, Filter::Pdu},
    {qvClassPDU, qvClassCluster, 113, true, Filter::Pdu},
    {qvClassPDU, qvClassFrame, 110, true, Filter::Pdu},
    {kClassEcuTxFrames, qvClassECU, 88, true, Filter::Frame},
    {kClassEcuRxFrames, qvClassECU, 89, true, Filter::Frame},
};

// Whether an object passes the filter: its flags read and carry no import bit.
bool keep(Filter filter, DbIndex index, uint32_t row) {
    const LayoutValidator& validator = layoutValidator();
    uint32_t flags = 0;
    int32_t code = 0;
    switch (filter) {
        case Filter::None: return true;
        case Filter::Frame: code = validator.getFrameLayoutFlags(index, row, &flags); break;
        case Filter::Pdu: code = validator.getPduLayoutFlags(index, row, &flags); break;
        case Filter::Signal: code = validator.getSignalLayoutFlags(index, row, &flags); break;
    }
    // A failed read counts as not passing, so an object whose flags cannot be read is left out and
    // no status is set.
    return code == 0 && (flags & kLayoutFoundAtImport) == 0;
}

// Appends behind whatever the list already holds and keeps the order of the rows, which is the
// order of the statement.
void appendFiltered(const std::vector<uint32_t>& rows, Filter filter, bool showInvalid, DbIndex index,
                    std::vector<DbRowHandle>& list) {
    for (uint32_t row : rows) {
        // Row id 0 stands for no object and is dropped even when invalid objects are shown.
        if (row == 0) continue;
        // With showInvalid set the validator is not called at all.
        if (showInvalid || keep(filter, index, row)) list.emplace_back(DbRowId(row), index);
    }
}

// A signal of a PDU's list with its layout flags and the PDU's, when both
// are set.
struct ListedSignal {
    uint32_t row = 0;
    // Empty means the flags are not settled and the validator has to be asked; a stored 0 is
    // settled and passes.
    std::optional<uint32_t> flags;
};

// SQLite returns 0 for NULL here, so callers that must tell NULL from 0 check the column type
// first. Reading 64 bits and narrowing keeps values with the top bit of 32 set.
uint32_t columnU32(sqlite3_stmt* statement, int column) {
    return static_cast<uint32_t>(sqlite3_column_int64(statement, column));
}

// The signals of a PDU in name order (the rows of statement 77) with their
// flags, read in the same pass; 0 or the SQLite failure's status.
int32_t signalsOfPduWithFlags(OpenDatabaseRecord& record, uint32_t pdu, std::vector<ListedSignal>& signals) {
    // Stays empty when the PDU has no row or its flags are NULL; then none of its signals gets
    // settled flags and each goes to the validator.
    std::optional<uint32_t> pduFlags;
    {
        // The block limits the life of this statement, so it is gone before the signal list is
        // read.
        CachedStatement flags(record.statements, record.connection, "SELECT flags FROM tPDUs WHERE ROWID=?");
        flags.bindInt64(1, pdu);
        const int rc = flags.step();
        if (rc == SQLITE_ROW && sqlite3_column_type(flags.get(), 0) != SQLITE_NULL)
            pduFlags = columnU32(flags.get(), 0);
        else if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return statusFromSqlite(rc, kelvornErrInternal);
    }
    // The join leaves out placements whose idSig matches no signal. The row id returned is that of
    // the placement in tSigInsts, not that of the tSignals row; the name is selected only
    // alongside the ordering.
    CachedStatement list(record.statements, record.connection,
                         "SELECT tSigInsts.ROWID,tSignals.name,tSigInsts.flags FROM tSigInsts,tSignals "
                         "WHERE tSigInsts.idPDU=? AND tSigInsts.idSig=tSignals.ROWID ORDER BY tSignals.name");
    list.bindInt64(1, pdu);
    int rc;
    while ((rc = list.step()) == SQLITE_ROW) {
        sqlite3_stmt* row = list.get();
        ListedSignal& signal = signals.emplace_back();
        // A NULL id becomes 0, which appendValidSignals skips.
        signal.row = sqlite3_column_type(row, 0) != SQLITE_NULL ? columnU32(row, 0) : 0;
        // The two flag sets are joined with OR, so the import bit on either side rejects the
        // signal: with signal flags 0 and the bit set on the PDU, the signal is still dropped. If
        // either side is NULL, nothing is settled.
        if (pduFlags && sqlite3_column_type(row, 2) != SQLITE_NULL) signal.flags = columnU32(row, 2) | *pduFlags;
    }
    // Anything but SQLITE_DONE ended the loop early; signals then holds a partial list, which the
    // caller discards.
    return rc == SQLITE_DONE ? 0 : statusFromSqlite(rc, kelvornErrInternal);
}

// appendFiltered for the signals of one PDU: settled flags decide, the
// others go through the validator.
void appendValidSignals(const std::vector<ListedSignal>& signals, DbIndex index, std::vector<DbRowHandle>& list) {
    for (const ListedSignal& signal : signals) {
        if (signal.row == 0) continue;
        // Only unsettled signals cost a validator call; for the others the flags read with the
        // list are enough.
        const bool valid = signal.flags ? (*signal.flags & kLayoutFoundAtImport) == 0 : keep(Filter::Signal, index, signal.row);
        if (valid) list.emplace_back(DbRowId(signal.row), index);
    }
}

// Signals of a frame: the signals of its PDUs, PDU by PDU in position order,
// when the frame's layout is plain (or invalid objects are shown).
void signalsOfFrame(const DbRowHandle& frame, bool showInvalid, std::vector<DbRowHandle>& list,
                    cEnsStatus& status) {
    const DbIndex index = frame.index;
    // Statement 109 yields the placements of the frame, and statement 108 then reads them one at a
    // time.
    std::vector<uint32_t> placements;
    if (int32_t code = collectRowIds(index, 109, {frame.row.value}, placements); code != 0)
        return fail(status, __LINE__, code);
    // Plain means at most one placement, at bit position 0 and without an update bit. Two
    // placements make the frame not plain before either is read.
    bool plain = placements.size() <= 1;
    std::vector<uint32_t> pdus;
    for (uint32_t placement : placements) {
        if (int32_t code = selectFirstRow(index, 108, {placement}); code != 0) return fail(status, __LINE__, code);
        // The statement is shared, so the columns of this placement have to be read before the
        // next select replaces the row.
        CPrecompStatement& ps = precompStatement();
        int64_t bitPos = 0;
        // A bit position that cannot be read counts against the frame, while below an unreadable
        // update bit does not: only a value read as something other than -1 does.
        if (ps.ColumnInt64(2, bitPos) != 0 || bitPos != 0) plain = false;
        int64_t updBit = -1;
        if (ps.ColumnInt64(3, updBit) == 0 && updBit != -1) plain = false;
        const uint32_t pdu = currentRowId(0);
        if (pdu != 0 && (plain || showInvalid)) pdus.push_back(pdu);
    }
    // With invalid objects hidden, such a frame gives an empty list and no status.
    if (!plain && !showInvalid) return;
    if (showInvalid) {
        // All lists are read before the first is appended, so a failure at the second PDU leaves
        // the caller's list as it was.
        std::vector<std::vector<uint32_t>> signalsOfPdus;
        for (uint32_t pdu : pdus) {
            std::vector<uint32_t>& signals = signalsOfPdus.emplace_back();
            if (int32_t code = collectRowIds(index, 77, {pdu}, signals); code != 0) return fail(status, __LINE__, code);
        }
        // The filter is bypassed here, yet row ids of 0 are still dropped.
        for (const std::vector<uint32_t>& signals : signalsOfPdus) appendFiltered(signals, Filter::Signal, true, index, list);
    } else {
        OpenDatabaseRecord* record = nullptr;
        if (int32_t code = openDbTable().get(index, &record); code != 0) return fail(status, __LINE__, code);
        std::vector<std::vector<ListedSignal>> signalsOfPdus;
        for (uint32_t pdu : pdus) {
            if (int32_t code = signalsOfPduWithFlags(*record, pdu, signalsOfPdus.emplace_back()); code != 0)
                return fail(status, __LINE__, code);
        }
        for (const std::vector<ListedSignal>& signals : signalsOfPdus) appendValidSignals(signals, index, list);
    }
    // Reached only when invalid objects are shown: the list is filled and the warning tells the
    // caller that the layout is not plain.
    if (!plain) fail(status, __LINE__, kelvornWarnDbLayoutNotPlain);
}

// The signal list of a frame, kept per frame while the database content
// stays the same (a session asks for it when it makes the frame and again
// when it prepares it). Only lists read without any status are kept.
void keptSignalsOfFrame(const DbRowHandle& frame, const OpenDatabaseRecord& record, std::vector<DbRowHandle>& list,
                        cEnsStatus& status) {
    // Two stores are needed because the same frame can give different lists under the two
    // settings. They outlive the call and serve all open databases, which is why the database
    // index is part of the lookup.
    static StampedRows<std::vector<DbRowHandle>> kept[2];  // by the show-invalid setting
    const bool showInvalid = record.showInvalid != 0;
    StampedRows<std::vector<DbRowHandle>>& lists = kept[showInvalid ? 1 : 0];
    // The content stamp is part of the lookup, so a list read from older content is not reused.
    if (const std::vector<DbRowHandle>* rows = lists.find(frame.index, contentStamp(record), frame.row.value)) {
        list.insert(list.end(), rows->begin(), rows->end());
        return;
    }
    // If the status already held something, it could not show whether this read added a warning,
    // so such a list is returned but not kept.
    const bool quietBefore = status.IsEmpty();
    // Read into a vector of its own, because the caller's list may already hold other entries that
    // must not be stored with this frame.
    std::vector<DbRowHandle> read;
    signalsOfFrame(frame, showInvalid, read, status);
    list.insert(list.end(), read.begin(), read.end());
    if (quietBefore && status.IsEmpty()) lists.store(frame.index, frame.row.value, std::move(read));
}

// Subframes belong to a PDU, so the frame must lead to exactly one. None and two or more end in
// the same error.
void subframesOfFrame(const DbRowHandle& frame, std::vector<DbRowHandle>& list, cEnsStatus& status) {
    std::vector<uint32_t> pdus;
    if (int32_t code = collectRowIds(frame.index, 107, {frame.row.value}, pdus); code != 0)
        return fail(status, __LINE__, code);
    if (pdus.size() != 1) return fail(status, __LINE__, kelvornErrDbFrameHasSeveralPdus);
    std::vector<uint32_t> subframes;
    if (int32_t code = collectRowIds(frame.index, 43, {pdus[0]}, subframes); code != 0)
        return fail(status, __LINE__, code);
    // The show-invalid setting plays no part for subframes; only row ids of 0 are left out.
    appendFiltered(subframes, Filter::None, true, frame.index, list);
}

}  // namespace

// Appends to the list and reports failures through the status alone. The two frame lists that need
// several statements are taken first; other pairs go through the table.
void getChildRefs(uint32_t classCode, uint32_t parentClass, const DbRowHandle& parent,
                  std::vector<DbRowHandle>& list, cEnsStatus& status) {
    // An earlier fatal error makes the call do nothing, so callers can chain calls and check once.
    if (status.IsFatal()) return;
    OpenDatabaseRecord* record = nullptr;
    if (int32_t code = openDbTable().get(parent.index, &record); code != 0) return fail(status, __LINE__, code);
    const bool showInvalid = record->showInvalid != 0;
    try {
        if (classCode == qvClassSignal && parentClass == qvClassFrame)
            return keptSignalsOfFrame(parent, *record, list, status);
        if (classCode == qvClassSubframe && parentClass == qvClassFrame) return subframesOfFrame(parent, list, status);
        for (const ListEntry& entry : kLists) {
            if (entry.classCode != classCode || entry.parentClass != parentClass) continue;
            std::vector<uint32_t> rows;
            const int32_t code = entry.bindsParent ? collectRowIds(parent.index, entry.statement, {parent.row.value}, rows)
                                                   : collectRowIds(parent.index, entry.statement, {}, rows);
            if (code != 0) return fail(status, __LINE__, code);
            appendFiltered(rows, entry.filter, showInvalid, parent.index, list);
            return;
        }
        // An unsupported parent for PDUs also empties the caller's list; for other classes the
        // list stays as it was.
        if (classCode == qvClassPDU) list.clear();
        fail(status, __LINE__, kelvornErrBadArgument);
    } catch (const std::bad_alloc&) {
        // Covers the vectors grown in the calls above as well; entries appended before the failure
        // remain in the list.
        fail(status, __LINE__, kelvornErrOutOfMemory);
    }
}

}  // namespace kelvorndb
