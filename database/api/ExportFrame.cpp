/*
 * Resolves a reference in two steps: the registry must know its row, and the open table must still
 * have that row in use.
 */
#include "database/api/ExportFrame.h"

#include "database/core/DbCoreState.h"

namespace kelvorndb {

DbRowHandle resolveRef(DbObjectRef ref, cEnsStatus& status, uint32_t line) {
    DbRowHandle row = refRegistry().lookup(ref);
    if (!row.isValid() || !openDbTable().inUse(row.index)) {
        setExportStatus(status, line, kelvornErrDbNotOpen);
        return DbRowHandle();
    }
    return row;
}

}  // namespace kelvorndb
