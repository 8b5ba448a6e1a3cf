/*
 * Switches on the holding back of writes for one database and later flushes them. The record is
 * looked up again at the end, and a database no longer open counts as success.
 */
#include "database/open/ImportWriteBatch.h"

#include "database/core/DbCoreState.h"

namespace kelvorndb {

ImportWriteBatch::ImportWriteBatch(DbIndex index) : m_index(index) {
    if (OpenDatabaseRecord* record = openDbTable().find(index)) record->pendingWrites.setEnabled(true);
}

ImportWriteBatch::~ImportWriteBatch() { finish(); }

int ImportWriteBatch::finish() {
    if (m_finished) return 0;
    m_finished = true;
    OpenDatabaseRecord* record = openDbTable().find(m_index);
    if (record == nullptr) return 0;
    record->pendingWrites.setEnabled(false);
    return record->pendingWrites.flush(*record);
}

}  // namespace kelvorndb
