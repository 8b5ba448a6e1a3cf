#include "database/propwrite/Unshare.h"

#include <sqlite3.h>

#include "database/core/DbCoreState.h"
#include "database/core/SqlHelpers.h"
#include "database/propread/SqlRow.h"
#include "database/propwrite/WriterSupport.h"

namespace kelvorndb::propwrite {

namespace {

// How one referring table points into one shared table.
struct SharedLink {
    const char* readReference;  // the referring row's pointer, by its ROWID
    const char* countSharers;   // referring rows that point at the shared row
    const char* copyRow;        // copies the shared row (%u: its ROWID)
    const char* repoint;        // points the referring row at the copy (%u copy, %u referring row)
    const char* sharedExists;   // the shared row, by its ROWID
};

constexpr SharedLink kEcuLink = {
    "SELECT idECU FROM tConnectors WHERE ROWID=?",
    "SELECT ROWID FROM tConnectors WHERE idECU=?",
    "INSERT INTO tECUs SELECT * FROM tECUs WHERE ROWID=%u",
    "UPDATE tConnectors SET idECU=%u WHERE ROWID=%u",
    "SELECT ROWID FROM tECUs WHERE ROWID=?",
};
constexpr SharedLink kSignalLink = {
    "SELECT idSig FROM tSigInsts WHERE ROWID=?",
    "SELECT ROWID FROM tSigInsts WHERE idSig=?",
    "INSERT INTO tSignals SELECT * FROM tSignals WHERE ROWID=%u",
    "UPDATE tSigInsts SET idSig=%u WHERE ROWID=%u",
    "SELECT ROWID FROM tSignals WHERE ROWID=?",
};
constexpr SharedLink kCodingLink = {
    "SELECT idCod FROM tSignals WHERE ROWID=?",
    "SELECT ROWID FROM tSignals WHERE idCod=?",
    "INSERT INTO tCodings SELECT * FROM tCodings WHERE ROWID=%u",
    "UPDATE tSignals SET idCod=%u WHERE ROWID=%u",
    "SELECT ROWID FROM tCodings WHERE ROWID=?",
};

// Busy stays busy; every other failure of this step is 0xBFF63001.
int32_t sqlCode(int32_t code) {
    if (code == 0 || code == kelvornErrDbBusy || code == kelvornErrDbRowNotFound) return code;
    return kelvornErrInternal;
}

// The shared row `referringRow` points at; whether another row points at it too.
int32_t findShared(const SharedLink& link, DbIndex index, uint32_t referringRow, uint32_t* shared, bool* isShared) {
    try {
        SqlRow reference(index, link.readReference, kFileWriters);
        reference.bind(1, static_cast<int64_t>(referringRow));
        if (!reference.step()) return kelvornErrDbRowNotFound;
        *shared = reference.rowId(0);

        // A pointer to a row that is gone would make the write a silent no-op.
        SqlRow target(index, link.sharedExists, kFileWriters);
        target.bind(1, static_cast<int64_t>(*shared));
        if (!target.step()) return kelvornErrDbRowNotFound;

        SqlRow sharers(index, link.countSharers, kFileWriters);
        sharers.bind(1, static_cast<int64_t>(*shared));
        if (!sharers.step()) return kelvornErrDbRowNotFound;
        *isShared = sharers.step();
        return 0;
    } catch (const nZOVURA000::cExceptionBase& e) {
        return sqlCode(e.GetStatus().GetCode());
    }
}

// The row the referring row points at, copied first when shared.
int32_t unshare(const SharedLink& link, DbIndex index, uint32_t referringRow, uint32_t* sharedRow) {
    *sharedRow = 0;
    OpenDatabaseRecord* record = nullptr;
    if (int32_t code = openDbTable().get(index, &record); code != 0) return code;
    uint32_t shared = 0;
    bool isShared = false;
    if (int32_t code = findShared(link, index, referringRow, &shared, &isShared); code != 0) return code;
    if (!isShared) {
        *sharedRow = shared;
        return 0;
    }
    if (int32_t code = sqlCode(statusFromSqlite(sqlExecPrintf(*record, link.copyRow, shared), kelvornErrInternal));
        code != 0)
        return code;
    const sqlite3_int64 copy = sqlite3_last_insert_rowid(record->connection);
    if (copy <= 0 || copy > 0x1FFFFFFF) return kelvornErrInternal;
    const auto copyRow = static_cast<uint32_t>(copy);
    if (int32_t code = sqlCode(statusFromSqlite(sqlExecPrintf(*record, link.repoint, copyRow, referringRow),
                                                kelvornErrInternal));
        code != 0)
        return code;
    *sharedRow = copyRow;
    return 0;
}

}  // namespace

int32_t unshareEcuRow(const DbRowHandle& connector, uint32_t* ecuRow) {
    return unshare(kEcuLink, connector.index, connector.row.value, ecuRow);
}

int32_t unshareSignalRow(const DbRowHandle& signal, uint32_t* signalRow) {
    return unshare(kSignalLink, signal.index, signal.row.value, signalRow);
}

int32_t unshareCodingRow(const DbRowHandle& signal, uint32_t* codingRow) {
    *codingRow = 0;
    uint32_t signalRow = 0;
    if (int32_t code = unshareSignalRow(signal, &signalRow); code != 0) return code;
    return unshare(kCodingLink, signal.index, signalRow, codingRow);
}

}  // namespace kelvorndb::propwrite
