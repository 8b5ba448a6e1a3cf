#pragma once
// What creating and deleting an object share: the open database it lives
// in, its index, the caller's status and the source file whose id the
// statuses they set carry.
#include <sqlite3.h>

#include <cstdint>

#include "database/core/DbStatus.h"
#include "database/core/DbTypes.h"
#include "kelvornStatus.h"

namespace kelvorndb {

struct OpenDatabaseRecord;

class ObjectWriter {
protected:
    ObjectWriter(OpenDatabaseRecord& record, DbIndex index, cEnsStatus& status, uint32_t fileId)
        : record_(record), index_(index), status_(status), fileId_(fileId) {}

    // A write's SQLite result: true for SQLITE_OK; otherwise 0xBFF63153 when
    // the database is busy, else an internal error.
    bool checkWrite(uint32_t line, int rc) {
        if (rc == SQLITE_OK) return true;
        if (rc == SQLITE_BUSY)
            setDbStatus(status_, fileId_, line, kelvornErrDbBusy);
        else
            status_.SetInternalError(kDbComponent, fileId_, line);
        return false;
    }

    OpenDatabaseRecord& record_;
    DbIndex index_;
    cEnsStatus& status_;

private:
    uint32_t fileId_;
};

}  // namespace kelvorndb
