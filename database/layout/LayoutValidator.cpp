/*
 * Computes the layout flags of frames and PDUs from the cache, stores them in the flags columns of
 * tTrigs, tPDUs and tSigInsts, and hands them out on request. The getters take a NULL flags column
 * as not validated yet: they validate, which stores the flags, and read again. Validation gathers
 * the values and leaves the CAN, length and bit rules to LayoutRules; the FlexRay rules are
 * applied here. A broken rule sets a bit, while a nonzero return code means that reading or
 * storing failed. The import hooks run the same validation with the import marker on.
 */
#include "database/layout/LayoutValidator.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "database/core/DbCoreState.h"
#include "database/core/SqlHelpers.h"
#include "database/core/SqlQueries.h"
#include "database/core/SqlStatementCache.h"
#include "database/layout/LayoutRules.h"
#include "database/layout/SignalBitWalk.h"
#include "database/open/OpenDatabase.h"
#include "database/props/PropertyRead.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

// The statement that readRow steps and readInt reads from. Callers copy the columns they need into
// locals before they select the next statement.
CPrecompStatement& ps() { return precompStatement(); }

// Statement n on `row` stepped once: 0 with the row current, 0xBFF6313F, or
// the select/bind failure.
int32_t readRow(DbIndex index, unsigned n, uint32_t row) {
    if (int32_t code = ps().Select(index, n); code != 0) return code;
    // Parameters count from 0 here, while CachedStatement::bindInt64 below starts at 1.
    if (int32_t code = ps().BindInt64(0, row); code != 0) return code;
    return ps().Step() == SQLITE_ROW ? 0 : kelvornErrDbRowNotFound;
}

bool readInt(int column, int64_t* value) { return ps().ColumnInt64(column, *value) == 0; }

// Busy keeps its own code, so a caller can tell a locked database from other storage failures.
int32_t storeStatus(int rc) {
    if (rc == SQLITE_OK) return 0;
    return rc == SQLITE_BUSY ? kelvornErrDbBusy : kelvornErrInternal;
}

// The CAN FD ISO mode of the cluster; 0 when it cannot be read.
uint32_t canFdIsoMode(DbIndex index, uint32_t clusterRow) {
    cEnsStatus status;
    PropertyValue value = makeReadValue(qvPropClst_CanFdIsoMode);
    getPropertyFromSql(DbRowHandle(DbRowId(clusterRow), index), qvPropClst_CanFdIsoMode, value, status);
    // The status is local, so a failed read does not reach the caller: the frame is then checked
    // as if the ISO mode were 0.
    return status.IsFatal() ? 0 : std::get<uint32_t>(value);
}

// Every instance of a PDU with its sub-frame, signal and coding, in ROWID
// order, in one read; a NULL ROWID column marks a row that is missing.
constexpr const char* kSignalRecordsSql =
    "SELECT i.ROWID,i.bitPos,i.byteOrder,i.isMux,i.idSubFrm,f.ROWID,f.swCode,s.ROWID,c.ROWID,c.bitLen "
    "FROM tSigInsts i LEFT JOIN tSubFrames f ON f.ROWID=i.idSubFrm LEFT JOIN tSignals s ON s.ROWID=i.idSig "
    "LEFT JOIN tCodings c ON c.ROWID=s.idCod WHERE i.idPDU=? ORDER BY i.ROWID";

// The signal record of the statement's current row. Missing rows end the
// validation.
int32_t readSignalRecord(sqlite3_stmt* columns, bool protocolKnown, int64_t protocol, SignalRecord& r,
                         uint32_t* pduFlags, bool* complete) {
    // On NULL the target keeps its value, so the defaults of SignalRecord and of the locals below
    // stand for a missing column.
    auto read = [columns](int n, int64_t* value) {
        if (sqlite3_column_type(columns, n) == SQLITE_NULL) return false;
        *value = sqlite3_column_int64(columns, n);
        return true;
    };
    auto present = [columns](int n) { return sqlite3_column_type(columns, n) != SQLITE_NULL; };
    r.row = static_cast<uint32_t>(sqlite3_column_int64(columns, 0));
    int64_t byteOrder = 0, isMux = 0, subframe = 0;
    // Clearing complete makes finishPduLayout skip the bit checks for the whole PDU, since a
    // placement without a position or byte order cannot be compared with the others.
    if (!read(1, &r.startBit) || !read(2, &byteOrder)) {
        r.flags |= kLayoutValueUndefined;
        *complete = false;
    }
    r.motorola = byteOrder == kByteOrderMotorola;
    if (read(3, &isMux) && isMux != 0) r.isMux = true;
    read(4, &subframe);
    // A NULL or 0 idSubFrm means the signal is not multiplexed, and muxValue stays at -1.
    if (subframe != 0) {
        // Multiplexing is refused on FlexRay and LIN. Both the PDU and this record get the flag,
        // but reading goes on so that the other records are still looked at.
        if (protocolKnown && (protocol == kLayoutFlexRay || protocol == kLayoutLin)) {
            *pduFlags |= kLayoutMuxNotAllowed;
            r.flags |= kLayoutMuxNotAllowed;
            *complete = false;
        }
        // The LEFT JOIN keeps a placement whose sub-frame is gone and gives NULL for its ROWID.
        // That is a broken reference, not a broken rule, so validation ends before any flags are
        // stored.
        if (!present(5)) return kelvornErrDbRowNotFound;
        if (!read(6, &r.muxValue)) {
            r.flags |= kLayoutValueUndefined;
            *complete = false;
            r.muxValue = -1;
        }
    }
    // The signal and its coding must both exist, because the bit length comes from the coding.
    if (!present(7) || !present(8)) return kelvornErrDbRowNotFound;
    if (!read(9, &r.bitLength)) {
        r.flags |= kLayoutValueUndefined;
        *complete = false;
    }
    return 0;
}

// Reads a flags column by statement n; 0 and the value, 0xBFF6313B when NULL.
int32_t readFlags(DbIndex index, unsigned n, uint32_t row, uint32_t* flags) {
    if (int32_t code = readRow(index, n, row); code != 0) return code;
    // The code for NULL is passed on unchanged; the getters below depend on it to tell flags not
    // yet computed from a real failure.
    return ps().ColumnU32(0, *flags);
}

// The flags of a signal placement and of its PDU (as statements 80 and 78)
// in one read; NULL stays empty. No placement or PDU row: 0xBFF6313F.
struct SignalFlags {
    // Empty when the column is NULL, which differs from a stored 0, meaning that no broken rule
    // was found.
    std::optional<uint32_t> own;
    std::optional<uint32_t> pdu;
};

int32_t readSignalFlags(DbIndex index, uint32_t sigInstRow, SignalFlags& flags) {
    OpenDatabaseRecord* record = nullptr;
    if (int32_t code = openDbTable().get(index, &record); code != 0) return code;
    CachedStatement statement(record->statements, record->connection,
                              "SELECT tSigInsts.flags,tPDUs.flags FROM tSigInsts,tPDUs "
                              "WHERE tSigInsts.ROWID=? AND tPDUs.ROWID=tSigInsts.idPDU");
    // The join needs both rows, so a placement whose PDU is missing counts as not found too.
    if (statement.bindInt64(1, sigInstRow).step() != SQLITE_ROW) return kelvornErrDbRowNotFound;
    auto column = [&](int n) -> std::optional<uint32_t> {
        if (sqlite3_column_type(statement.get(), n) == SQLITE_NULL) return std::nullopt;
        return static_cast<uint32_t>(sqlite3_column_int64(statement.get(), n));
    };
    flags.own = column(0);
    flags.pdu = column(1);
    return 0;
}

}  // namespace

// Reads the frame and then its cluster, applies the rules of the cluster's protocol and stores the
// result in tTrigs. Missing values set kLayoutValueUndefined and validation goes on, while a
// missing row returns an error and leaves the stored flags as they were.
int32_t LayoutValidator::validateFrameLayout(DbIndex index, uint32_t frameRow, bool importMarker) const {
    OpenDatabaseRecord* record = nullptr;
    if (int32_t code = openDbTable().get(index, &record); code != 0) return code;
    uint32_t flags = 0;

    if (int32_t code = readRow(index, 31, frameRow); code != 0) return code;
    int64_t bytes = 0, identifier = 0, extended = 0, cluster = 0, ioMode = -1;
    if (!readInt(0, &bytes)) {
        flags |= kLayoutValueUndefined;
        bytes = 0;
    }
    const bool hasIdentifier = readInt(1, &identifier);
    readInt(2, &extended);
    readInt(4, &cluster);
    readInt(10, &ioMode);
    // A negative length wraps to a large number and so breaks the CAN length limits: -1 becomes
    // 4294967295.
    const uint32_t length = static_cast<uint32_t>(bytes);

    const uint32_t isoMode = canFdIsoMode(index, static_cast<uint32_t>(cluster));

    if (int32_t code = readRow(index, 53, frameRow); code != 0) return code;
    int64_t protocol = -1, payLenStat = 0, numStatSlots = 0, chans = 0, canFdMode = 0, appProtocol = 0;
    const bool hasProtocol = readInt(0, &protocol);
    const bool hasPayLenStat = readInt(1, &payLenStat);
    const bool hasNumStatSlots = readInt(3, &numStatSlots);
    readInt(4, &chans);
    readInt(5, &canFdMode);
    readInt(6, &appProtocol);

    // A cluster without protocol: no protocol rules apply.
    if (!hasProtocol) flags |= kLayoutValueUndefined;

    if (hasProtocol && protocol == kLayoutCan) {
        CanFrameValues values;
        values.length = length;
        values.hasIdentifier = hasIdentifier;
        values.identifier = identifier;
        values.extended = extended;
        values.ioMode = ioMode;
        values.isoMode = isoMode;
        values.canFdMode = canFdMode;
        values.appProtocol = appProtocol;
        flags |= canFrameFlags(values);
    } else if (hasProtocol && protocol == kLayoutFlexRay) {
        // Without the static payload length and the number of static slots, a slot cannot be
        // classed as static or dynamic, so the FlexRay rules are skipped.
        if (!hasPayLenStat || !hasNumStatSlots) {
            flags |= kLayoutValueUndefined;
        } else {
            int32_t slots[4] = {}, channels[4] = {};
            uint32_t slotCount = 0, channelCount = 0;
            // The counts stay 0 if this row cannot be read, and the loops below then do nothing.
            // Both arrays hold four entries, so a parsed count must not exceed 4.
            if (readRow(index, 52, frameRow) == 0) {
                const char* text = nullptr;
                const int32_t* parsed = parseIntList4(ps().ColumnText(2, text) == 0 ? text : nullptr, &slotCount);
                std::copy(parsed, parsed + slotCount, slots);
                parsed = parseIntList4(ps().ColumnText(3, text) == 0 ? text : nullptr, &channelCount);
                std::copy(parsed, parsed + channelCount, channels);
            }
            for (uint32_t i = 0; i < slotCount; ++i) {
                // Slots up to numStatSlots are static and bound to the static payload length;
                // later ones are dynamic and must not use both channels. With 60 static slots,
                // slot 60 has its length checked, and slot 61 is flagged if a channel value is 3.
                if (slots[i] <= numStatSlots) {
                    if (length > static_cast<uint32_t>(payLenStat)) flags |= kLayoutPayloadLength;
                } else {
                    for (uint32_t c = 0; c < channelCount; ++c)
                        if (channels[c] == 3) flags |= kLayoutFlexRayDynamicBothChannels;
                }
            }
            // A channel value is a mask of two bits, and a bit the cluster lacks breaks the rule:
            // a frame value of 3 on a cluster value of 1 leaves 3 & ~1 & 3 = 2.
            for (uint32_t c = 0; c < channelCount; ++c)
                if ((channels[c] & ~static_cast<int32_t>(chans) & 3) != 0) flags |= kLayoutFlexRayChannel;
        }
    }
    // This also covers a cluster without a protocol. If the query itself fails, the flag is left
    // unset and the validation still succeeds.
    if (!hasProtocol || protocol != kLayoutFlexRay) {
        bool hasLayout = false;
        if (frameHasPduLayout(index, frameRow, &hasLayout) == 0 && hasLayout) flags |= kLayoutNeedsPduLayout;
    }
    flags = markedAtImport(flags, importMarker);
    return storeStatus(sqlExecCached(*record, "UPDATE tTrigs SET flags=? WHERE ROWID=?", flags, frameRow));
}

// Checks the PDU's length, reads its placements, lets finishPduLayout compare them bit by bit, and
// then stores the flags of the PDU and of its placements. Nothing is written until the reading and
// checking are complete, so an error on the way leaves the stored flags untouched.
int32_t LayoutValidator::validatePduLayout(DbIndex index, uint32_t pduRow, bool importMarker) const {
    OpenDatabaseRecord* record = nullptr;
    if (int32_t code = openDbTable().get(index, &record); code != 0) return code;
    uint32_t flags = 0;

    if (int32_t code = readRow(index, 114, pduRow); code != 0) return code;
    int64_t bytes = 0;
    if (!readInt(2, &bytes)) {
        flags |= kLayoutValueUndefined;
        bytes = 0;
    }
    uint32_t protocol = 0, canFdMode = 0, appProtocol = 0;
    // When the cluster values cannot be read, pduLengthFlags sets kLayoutValueUndefined, and that
    // nonzero flag in turn keeps finishPduLayout from checking the bits.
    const bool protocolKnown = getPduClusterParams(index, pduRow, &protocol, &canFdMode, &appProtocol) == 0;
    flags |= pduLengthFlags(bytes, protocolKnown, protocol, canFdMode, appProtocol);

    std::vector<SignalRecord> records;
    {
        // The block ends the life of this read statement before the updates below write to the
        // same table.
        CachedStatement statement(record->statements, record->connection, kSignalRecordsSql);
        statement.bindInt64(1, pduRow);
        bool complete = true;
        int rc = SQLITE_OK;
        while ((rc = statement.step()) == SQLITE_ROW) {
            // The reference holds only until the next emplace_back, which may move the records, so
            // it is not kept beyond this pass.
            SignalRecord& r = records.emplace_back();
            if (int32_t code = readSignalRecord(statement.get(), protocolKnown, protocol, r, &flags, &complete);
                code != 0)
                return code;
        }
        if (rc != SQLITE_DONE) return storeStatus(rc);
        // The overlap check compares placements with each other, so it has to wait until the last
        // row is read. A PDU of 8 bytes gives 64 bits to check against.
        flags = finishPduLayout(bytes, flags, complete, records, importMarker);
    }

    if (int32_t code = storeStatus(sqlExecCached(*record, "UPDATE tPDUs SET flags=? WHERE ROWID=?", flags, pduRow));
        code != 0)
        return code;
    // The records are every instance of the PDU: equal flags go in with one statement.
    const bool allEqual = std::all_of(records.begin(), records.end(),
                                      [&](const SignalRecord& r) { return r.flags == records.front().flags; });
    // all_of is true for an empty list, so the test for records must come before front() is used.
    if (allEqual && !records.empty())
        return storeStatus(sqlExecCached(*record, "UPDATE tSigInsts SET flags=? WHERE idPDU=?",
                                         records.front().flags, pduRow));
    // Mixed flags need one update per placement, addressed by the ROWID kept in the record.
    for (const SignalRecord& r : records) {
        const int rc = sqlExecCached(*record, "UPDATE tSigInsts SET flags=? WHERE ROWID=?", r.flags, r.row);
        if (int32_t code = storeStatus(rc); code != 0) return code;
    }
    return 0;
}

// Validation stores its result instead of returning it, hence the second read. It runs without the
// import marker, so flags computed here lack kLayoutFoundAtImport.
int32_t LayoutValidator::getFrameLayoutFlags(DbIndex index, uint32_t frameRow, uint32_t* flags) const {
    int32_t code = readFlags(index, 81, frameRow, flags);
    if (code != kelvornErrDbValueUndefined) return code;
    if ((code = validateFrameLayout(index, frameRow, false)) != 0) return code;
    return readFlags(index, 81, frameRow, flags);
}

// Works like getFrameLayoutFlags, but validating the PDU also rewrites the flags of its
// placements.
int32_t LayoutValidator::getPduLayoutFlags(DbIndex index, uint32_t pduRow, uint32_t* flags) const {
    int32_t code = readFlags(index, 92, pduRow, flags);
    if (code != kelvornErrDbValueUndefined) return code;
    if ((code = validatePduLayout(index, pduRow, false)) != 0) return code;
    return readFlags(index, 92, pduRow, flags);
}

// Returns the placement's own flags combined with those of its PDU: 0x0010 and 0x0008 give 0x0018.
// Placements are validated as part of their PDU, so missing PDU flags start the validation;
// missing flags of the placement alone are reported as undefined. On an error *flags is not
// written.
int32_t LayoutValidator::getSignalLayoutFlags(DbIndex index, uint32_t sigInstRow, uint32_t* flags) const {
    SignalFlags read;
    int32_t code = readSignalFlags(index, sigInstRow, read);
    if (code == 0 && !read.pdu) {
        // Looks up the PDU that owns the placement, since validation works on a whole PDU.
        if ((code = readRow(index, 47, sigInstRow)) != 0) return code;
        uint32_t pdu = 0;
        ps().ColumnU32(0, pdu);
        if ((code = validatePduLayout(index, pdu, false)) != 0) return code;
        code = readSignalFlags(index, sigInstRow, read);
        if (code == 0 && !read.pdu) code = kelvornErrDbValueUndefined;
    }
    if (code != 0) return code;
    if (!read.own) return kelvornErrDbValueUndefined;
    *flags = *read.own | *read.pdu;
    return 0;
}

// The validator is built on the first call, so it can be used while other static objects are still
// being initialised.
const LayoutValidator& layoutValidator() {
    static const LayoutValidator validator;
    return validator;
}

void installImportLayoutChecks() {
    // A frame or PDU that cannot be validated (a row it needs is missing)
    // keeps NULL flags and is validated again when they are read; the import
    // goes on.
    ImportLayoutChecks checks;
    // The result code is dropped here on purpose and the status parameter stays unused, so a
    // failed check adds nothing to the import's status.
    checks.frame = [](const DbRowHandle& frame, cEnsStatus&) {
        layoutValidator().validateFrameLayout(frame.index, frame.row.value, true);
    };
    checks.pdu = [](const DbRowHandle& pdu, cEnsStatus&) {
        layoutValidator().validatePduLayout(pdu.index, pdu.row.value, true);
    };
    setImportLayoutChecks(std::move(checks));
}

namespace {
// The deliverable links this library whole: imports validate as soon as it loads.
struct InstallAtLoad {
    InstallAtLoad() { installImportLayoutChecks(); }
} g_installAtLoad;
}  // namespace

}  // namespace kelvorndb
