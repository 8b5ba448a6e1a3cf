#pragma once
// Per open database: the last variable-size property value read, so that a
// size query followed by a read need not compute the value twice.
#include <cstdint>
#include <vector>

#include "database/core/DbTypes.h"

namespace kelvorndb {

struct LastReadEntry {
    uint8_t valid = 0;
    std::vector<uint8_t> buffer;
    uint32_t propertyId = 0;
    DbObjectRef ref = 0;
};

// The entry of `index` (an invalid index has no entry: null).
LastReadEntry* lastReadEntry(DbIndex index);
// Valid flag, property id and reference 0, buffer emptied (capacity kept).
void resetLastRead(DbIndex index);

}  // namespace kelvorndb
