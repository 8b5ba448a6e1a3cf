#pragma once
// Checked access to device ports and their data objects.
#include <cstdint>
#include <memory>

#include "hwmanager/core/port/iDevPortEnsIF.h"
#include "kelvrndm.h"

namespace kelvrnpi {

// Acquires the device port of a protocol (1 CAN, 2 FlexRay, 3 LIN) and port
// number; its last release gives it back through the services. Throws the
// status exception on failure.
std::shared_ptr<::iDevPortEnsIF> CreateDataObject(nVORNDM120::iDm2PlugInIF* services, uint32_t protocol,
                                                  uint32_t interfaceNumber);

// Fixed value size of a property id by its type byte; throws 0xBFF6308D for
// variable-size and unknown types.
uint32_t GetPropertyValueSize(uint32_t propertyId);

}  // namespace kelvrnpi
