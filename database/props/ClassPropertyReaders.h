#pragma once
// The readers of each object class's properties and the conventions they
// share. The class readers install themselves per class number; the ids
// that every class serves alike (names, child lists) are answered here.
#include <cstdint>

#include "database/core/DbTypes.h"
#include "database/props/PropertyValue.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb {

// Reads one property of the row into the value, whose alternative the
// caller set from the type byte. A reader that does not serve the id sets
// 0xBFF6308D.
using ClassPropertyReader = void (*)(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value,
                                     cEnsStatus& status);

// Installs (or, with null, removes) the reader of class number 0..8.
void setClassPropertyReader(uint32_t classNumber, ClassPropertyReader reader);

// The class reader step of a property read: object names and child lists
// first, then the reader of the id's class byte (none: 0xBFF6308D).
void getClassProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value, cEnsStatus& status);

// Reader conventions for a column read with code `columnCode` (0 or
// 0xBFF6313B for NULL):
// required: NULL records the id as the last undefined required property and
// fails with 0xBFF6313B.
int32_t requiredValue(DbIndex index, uint32_t propertyId, int32_t columnCode);

}  // namespace kelvorndb
