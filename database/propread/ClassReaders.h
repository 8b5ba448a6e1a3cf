#pragma once
// The property readers of the database object classes, installed into the
// read dispatch (getClassProperty) when the library loads. Each reads one
// property of one object row into the value whose alternative the caller
// chose from the id's type byte; an id the class does not serve sets
// 0xBFF6308D. Nothing when the status already holds an error.
#include <cstdint>

#include "database/core/DbTypes.h"
#include "database/props/PropertyValue.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb {

void getDatabaseProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value, cEnsStatus& status);
void getClusterProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value, cEnsStatus& status);
void getFrameProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value, cEnsStatus& status);
void getSignalProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value, cEnsStatus& status);
void getSubframeProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value, cEnsStatus& status);
void getEcuProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value, cEnsStatus& status);
void getLinScheduleProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value, cEnsStatus& status);
void getLinScheduleEntryProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value,
                                 cEnsStatus& status);
void getPduProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value, cEnsStatus& status);

// The default of an undefined frame or signal value shared by both readers
// (timing, FlexRay cycle data, signal scaling and range); an id without a
// default sets 0xBFF6313B.
void getUndefinedDefault(uint32_t propertyId, PropertyValue& value, cEnsStatus& status);

// Installs the readers above into the read dispatch (done at load, together
// with the property writer).
void registerPropertyReaders();

}  // namespace kelvorndb
