#pragma once
// Reading one property of one object row, and the API's read of a property
// by reference into a caller's buffer.
#include <cstdint>

#include "database/api/LastReadCache.h"
#include "database/core/DbTypes.h"
#include "database/props/PropertyValue.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb {

// Reads the property into `value`, whose alternative the caller set from the
// type byte (makeReadValue). A property no class reader serves goes to the
// derived-property accessors (cluster protocol, PDU payload length).
// Nothing when the status already holds an error.
void getPropertyFromSql(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value, cEnsStatus& status);

// The last-read cache entry of a database index (owned by the exports).
using LastReadLookup = LastReadEntry* (*)(DbIndex index);

// The body of dbaGetPropertySize (buffer null: *size receives the size) and
// dbaGetProperty (*size is the buffer's size). References in the value are
// made with the registry; texts are converted to the locale's encoding. A
// size query of a text or reference list keeps the bytes in the database's
// cache entry so the read that follows returns exactly them. Throws
// 0xBFF63131 for an unknown reference.
void getPropertyForApi(DbObjectRef ref, uint32_t propertyId, uint32_t* size, void* buffer, LastReadLookup cache,
                       cEnsStatus& status);
// The same for the row the caller resolved `ref` to.
void getPropertyForApi(DbObjectRef ref, const DbRowHandle& row, uint32_t propertyId, uint32_t* size, void* buffer,
                       LastReadLookup cache, cEnsStatus& status);

}  // namespace kelvorndb
