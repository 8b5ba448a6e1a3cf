#pragma once
// Writing one property of one database object: the dispatch by value type
// and by object class. The write takes effect at once.
#include <cstdint>

#include "database/core/DbTypes.h"
#include "database/props/PropertyValue.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb::propwrite {

// The value must hold the alternative of the id's type byte (0x00 u32,
// 0x01 double, 0x02 bool, 0x03 string, 0x05 row handle, 0x06 row handles,
// 0x08 u32 array view, 0x09 u64, 0x0A byte array view, 0x0E enumeration);
// another alternative is an internal error, another type byte 0xBFF6308D,
// and so is an id the object's class does not write. Installed as the
// library's property writer when the library loads (the merge reaches it
// through kelvorndb::setProperty).
void setProperty(const DbRowHandle& object, uint32_t propertyId, const PropertyValue& value, cEnsStatus& status);

// The class dispatch on bits 16-23 of the id.
void setPropertyByClass(const DbRowHandle& object, uint32_t propertyId, const void* data, uint32_t size,
                        cEnsStatus& status);

// The body of dbaSetProperty after its checks: builds the value from the
// caller's bytes (references resolved to rows of the object's database and
// of the class the id names; unknown ones 0xBFF63131, others 0xBFF630C0)
// and writes it.
void setPropertyForApi(const DbRowHandle& object, uint32_t propertyId, uint32_t size, const void* data,
                       cEnsStatus& status);

// Installs setProperty as the library's property writer.
void registerPropertyWriter();

}  // namespace kelvorndb::propwrite
