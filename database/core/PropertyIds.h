#pragma once
// Property identifiers: the class check every property call makes, fixed
// value sizes, the classes reference properties point to, and the small
// operations that hand values to a caller's buffer.
#include <cstddef>
#include <cstdint>

#include "database/core/DbTypes.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb {

constexpr uint32_t propertyValueType(uint32_t propertyId) { return propertyId >> 24; }
constexpr uint32_t propertyClassNumber(uint32_t propertyId) { return (propertyId >> 16) & 0xFF; }

// Looks up an error-object reference: true and its stored status when known.
using ErrorObjectFinder = bool (*)(DbObjectRef ref, int32_t* storedStatus);

// Returns when the reference's class equals the property's class byte;
// otherwise throws 0xBFF63131. An error-object reference throws its stored
// status (found through `findErrorObject`) or 0xBFF63131 when unknown.
void checkPropertyClass(DbObjectRef ref, uint32_t propertyId, ErrorObjectFinder findErrorObject);

// Size of a fixed-size value; throws 0xBFF630C0 for a type without one.
uint32_t getFixedPropertySize(uint32_t propertyId);

// Class code (class << 16) of the object(s) a reference property names, or 0xFF0000.
uint32_t getReferencedClass(uint32_t propertyId);

// Destination NULL: *callerSize = n (size query). Otherwise *callerSize < n:
// 0xBFF6308E; else copies n bytes from `source` when given. Nothing when the
// status already holds an error.
void copyVariableValue(uint32_t n, const void* source, uint32_t* callerSize, void* destination,
                       cEnsStatus& status);

// Destination NULL: *callerSize = n. Otherwise *callerSize < n sets
// 0xBFF6308E; a status holding an error is then thrown.
void checkFixedSize(uint32_t n, uint32_t* callerSize, const void* destination, cEnsStatus& status);

// Whether a session holds a lock on the object.
bool isObjectLocked(uint32_t classCode, const DbRowHandle& row);

}  // namespace kelvorndb
