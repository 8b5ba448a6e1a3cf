// importSignalRows and importFrameRows: the rows of a signal (placement,
// signal, coding) and of a frame (frame, PDU, placement), each created whole
// (held and written with others of their shape).
#include <sqlite3.h>

#include <cmath>
#include <string_view>

#include "database/import/ImportInterface.h"
#include "database/import/ImportSupport.h"
#include "database/open/ExceptionStatus.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

// Text up to its first NUL, as a text property stores it (never NULL).
PendingRowWrites::Value storedText(std::string_view text) {
    // A default string_view has a null data pointer and becomes an empty string, not NULL. When
    // the text has no NUL, find returns npos and substr keeps all of it.
    if (text.data() == nullptr) return std::string();
    return std::string(text.substr(0, text.find('\0')));
}

// Infinities are stored as DBL_MAX or -DBL_MAX. NaN would pass through unchanged, so anyNaN or
// transmitTime has to rule it out first.
PendingRowWrites::Value storedDouble(double value) { return importStoredDouble(value); }

// A NaN written is refused, as a double property refuses it.
bool anyNaN(const ImportSignalRow& s) {
    // The default value belongs to the signal row, so it is checked even when a coding is reused.
    // The other four doubles are written only with a new coding, so with coding 7 a NaN in them is
    // ignored.
    if (s.hasDefaultValue && std::isnan(s.defaultValue)) return true;
    if (s.coding != 0) return false;
    for (double value : {s.factor, s.offset, s.minimum, s.maximum})
        if (std::isnan(value)) return true;
    return false;
}

// Sizes count the whole view, including bytes after a NUL that storedText drops: 65535 bytes pass,
// 65536 do not. The unit is checked even when a reused coding means it is not written.
bool tooLongText(const ImportSignalRow& s) {
    return s.comment.size() > kMaxImportTextSize || s.unit.size() > kMaxImportTextSize;
}

bool validObjectId(ImportObjectId id) { return id != 0 && id <= kMaxImportObjectId; }

// A new row through the held writes (see importInsertRow) as a row id.
int insertWholeRow(OpenDatabaseRecord& record, const char* table,
                     std::initializer_list<PendingRowWrites::Column> columns, uint32_t* row) {
    ImportObjectId id = 0;
    const int rc = importInsertRow(record, table, columns, &id);
    *row = static_cast<uint32_t>(id);
    // An id past the import's limit is reported as SQLITE_FULL, so the callers' chains stop before
    // another row refers to it. If the insert itself failed, its own code is returned.
    return rc != SQLITE_OK ? rc : id > kMaxImportObjectId ? SQLITE_FULL : SQLITE_OK;
}

// The PDU's transmit time, as the timing properties leave it: the cycle
// time (negatives as 0) or a debounce time above 0; NULL when none.
PendingRowWrites::Value transmitTime(const ImportFrameRow& frame) {
    // A cyclic frame ignores the debounce time: a cycle time of -5 gives 0.0 and NaN gives NULL.
    // Otherwise a debounce time of 0, below 0 or NaN gives NULL, as none of them compares greater
    // than 0.
    if (frame.cyclic) {
        if (std::isnan(frame.cycleTime)) return {};
        return storedDouble(frame.cycleTime < 0 ? 0.0 : frame.cycleTime);
    }
    if (frame.debounceTime > 0) return storedDouble(frame.debounceTime);
    return {};
}

// The timing type the timings combine to: 0 cyclic, 1 on event, 4 both.
int64_t timingType(const ImportFrameRow& frame) {
    // alsoOnEvent counts only for a cyclic frame; without a cycle the result is 1 whatever that
    // flag says.
    if (!frame.cyclic) return 1;
    return frame.alsoOnEvent ? 4 : 0;
}

}  // namespace

// Writes the rows in the order their links need: the coding, the signal that stores its id in
// idCod, then the placement that stores the signal's id in idSig. With signal.coding 0 a coding
// row is created; with 7 none is, the signal gets idCod 7 and ids->coding returns 7. The argument
// checks all come before the first insert, so a refused signal adds no rows.
int32_t importSignalRows(DbIndex* database, ImportObjectId pdu, ImportObjectId subFrame,
                         const ImportSignalRow& signal, ImportSignalRowIds* ids) {
    try {
        if (ids == nullptr) return KEL_IMPORT_FAIL(kelvornErrBadArgument);
        *ids = {};
        OpenDatabaseRecord* record = nullptr;
        if (int32_t code = resolveImportDatabase(database, &record); code != 0) return KEL_IMPORT_FAIL(code);
        // A PDU id is required, while 0 for subFrame or coding is accepted and means none given.
        if (!validObjectId(pdu) || (subFrame != 0 && !validObjectId(subFrame)) ||
            (signal.coding != 0 && !validObjectId(signal.coding)))
            return KEL_IMPORT_FAIL(kelvornErrBadArgument);
        if (tooLongText(signal)) return KEL_IMPORT_FAIL(kelvornErrBadArgument);
        if (anyNaN(signal)) return KEL_IMPORT_FAIL(kelvornErrInternal);

        uint32_t coding = static_cast<uint32_t>(signal.coding), row = 0, placement = 0;
        int rc = SQLITE_OK;
        if (coding == 0)
            rc = insertWholeRow(*record, "tCodings",
                                {{"bitLen", int64_t{static_cast<int32_t>(signal.numBits)}},
                                 {"dType", int64_t{signal.dataType}},
                                 {"fac", storedDouble(signal.factor)},
                                 {"ofs", storedDouble(signal.offset)},
                                 {"min", storedDouble(signal.minimum)},
                                 {"max", storedDouble(signal.maximum)},
                                 {"unit", storedText(signal.unit)}},
                                &coding);
        if (rc == SQLITE_OK)
            rc = insertWholeRow(*record, "tSignals",
                                {{"name", importText(signal.name)},
                                 {"comment", storedText(signal.comment)},
                                 {"idCod", int64_t{coding}},
                                 {"defVal", signal.hasDefaultValue ? storedDouble(signal.defaultValue)
                                                                   : PendingRowWrites::Value()}},
                                &row);
        if (rc == SQLITE_OK) {
            // Unset columns are passed as NULL instead of being left out, so each placement has
            // the same column list and can be written together with others of its shape.
            const auto optional = [](bool has, int64_t value) {
                return has ? PendingRowWrites::Value(value) : PendingRowWrites::Value();
            };
            rc = insertWholeRow(*record, "tSigInsts",
                                {{"idPDU", static_cast<int64_t>(pdu)},
                                 {"idSig", int64_t{row}},
                                 {"idSubFrm", optional(subFrame != 0, static_cast<int64_t>(subFrame))},
                                 {"bitPos", optional(signal.hasStartBit, signal.startBit)},
                                 {"byteOrder", optional(signal.hasByteOrder, signal.byteOrder)},
                                 {"flags", optional(signal.hasLayoutFlags, signal.layoutFlags)}},
                                &placement);
        }
        // Busy is not told apart here: a failing SQLite code of any kind becomes
        // kelvornErrInternal, and *ids keeps its cleared values.
        if (int32_t code = importSqlStatus(rc, false); code != 0) return KEL_IMPORT_FAIL(code);
        *ids = {placement, row, coding};
        return 0;
    } catch (...) {
        return KEL_IMPORT_FAIL(statusFromCurrentException());
    }
}

// Lets a caller test text sizes and NaN ahead of time. The ids and the database are not looked at,
// so importSignalRows can still fail after this returns true.
bool importSignalRowWritable(const ImportSignalRow& signal) { return !tooLongText(signal) && !anyNaN(signal); }

int32_t importSignalRow(DbIndex* database, ImportObjectId pdu, ImportObjectId subFrame,
                        const ImportSignalRow& signal, ImportObjectId* sigInst) {
    if (sigInst == nullptr) return KEL_IMPORT_FAIL(kelvornErrBadArgument);
    ImportSignalRowIds ids;
    // ids needs no initial value: importSignalRows clears it before resolving the database, so
    // *sigInst is 0 when an error comes back.
    const int32_t code = importSignalRows(database, pdu, subFrame, signal, &ids);
    *sigInst = ids.sigInst;
    return code;
}

// Creates the frame, then its PDU, then the placement that joins the two by their new ids. Both
// output ids are cleared up front and set only after all three inserts succeed, so a failed call
// does not hand out a frame id without its PDU.
int32_t importFrameRows(DbIndex* database, ImportObjectId cluster, const ImportFrameRow& frame,
                        ImportObjectId* frameId, ImportObjectId* pduId) {
    try {
        if (frameId == nullptr || pduId == nullptr) return KEL_IMPORT_FAIL(kelvornErrBadArgument);
        *frameId = *pduId = 0;
        OpenDatabaseRecord* record = nullptr;
        if (int32_t code = resolveImportDatabase(database, &record); code != 0) return KEL_IMPORT_FAIL(code);
        if (!validObjectId(cluster) || frame.comment.size() > kMaxImportTextSize)
            return KEL_IMPORT_FAIL(kelvornErrBadArgument);

        // The 32-bit properties are stored as signed integers.
        const int64_t numBytes = static_cast<int32_t>(frame.numBytes);
        uint32_t trig = 0, pdu = 0, placement = 0;
        // Fields cast through int32_t can turn negative, so 0xFFFFFFFF is stored as -1. The
        // identifier has no such cast and is widened to 64 bits with its value kept.
        int rc = insertWholeRow(*record, "tTrigs",
                                {{"name", importText(frame.name)},
                                 {"idCluster", static_cast<int64_t>(cluster)},
                                 {"identifier", int64_t{frame.identifier}},
                                 {"extended", int64_t{frame.extended}},
                                 {"bytes", numBytes},
                                 {"comment", storedText(frame.comment)},
                                 {"appProtocol", int64_t{static_cast<int32_t>(frame.appProtocol)}},
                                 {"canIoMode", int64_t{static_cast<int32_t>(frame.canFdMode)}},
                                 {"flags", int64_t{frame.frameLayoutFlags}}},
                                &trig);
        if (rc == SQLITE_OK)
            rc = insertWholeRow(*record, "tPDUs",
                                {{"name", importText(frame.pduName)},
                                 {"idCluster", static_cast<int64_t>(cluster)},
                                 {"bytes", numBytes},
                                 {"flags", int64_t{frame.pduLayoutFlags}},
                                 {"tType", timingType(frame)},
                                 {"txTime", transmitTime(frame)}},
                                &pdu);
        // The frame is new: its PDU is its first.
        if (rc == SQLITE_OK)
            rc = insertWholeRow(*record, "tPDUInsts",
                                {{"idTrig", int64_t{trig}}, {"pos", int64_t{1}}, {"idPDU", int64_t{pdu}}, {"bitPos", int64_t{0}}},
                                &placement);
        if (int32_t code = importSqlStatus(rc, false); code != 0) return KEL_IMPORT_FAIL(code);
        *frameId = trig;
        *pduId = pdu;
        return 0;
    } catch (...) {
        return KEL_IMPORT_FAIL(statusFromCurrentException());
    }
}

}  // namespace kelvorndb
