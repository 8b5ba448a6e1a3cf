#include "database/propread/SignalRows.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "database/core/CPrecompStatement.h"
#include "database/core/DbCoreState.h"
#include "database/core/SqlQueries.h"
#include "database/core/StampedCache.h"
#include "database/propread/ReaderSupport.h"
#include "database/propread/SqlRow.h"
#include "database/props/ObjectName.h"
#include "kelvornProperties.h"

namespace kelvorndb::propread {

namespace {

// The placement, its signal and that signal's coding in one read; a NULL
// ROWID column means the row is missing.
constexpr const char* kSignalRowsSql =
    "SELECT tSigInsts.bitPos,tSigInsts.byteOrder,tSigInsts.isMux,tSigInsts.idPDU,tSigInsts.idSubFrm,"
    "tSignals.ROWID,tSignals.comment,tSignals.defVal,"
    "tCodings.ROWID,tCodings.bitLen,tCodings.dType,tCodings.fac,tCodings.ofs,tCodings.min,tCodings.max,tCodings.unit,"
    "tSignals.name "
    "FROM tSigInsts LEFT JOIN tSignals ON tSignals.ROWID=tSigInsts.idSig "
    "LEFT JOIN tCodings ON tCodings.ROWID=tSignals.idCod WHERE tSigInsts.ROWID=?";

// The same columns and the placement's ROWID for the other placements of a
// PDU: readers go through a PDU's signals together.
constexpr const char* kPduSignalRowsSql =
    "SELECT tSigInsts.bitPos,tSigInsts.byteOrder,tSigInsts.isMux,tSigInsts.idPDU,tSigInsts.idSubFrm,"
    "tSignals.ROWID,tSignals.comment,tSignals.defVal,"
    "tCodings.ROWID,tCodings.bitLen,tCodings.dType,tCodings.fac,tCodings.ofs,tCodings.min,tCodings.max,tCodings.unit,"
    "tSignals.name,tSigInsts.ROWID "
    "FROM tSigInsts LEFT JOIN tSignals ON tSignals.ROWID=tSigInsts.idSig "
    "LEFT JOIN tCodings ON tCodings.ROWID=tSignals.idCod WHERE tSigInsts.idPDU=? AND tSigInsts.ROWID<>? LIMIT ?";
constexpr int kPlacementColumn = 17;

// Placements read ahead per PDU at most (a small part of what is kept).
constexpr int64_t kReadAhead = 1024;

}  // namespace

struct SignalRowsReader {
    // The rows of the current result row of kSignalRowsSql or kPduSignalRowsSql.
    static SignalRows fromRow(const SqlRow& row) {
        SignalRows rows;
        rows.m_hasPlacement = true;
        rows.m_placement = Placement{row.u32(0), row.u32(1), row.integer(2).value_or(0) != 0, row.rowId(3), row.rowId(4)};
        rows.m_hasDefinition = !row.isNull(5);
        if (rows.m_hasDefinition) {
            rows.m_definition = SignalDefinition{row.text(6), row.real(7)};
            rows.m_name = row.text(16);
        }
        rows.m_hasCoding = !row.isNull(8);
        if (rows.m_hasCoding)
            rows.m_coding = Coding{row.u32(9), row.u32(10), row.real(11), row.real(12), row.real(13), row.real(14), row.text(15)};
        return rows;
    }

    static SignalRows read(const DbRowHandle& signal) {
        SqlRow row(signal.index, kSignalRowsSql, kFileReaders);
        row.bind(1, static_cast<int64_t>(signal.row.value));
        return row.step() ? fromRow(row) : SignalRows();
    }

    // Keeps the rows of the PDU's other placements that are not kept yet.
    static void readAhead(const DbRowHandle& signal, uint32_t pdu, const ContentStamp& stamp,
                          StampedRows<SignalRows>& kept) {
        SqlRow row(signal.index, kPduSignalRowsSql, kFileReaders);
        row.bind(1, static_cast<int64_t>(pdu)).bind(2, static_cast<int64_t>(signal.row.value)).bind(3, kReadAhead);
        while (row.step()) {
            const uint32_t placement = row.rowId(kPlacementColumn);
            if (kept.find(signal.index, stamp, placement) == nullptr) kept.store(signal.index, placement, fromRow(row));
        }
    }
};

const SignalRows& SignalRows::of(const DbRowHandle& signal) {
    // A walk reads many properties of one signal in a row, and the signals
    // of a PDU one after the other; a session reads a few of each signal
    // at different times.
    static StampedRows<SignalRows> kept;
    static StampedRows<bool> pdusReadAhead;
    // The stamp of each slot's last miss: rows are read ahead only while the
    // content stays the same from miss to miss (a caller that writes between
    // its reads would drop them unread).
    static std::array<std::optional<ContentStamp>, DbIndex::kCount> lastMiss;
    const ContentStamp stamp = contentStampOf(signal.index);
    if (const SignalRows* rows = kept.find(signal.index, stamp, signal.row.value)) return *rows;
    SignalRows rows = SignalRowsReader::read(signal);
    if (!signal.index.isValid()) return kept.store(signal.index, signal.row.value, std::move(rows));
    const bool steady = lastMiss[signal.index.value] == stamp;
    lastMiss[signal.index.value] = stamp;
    const uint32_t pdu = rows.m_hasPlacement ? rows.m_placement.pdu : 0;
    if (steady && pdu != 0 && pdusReadAhead.find(signal.index, stamp, pdu) == nullptr) {
        pdusReadAhead.store(signal.index, pdu, true);
        SignalRowsReader::readAhead(signal, pdu, stamp, kept);
    }
    return kept.store(signal.index, signal.row.value, std::move(rows));
}

const Placement& SignalRows::placement() const {
    if (!m_hasPlacement) fail(__LINE__, kelvornErrDbRowNotFound);
    return m_placement;
}

const SignalDefinition& SignalRows::definition() const {
    if (!m_hasDefinition) fail(__LINE__, kelvornErrDbRowNotFound);
    return m_definition;
}

const Coding& SignalRows::coding() const {
    if (!m_hasCoding) fail(__LINE__, kelvornErrDbRowNotFound);
    return m_coding;
}

std::string SignalRows::name() const {
    if (!m_hasPlacement || !m_hasDefinition) fail(__LINE__, kelvornErrDbRowNotFound);
    if (!m_name) fail(__LINE__, kelvornErrDbValueUndefined);
    return m_name->substr(0, std::min(m_name->find('\0'), kMaxObjectName));
}

Placement Placement::read(const DbRowHandle& signal) { return SignalRows::of(signal).placement(); }

SignalDefinition SignalDefinition::read(const DbRowHandle& signal) { return SignalRows::of(signal).definition(); }

Coding Coding::read(const DbRowHandle& signal) { return SignalRows::of(signal).coding(); }

uint32_t subframeMuxValue(DbIndex index, uint32_t subframe, int32_t undefinedCode) {
    SqlRow row(index, statementText(44), kFileReaders);
    selectRow(row, subframe, kFileReaders, __LINE__);
    const auto value = row.u32(0);
    if (!value) fail(__LINE__, undefinedCode);
    return *value;
}

namespace {

// What decides the frame of a PDU's signals.
struct PduCarrier {
    size_t frames = 0;      // frames that place the PDU
    uint32_t frame = 0;     // the first of them
    size_t placements = 0;  // PDU placements of that frame (when it is the only one)
    bool placementRead = false;
    std::optional<uint32_t> bitPos;
};

// Each placement of the PDU: its frame, its start bit and how many
// placements that frame has.
constexpr const char* kPduCarriersSql =
    "SELECT idTrig,bitPos,(SELECT COUNT(*) FROM tPDUInsts AS other WHERE other.idTrig=tPDUInsts.idTrig) "
    "FROM tPDUInsts WHERE idPDU=?";

const PduCarrier& pduCarrier(DbIndex index, uint32_t pdu) {
    // The signals of one PDU share its frame.
    static LastRead<uint32_t, PduCarrier> last;
    if (const PduCarrier* kept = last.find(contentStampOf(index), pdu)) return *kept;
    PduCarrier carrier;
    SqlRow row(index, kPduCarriersSql, kFileReaders);
    row.bind(1, static_cast<int64_t>(pdu));
    while (row.step()) {
        const uint32_t frame = row.rowId(0);
        if (frame == 0) continue;  // names no frame
        if (carrier.frames++ != 0) continue;
        carrier.frame = frame;
        carrier.placements = static_cast<size_t>(row.integer(2).value_or(0));
        // The frame's only placement is this one.
        carrier.placementRead = carrier.placements == 1;
        if (carrier.placementRead) carrier.bitPos = row.u32(1);
    }
    return last.store(std::move(carrier));
}

}  // namespace

uint32_t frameOfSignal(DbIndex index, uint32_t pdu, FrameLookup mode) {
    const bool strict = mode == FrameLookup::Strict;
    const PduCarrier& carrier = pduCarrier(index, pdu);
    if (carrier.frames != 1) {
        if (strict) fail(__LINE__, kelvornErrDbFrameOrPduNameNotUnique);
        return 0;
    }
    if (carrier.placements != 1) {
        if (strict) fail(__LINE__, kelvornErrDbFrameHasSeveralPdus);
        return 0;
    }
    if (!carrier.placementRead) {
        if (strict) fail(__LINE__, kelvornErrDbFrameHasSeveralPdus);
        return 0;
    }
    const auto bitPos = carrier.bitPos;
    if (!bitPos && strict) {
        recordUndefined(index, qvPropFrm_PDUStartBits);
        fail(__LINE__, kelvornErrDbValueUndefined);
    }
    if (bitPos.value_or(1) != 0) {
        if (strict) fail(__LINE__, kelvornErrDbFrameHasSeveralPdus);
        return 0;
    }
    return carrier.frame;
}

ContentStamp contentStampOf(DbIndex index) {
    const OpenDatabaseRecord* record = openDbTable().find(index);
    if (record == nullptr || record->connection == nullptr) fail(__LINE__, kelvornErrDbNotOpen);
    return contentStamp(*record);
}

uint32_t clusterOfPdu(DbIndex index, uint32_t pdu) {
    // The signals of one PDU share its cluster.
    static LastRead<uint32_t, uint32_t> last;
    if (const uint32_t* kept = last.find(contentStampOf(index), pdu)) return *kept;
    SqlRow row(index, statementText(114), kFileReaders);
    selectRow(row, pdu, kFileReaders, __LINE__);
    return last.store(row.rowId(3));
}

}  // namespace kelvorndb::propread
