#pragma once
// Makes the import interface hold back column writes (see PendingRowWrites)
// while a reader runs on the cache of `index`.
#include "database/core/DbTypes.h"

namespace kelvorndb {

class ImportWriteBatch {
public:
    explicit ImportWriteBatch(DbIndex index);
    // Ends holding back; what is still held is written (its failure is lost:
    // call finish() to see it).
    ~ImportWriteBatch();
    ImportWriteBatch(const ImportWriteBatch&) = delete;
    ImportWriteBatch& operator=(const ImportWriteBatch&) = delete;

    // Writes what is held and ends holding back; SQLite's code.
    int finish();

private:
    DbIndex m_index;
    bool m_finished = false;
};

}  // namespace kelvorndb
