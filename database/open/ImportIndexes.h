#pragma once
// Indexes on the parent columns the import and its layout checks look rows
// up by (placements of a frame, signal instances of a PDU, ...). They exist
// only while an import runs, so the cache file keeps exactly its schema.
#include "database/core/DbTypes.h"

namespace kelvorndb {

class ImportIndexes {
public:
    // Creates the indexes on the cache of `index`; a failure only costs speed.
    explicit ImportIndexes(DbIndex index);
    // Drops them (see drop).
    ~ImportIndexes();
    ImportIndexes(const ImportIndexes&) = delete;
    ImportIndexes& operator=(const ImportIndexes&) = delete;

    // Releases the numbered statements of the index (a pending read would
    // block the drop) and drops the indexes. Returns SQLite's code of the
    // first failure, 0 when all are gone.
    int drop();

private:
    DbIndex m_index;
    bool m_dropped = false;
};

}  // namespace kelvorndb
