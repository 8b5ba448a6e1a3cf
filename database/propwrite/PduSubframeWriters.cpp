// The property writers of the database object, subframes and PDUs.
#include "database/core/SqlQueries.h"
#include "database/propread/SqlRow.h"
#include "database/propwrite/WriterSupport.h"
#include "database/propwrite/Writers.h"
#include "kelvornProperties.h"

namespace kelvorndb::propwrite {

namespace {

// Upper bound for the payload length; the lower bound passed with it is 0.
constexpr uint32_t kMaxPayloadLength = 1785;

// Serves one property, and unlike the other writers here it runs no SQL: the flag is stored in the
// open database's record. The store is reached only because fail does not return, which every
// writer in this file relies on.
void writeDatabase(const DbRowHandle& database, uint32_t propertyId, const WriteInput& input) {
    OpenDatabaseRecord& record = recordOf(database.index);
    if (propertyId != qvPropDatabase_ShowInvalidFromOpen) fail(__LINE__, kelvornErrPropertyNotServed);
    record.showInvalid = input.flag() ? 1 : 0;
}

// Turns a fatal status into an exception, so a caller that clears the flags first never reaches
// its UPDATE when the clearing failed.
void clearPduFlags(DbIndex index, uint32_t pdu) {
    cEnsStatus status;
    clearPduLayoutFlags(DbRowHandle(DbRowId(pdu), index), status);
    throwIfFatal(status);
}

void writeSubframe(const DbRowHandle& subframe, uint32_t propertyId, const WriteInput& input) {
    OpenDatabaseRecord& record = recordOf(subframe.index);
    const uint32_t self = subframe.row.value;
    switch (propertyId) {
        // The subframe row knows its PDU, and that PDU's layout flags have to be cleared before
        // swCode changes. A missing row ends the write with neither step done.
        case qvPropSubfrm_MuxValue: {
            SqlRow row(subframe.index, "SELECT idPDU FROM tSubFrames WHERE ROWID=?", kFileWriters);
            row.bind(1, static_cast<int64_t>(self));
            if (!row.step()) fail(__LINE__, cEnsStatus::kInternalErrorCode);
            clearPduFlags(subframe.index, row.rowId(0));
            return exec(record, __LINE__, "UPDATE tSubFrames SET swCode=%u WHERE ROWID=%u", input.u32(), self);
        }
        case qvPropSubfrm_Name: {
            checkName(input.text());
            SqlRow row(subframe.index, "SELECT swCode,idPDU,name FROM tSubFrames WHERE ROWID=?", kFileWriters);
            selectRow(row, self, kFileWriters, __LINE__);
            const uint32_t pdu = row.rowId(1);
            // Uniqueness is judged within one PDU, so a subframe without a PDU cannot be checked
            // and is refused.
            if (pdu == 0) fail(__LINE__, kelvornErrInternal);
            SqlRow same(subframe.index, "SELECT ROWID FROM tSubFrames WHERE name=? AND idPDU=?", kFileWriters);
            same.bind(1, input.text()).bind(2, static_cast<int64_t>(pdu));
            // No row means the name is free. A first row other than this one is a clash, and so is
            // a second row after this one: for subframe 7, the result {7} passes, while {9} and
            // {7, 9} fail. The short circuit keeps the second step from running after an empty
            // result.
            if (same.step() && (same.rowId(0) != self || same.step())) fail(__LINE__, kelvornErrDbSubframeNotUnique);
            return exec(record, __LINE__, "UPDATE tSubFrames SET name=%Q WHERE ROWID=%u", input.text(), self);
        }
        default: fail(__LINE__, kelvornErrPropertyNotServed);
    }
}

void writePdu(const DbRowHandle& pdu, uint32_t propertyId, const WriteInput& input) {
    OpenDatabaseRecord& record = recordOf(pdu.index);
    const uint32_t self = pdu.row.value;
    switch (propertyId) {
        case qvPropPDU_Name: {
            checkName(input.text());
            uint32_t cluster = 0;
            cEnsStatus status;
            // The cluster has to be known before the check, because a PDU name must not collide
            // with PDUs, frames, ECUs or LIN schedules of the same cluster.
            getOwningClusterRow(qvClassPDU, pdu, &cluster, status);
            throwIfFatal(status);
            checkUniqueInCluster(pdu.index, {qvClassPDU, qvClassFrame, qvClassECU, qvClassLINSched}, input.text(),
                                 cluster, qvClassPDU, self);
            return exec(record, __LINE__, "UPDATE tPDUs SET %s=%Q WHERE ROWID=%u", "name", input.text(), self);
        }
        case qvPropPDU_Comment:
            checkComment(input.text());
            // The column name goes in bare through %s, the text through %Q, SQLite's quoting
            // format: it's becomes 'it''s', so a quote in the text cannot end the literal.
            return exec(record, __LINE__, "UPDATE tPDUs SET %s=%Q WHERE ROWID=%u", "comment", input.text(), self);
        case qvPropPDU_PayloadLen:
            // The range check comes first, so a refused length leaves the PDU's layout flags as
            // they were.
            checkRange(input.u32(), 0, kMaxPayloadLength);
            clearPduFlags(pdu.index, self);
            return exec(record, __LINE__, "UPDATE tPDUs SET bytes=%u WHERE ROWID=%u", input.u32(), self);
        default: fail(__LINE__, kelvornErrPropertyNotServed);
    }
}

}  // namespace

void setDatabaseProperty(const DbRowHandle& object, uint32_t propertyId, const void* data, uint32_t size,
                         cEnsStatus& status) {
    runWriter(status, [&] { writeDatabase(object, propertyId, WriteInput{data, size}); });
}

void setSubframeProperty(const DbRowHandle& object, uint32_t propertyId, const void* data, uint32_t size,
                         cEnsStatus& status) {
    runWriter(status, [&] { writeSubframe(object, propertyId, WriteInput{data, size}); });
}

// Entry 8 of kWriters in SetProperty.cpp. Exceptions from writePdu end in status through
// runWriter.
void setPduProperty(const DbRowHandle& object, uint32_t propertyId, const void* data, uint32_t size,
                    cEnsStatus& status) {
    runWriter(status, [&] { writePdu(object, propertyId, WriteInput{data, size}); });
}

}  // namespace kelvorndb::propwrite
