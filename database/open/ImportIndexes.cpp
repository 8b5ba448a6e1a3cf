/*
 * Creates helper indexes when an ImportIndexes object is built and removes them on drop or
 * destruction. Both steps look the connection up by index and run over the same table of
 * statements, so a new index needs only one new row there.
 */
#include "database/open/ImportIndexes.h"

#include <sqlite3.h>

#include "database/core/DbCoreState.h"

namespace kelvorndb {

namespace {

struct HelperIndex {
    const char* create;
    const char* drop;
};

// Each pair must name the same index. IF NOT EXISTS accepts indexes left behind by an interrupted
// import.
constexpr HelperIndex kIndexes[] = {
    {"CREATE INDEX IF NOT EXISTS IxImpPduInstTrig ON tPDUInsts(idTrig)", "DROP INDEX IF EXISTS IxImpPduInstTrig"},
    {"CREATE INDEX IF NOT EXISTS IxImpPduInstPdu ON tPDUInsts(idPDU)", "DROP INDEX IF EXISTS IxImpPduInstPdu"},
    {"CREATE INDEX IF NOT EXISTS IxImpSigInstPdu ON tSigInsts(idPDU)", "DROP INDEX IF EXISTS IxImpSigInstPdu"},
    {"CREATE INDEX IF NOT EXISTS IxImpSigInstSubFrm ON tSigInsts(idSubFrm)",
     "DROP INDEX IF EXISTS IxImpSigInstSubFrm"},
    {"CREATE INDEX IF NOT EXISTS IxImpSubFramePdu ON tSubFrames(idPDU)", "DROP INDEX IF EXISTS IxImpSubFramePdu"},
    {"CREATE INDEX IF NOT EXISTS IxImpSchedEntrSched ON tSchedEntrs(idSchedule)",
     "DROP INDEX IF EXISTS IxImpSchedEntrSched"},
};

sqlite3* connectionOf(DbIndex index) {
    OpenDatabaseRecord* record = openDbTable().find(index);
    return record != nullptr ? record->connection : nullptr;
}

}  // namespace

ImportIndexes::ImportIndexes(DbIndex index) : m_index(index) {
    sqlite3* connection = connectionOf(index);
    if (connection == nullptr) return;
    for (const HelperIndex& helper : kIndexes) sqlite3_exec(connection, helper.create, nullptr, nullptr, nullptr);
}

ImportIndexes::~ImportIndexes() { drop(); }

int ImportIndexes::drop() {
    if (m_dropped) return SQLITE_OK;
    // Set before the work, so the destructor does nothing after an explicit drop, even one that
    // failed.
    m_dropped = true;
    OpenDatabaseRecord* record = openDbTable().find(m_index);
    if (record == nullptr || record->connection == nullptr) return SQLITE_OK;
    precompStatement().ReleaseDatabase(m_index, true);
    int first = SQLITE_OK;
    for (const HelperIndex& helper : kIndexes) {
        const int rc = sqlite3_exec(record->connection, helper.drop, nullptr, nullptr, nullptr);
        // Goes on after a failure so that the other indexes still go; results 0, 5, 1 return 5.
        if (first == SQLITE_OK) first = rc;
    }
    return first;
}

}  // namespace kelvorndb
