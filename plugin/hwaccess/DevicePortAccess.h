#pragma once
// Checked access to device ports and their data objects.
#include <cstdint>
#include <memory>

#include "foundation/ensStatus/cEnsStatus.h"
#include "hwmanager/core/dob/iDobEnsIF.h"
#include "hwmanager/core/port/iDevPortEnsIF.h"
#include "hwmanager/core/proxy/tMessageAddress.h"
#include "kelvrndm.h"

namespace kelvrnpi {

// Acquires the device port of a protocol (1 CAN, 2 FlexRay, 3 LIN) and port
// number; its last release gives it back through the services. Throws the
// status exception on failure.
std::shared_ptr<::iDevPortEnsIF> CreateDataObject(nVORNDM120::iDm2PlugInIF* services, uint32_t protocol,
                                                  uint32_t interfaceNumber);

// The port's interface-configuration object, given back to the port (into
// `sharedStatus`) by its last release; it keeps the port alive until then.
// Throws when the port hands out none.
std::shared_ptr<iDobEnsIF> BindSessionDataObject(const std::shared_ptr<::iDevPortEnsIF>& devicePort,
                                                 const std::shared_ptr<cEnsStatus>& sharedStatus);

// A transport's data object made through the port; its last release deletes
// it inside a port transaction, recording errors into `sharedStatus`, and
// keeps the port alive until then.
std::shared_ptr<iDobEnsIF> CreateTransportDataObject(const std::shared_ptr<::iDevPortEnsIF>& devicePort,
                                                     const std::shared_ptr<cEnsStatus>& sharedStatus,
                                                     const tMessageAddress& address, uint32_t objectKind,
                                                     uint32_t dataStreamType, uint8_t flag1, uint8_t flag2,
                                                     uint32_t further);

// Fixed value size of a property id by its type byte; throws 0xBFF6308D for
// variable-size and unknown types.
uint32_t GetPropertyValueSize(uint32_t propertyId);

}  // namespace kelvrnpi
