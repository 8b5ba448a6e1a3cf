#pragma once
// The property writers of each object class. Each checks the value first
// (a refused value writes nothing), then writes the object's SQL row or
// rows; an id the class does not write sets 0xBFF6308D, a read-only one
// 0xBFF63141. Failures go into the status; nothing happens when it already
// holds an error.
#include <cstdint>

#include "database/core/DbTypes.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb::propwrite {

// `data` and `size` are what setProperty hands over for the id's type byte.
using ClassWriter = void (*)(const DbRowHandle& object, uint32_t propertyId, const void* data, uint32_t size,
                             cEnsStatus& status);

void setDatabaseProperty(const DbRowHandle&, uint32_t propertyId, const void* data, uint32_t size, cEnsStatus&);
void setClusterProperty(const DbRowHandle&, uint32_t propertyId, const void* data, uint32_t size, cEnsStatus&);
void setFrameProperty(const DbRowHandle&, uint32_t propertyId, const void* data, uint32_t size, cEnsStatus&);
void setSignalProperty(const DbRowHandle&, uint32_t propertyId, const void* data, uint32_t size, cEnsStatus&);
void setSubframeProperty(const DbRowHandle&, uint32_t propertyId, const void* data, uint32_t size, cEnsStatus&);
void setEcuProperty(const DbRowHandle&, uint32_t propertyId, const void* data, uint32_t size, cEnsStatus&);
void setLinScheduleProperty(const DbRowHandle&, uint32_t propertyId, const void* data, uint32_t size, cEnsStatus&);
void setLinScheduleEntryProperty(const DbRowHandle&, uint32_t propertyId, const void* data, uint32_t size,
                                 cEnsStatus&);
void setPduProperty(const DbRowHandle&, uint32_t propertyId, const void* data, uint32_t size, cEnsStatus&);

// Runs a writer's body: whatever it throws ends up in the status.
void runWriter(cEnsStatus& status, void (*body)(void*), void* context);

template <typename Body>
void runWriter(cEnsStatus& status, Body&& body) {
    runWriter(status, [](void* context) { (*static_cast<Body*>(context))(); }, &body);
}

}  // namespace kelvorndb::propwrite

namespace kelvorndb::propwrite {

// Clears the layout flags of the signal's PDU.
void clearPduFlagsOfSignal(const DbRowHandle& signal, cEnsStatus& status);
// The placement of the signal's PDU that is its data multiplexer: 0 and its
// row; none 0xBFF6313F; a row that cannot be read 0xBFF63001.
int32_t findDataMuxInstance(const DbRowHandle& signal, uint32_t* muxRow);

}  // namespace kelvorndb::propwrite
