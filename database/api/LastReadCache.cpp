/*
 * Keeps one last-read entry for each database slot in a static table, reached through
 * lastReadEntry and emptied by resetLastRead; nothing here locks, so callers must serialise their
 * access.
 */
#include "database/api/LastReadCache.h"

#include <array>

namespace kelvorndb {

namespace {
std::array<LastReadEntry, DbIndex::kCount>& entries() {
    static std::array<LastReadEntry, DbIndex::kCount> table;
    return table;
}
}  // namespace

LastReadEntry* lastReadEntry(DbIndex index) { return index.isValid() ? &entries()[index.value] : nullptr; }

void resetLastRead(DbIndex index) {
    LastReadEntry* entry = lastReadEntry(index);
    if (!entry) return;
    entry->valid = 0;
    entry->propertyId = 0;
    entry->ref = 0;
    entry->buffer.clear();
}

}  // namespace kelvorndb
