#pragma once
// Writing one property of one object row: the service the property writers
// provide and the merge uses. The writers install themselves; until then a
// write answers 0xBFF6308D.
#include <cstdint>
#include <functional>

#include "database/core/DbTypes.h"
#include "database/props/PropertyValue.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb {

using PropertyWriter =
    std::function<void(const DbRowHandle& row, uint32_t propertyId, const PropertyValue& value, cEnsStatus& status)>;

// Installs (or, with an empty function, removes) the writer.
void setPropertyWriter(PropertyWriter writer);

// Writes the value; it takes effect at once. Nothing when the status
// already holds an error.
void setProperty(const DbRowHandle& row, uint32_t propertyId, const PropertyValue& value, cEnsStatus& status);

}  // namespace kelvorndb
