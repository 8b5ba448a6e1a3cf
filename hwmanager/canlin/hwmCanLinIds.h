#pragma once
// Source-file ids and property ids of the CAN/LIN build's chassis-module and
// controller-module devices, the routing binding and the scan-rate holder.
#include <cstdint>

#include "hwmanager/core/hwmIds.h"

namespace kelvrnhm::canlin {

// Source-file ids (component 2).
inline constexpr uint32_t kFileIdUboxDevice = 85;
inline constexpr uint32_t kFileIdRouteTerminal = 70;
inline constexpr uint32_t kFileIdRoutingMember = 69;
inline constexpr uint32_t kFileIdRoutingConnection = 66;
inline constexpr uint32_t kFileIdRboxDevice = 87;
inline constexpr uint32_t kFileIdControllerBus = 97;
inline constexpr uint32_t kFileIdScanRateObserver = 99;
inline constexpr uint32_t kFileIdScanRateHolder = 15;

// Device properties of the module devices.
inline constexpr uint32_t kPropQseriesMinorRevision = 0x3E20017;
inline constexpr uint32_t kPropTimestampCorrection = 0xE2001C;
// Value of 0xE2001C that switches the time-stamp correction off.
inline constexpr uint32_t kTimestampCorrectionOff = 2;

// Chassis product category of a chassis on a host PCI bus.
inline constexpr uint32_t kChassisOnPciBus = 2;

// Device actions of a controller module's scan-rate change.
inline constexpr uint32_t kActionBeginScanRate = 3;
inline constexpr uint32_t kActionCompleteScanRate = 4;
inline constexpr uint32_t kActionCancelScanRate = 5;

}  // namespace kelvrnhm::canlin
