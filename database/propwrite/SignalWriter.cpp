// The signals' property writer. A signal object is one placement; name,
// comment and default live in its signal row and coding values in the
// signal's coding row, both made private to the placement before a write.
#include "database/core/SqlHelpers.h"
#include "database/core/SqlQueries.h"
#include "database/propread/SqlRow.h"
#include "database/propwrite/Unshare.h"
#include "database/propwrite/WriterSupport.h"
#include "database/propwrite/Writers.h"
#include "kelvornProperties.h"

namespace kelvorndb::propwrite {

namespace {

// The one data type value a multiplexer signal may be given.
constexpr uint32_t kMuxDataType = 1;

// A signal handle names a row of tSigInsts, the placement, and the PDU is read from there.
uint32_t pduOf(const DbRowHandle& signal) {
    SqlRow row(signal.index, "SELECT idPDU FROM tSigInsts WHERE ROWID=?", kFileWriters);
    selectRow(row, signal.row.value, kFileWriters, __LINE__);
    return row.rowId(0);
}

}  // namespace

// The PDU's layout is validated again at its next read.
void clearPduFlagsOfSignal(const DbRowHandle& signal, cEnsStatus& status) {
    // The local status lets only a fatal result through, as an exception that runWriter merges
    // into the caller's status.
    runWriter(status, [&] {
        cEnsStatus local;
        clearPduLayoutFlags(DbRowHandle(DbRowId(pduOf(signal)), signal.index), local);
        throwIfFatal(local);
    });
}

// The placement of the signal's PDU that is its data multiplexer.
int32_t findDataMuxInstance(const DbRowHandle& signal, uint32_t* muxRow) {
    *muxRow = 0;
    // Results are return codes, not exceptions: 0 with *muxRow set, kelvornErrDbRowNotFound when
    // the PDU has no multiplexer, or an error. *muxRow stays 0 unless 0 is returned.
    try {
        SqlRow pdu(signal.index, "SELECT idPDU FROM tSigInsts WHERE ROWID=?", kFileWriters);
        pdu.bind(1, static_cast<int64_t>(signal.row.value));
        // A missing placement is an internal error and not kelvornErrDbRowNotFound, because
        // writeDataMux takes that code to mean the multiplexer role is free.
        if (!pdu.step()) return kelvornErrInternal;
        for (uint32_t placement :
             selectRowIds(signal.index, "SELECT ROWID FROM tSigInsts WHERE idPDU=?", pdu.rowId(0), kFileWriters)) {
            SqlRow row(signal.index, "SELECT bitPos,byteOrder,isMux,idPDU,idSubFrm,idSig FROM tSigInsts WHERE ROWID=?",
                       kFileWriters);
            row.bind(1, static_cast<int64_t>(placement));
            if (!row.step()) return kelvornErrInternal;
            // Columns count from 0, so 2 is isMux, whereas bind counts from 1. A NULL isMux is
            // treated as not set, and the first placement with the flag ends the search.
            if (row.integer(2).value_or(0) != 0) {
                *muxRow = placement;
                return 0;
            }
        }
        return kelvornErrDbRowNotFound;
    } catch (const nZOVURA000::cExceptionBase& e) {
        // Only the busy code survives, so a caller can tell a locked database from a real failure.
        return e.GetStatus().GetCode() == kelvornErrDbBusy ? kelvornErrDbBusy : kelvornErrInternal;
    }
}

namespace {

void clearPduFlags(const DbRowHandle& signal) {
    cEnsStatus status;
    clearPduFlagsOfSignal(signal, status);
    throwIfFatal(status);
}

// The returned row id is the one to write to. An id read before this call may name a row that
// other placements still use.
uint32_t privateSignalRow(const DbRowHandle& signal) {
    uint32_t row = 0;
    throwIfError(unshareSignalRow(signal, &row), __LINE__);
    return row;
}

uint32_t privateCodingRow(const DbRowHandle& signal) {
    uint32_t row = 0;
    throwIfError(unshareCodingRow(signal, &row), __LINE__);
    return row;
}

// Compares placement ids, not signal row ids, since several placements can share one signal row.
// For placement 12, the result {12} passes; {15} or {12, 15} means another placement in the PDU
// has the name.
void checkNameFreeInPdu(const DbRowHandle& signal, const char* name) {
    const uint32_t pdu = pduOf(signal);
    SqlRow same(signal.index,
                "SELECT tSigInsts.ROWID FROM tSigInsts,tSignals WHERE tSignals.name=? AND tSigInsts.idPDU=? AND "
                "tSignals.ROWID=tSigInsts.idSig",
                kFileWriters);
    same.bind(1, name).bind(2, static_cast<int64_t>(pdu));
    if (same.step() && (same.rowId(0) != signal.row.value || same.step())) fail(__LINE__, kelvornErrDbSignalNotUnique);
}

struct CodingDouble {
    uint32_t propertyId;
    const char* column;
};

// Properties that differ only in their tCodings column; writeSignal handles them in one loop.
constexpr CodingDouble kCodingDoubles[] = {
    {qvPropSig_Max, "max"}, {qvPropSig_Min, "min"}, {qvPropSig_ScaleFac, "fac"}, {qvPropSig_ScaleOff, "ofs"},
};

// The column goes into the statement unquoted, so callers pass fixed literals only.
void setPlacementColumn(OpenDatabaseRecord& record, const char* column, uint32_t value, uint32_t placement) {
    exec(record, __LINE__, "UPDATE tSigInsts SET %s=%u WHERE ROWID=%u", column, value, placement);
}

void writeDataMux(OpenDatabaseRecord& record, const DbRowHandle& signal, bool on) {
    // The flags are cleared in every case, even when the placement already is the multiplexer and
    // no row is updated.
    clearPduFlags(signal);
    if (!on) return setPlacementColumn(record, "isMux", 0, signal.row.value);
    uint32_t mux = 0;
    const int32_t code = findDataMuxInstance(signal, &mux);
    // Only one placement per PDU may take the role. If placement 3 has it, setting it again on 3
    // returns without an update, and setting it on 5 fails until it is switched off on 3.
    if (code == 0) {
        if (mux == signal.row.value) return;
        fail(__LINE__, kelvornErrDbOtherDataMux);
    }
    // Not found is the good case here and falls through to the update; every other code is an
    // error.
    if (code != kelvornErrDbRowNotFound) fail(__LINE__, code);
    setPlacementColumn(record, "isMux", 1, signal.row.value);
}

void writeSignal(const DbRowHandle& signal, uint32_t propertyId, const WriteInput& input) {
    OpenDatabaseRecord& record = recordOf(signal.index);
    const uint32_t self = signal.row.value;
    // These properties do not clear the PDU's layout flags, unlike bit length and data type, which
    // sit in the same coding row.
    for (const CodingDouble& entry : kCodingDoubles) {
        if (entry.propertyId == propertyId)
            return execDouble(record, __LINE__, "tCodings", entry.column, privateCodingRow(signal), input.f64());
    }
    switch (propertyId) {
        case qvPropSig_Name:
            checkName(input.text());
            // Both checks run before privateSignalRow is evaluated as an argument of exec, so a
            // refused name does not cause a private signal row to be made.
            checkNameFreeInPdu(signal, input.text());
            return exec(record, __LINE__, "UPDATE tSignals SET %s=%Q WHERE ROWID=%u", "name", input.text(),
                        privateSignalRow(signal));
        case qvPropSig_Comment:
            checkComment(input.text());
            return exec(record, __LINE__, "UPDATE tSignals SET %s=%Q WHERE ROWID=%u", "comment", input.text(),
                        privateSignalRow(signal));
        case qvPropSig_Default:
            return execDouble(record, __LINE__, "tSignals", "defVal", privateSignalRow(signal), input.f64());
        case qvPropSig_ByteOrdr:
            clearPduFlags(signal);
            return setPlacementColumn(record, "byteOrder", input.u32(), self);
        case qvPropSig_StartBit:
            clearPduFlags(signal);
            return setPlacementColumn(record, "bitPos", input.u32(), self);
        case qvPropSig_NumBits:
            // The length is stored in the coding row but affects the PDU's layout, so the flags
            // are cleared before the change, as for the start bit and byte order.
            clearPduFlags(signal);
            return exec(record, __LINE__, "UPDATE tCodings SET %s=%u WHERE ROWID=%u", "bitLen", input.u32(),
                        privateCodingRow(signal));
        case qvPropSig_DataType:
            // Tested before the flags are cleared and the coding row is made private, so a refused
            // type has no side effects.
            if (isMuxSignalInstance(signal.index, self) && input.u32() != kMuxDataType)
                fail(__LINE__, kelvornErrBadArgument);
            clearPduFlags(signal);
            return exec(record, __LINE__, "UPDATE tCodings SET %s=%u WHERE ROWID=%u", "dType", input.u32(),
                        privateCodingRow(signal));
        case qvPropSig_Unit:
            return exec(record, __LINE__, "UPDATE tCodings SET %s=%Q WHERE ROWID=%u", "unit", input.text(),
                        privateCodingRow(signal));
        case qvPropSig_MuxIsDataMux: return writeDataMux(record, signal, input.flag());
        // A known property that cannot be written through a signal gets the read-only code, which
        // sets it apart from an id this class does not serve.
        case qvPropSig_MuxValue: fail(__LINE__, kelvornErrDbPropertyReadOnly);
        default: fail(__LINE__, kelvornErrPropertyNotServed);
    }
}

}  // namespace

// Entry 3 of kWriters in SetProperty.cpp. The nested runWriter in clearPduFlagsOfSignal reports to
// a status of its own, which clearPduFlags throws again to reach this one.
void setSignalProperty(const DbRowHandle& object, uint32_t propertyId, const void* data, uint32_t size,
                       cEnsStatus& status) {
    runWriter(status, [&] { writeSignal(object, propertyId, WriteInput{data, size}); });
}

}  // namespace kelvorndb::propwrite
