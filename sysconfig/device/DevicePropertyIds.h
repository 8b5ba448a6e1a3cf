/*
 * Names the numeric property identifiers that the device code hands to the readers in
 * PropertyReads. An identifier carries no type, so the caller must pick the call and size that
 * fit, such as ReadU32 for the bus number and ReadText for the chassis name. Bits 16 to 23 are
 * 0x12 in the device group and 0x13 in the interface group, which keeps the two groups apart.
 */
#pragma once
// Device and interface properties the API serves without a public name.
#include <cstdint>

namespace kelvornsae {

inline constexpr uint32_t kPropDevLinkSpeedActual = 0x0012FFED;
inline constexpr uint32_t kPropDevLinkSpeedMaximum = 0x0012FFEE;
inline constexpr uint32_t kPropDevLinkWidthActual = 0x0012FFEF;
inline constexpr uint32_t kPropDevLinkWidthMaximum = 0x0012FFF0;
inline constexpr uint32_t kPropDevBusType = 0x0012FFF1;
inline constexpr uint32_t kPropDevBusNumber = 0x0012FFF2;
inline constexpr uint32_t kPropDevDeviceNumber = 0x0012FFF3;
inline constexpr uint32_t kPropDevFunctionNumber = 0x0012FFF4;
inline constexpr uint32_t kPropDevChassisName = 0x0012FFF6;
inline constexpr uint32_t kPropDevFirmwareAvailable = 0x0012FFF7;
// Checked before kPropDevFirmwareVersion is read, except on link-reporting models.
inline constexpr uint32_t kPropDevLoadSignature = 0x0012FFF8;
inline constexpr uint32_t kPropDevFirmwareVersion = 0x0012FFF9;
inline constexpr uint32_t kPropDevModelNumber = 0x0012FFFA;
inline constexpr uint32_t kPropDevOperationalState = 0x0012FFFE;
inline constexpr uint32_t kPropDevHardwareRevision = 0x0312FFFC;
inline constexpr uint32_t kPropDevHardwareRevisionAlternate = 0x0312FFFF;
// Both temperature values are divided by 1000 when stored: a raw 45000 becomes 45.0.
inline constexpr uint32_t kPropDevFpgaTemperatureLimit = 0x0E12FFEB;
inline constexpr uint32_t kPropDevFpgaTemperature = 0x0E12FFEC;

inline constexpr uint32_t kPropIntfEnetPhyPowerMode = 0x0013FFEE;
inline constexpr uint32_t kPropIntfEnetSleepCapabilityConfigured = 0x0013FFEF;
inline constexpr uint32_t kPropIntfEnetSleepCapability = 0x0013FFF0;
inline constexpr uint32_t kPropIntfEnetInterruptModeration = 0x0013FFF3;
inline constexpr uint32_t kPropIntfEnetJumboFrames = 0x0013FFF5;
inline constexpr uint32_t kPropIntfEnetLinkSpeed = 0x0013FFF6;
inline constexpr uint32_t kPropIntfEnetLinkSpeedConfigured = 0x0013FFF7;
inline constexpr uint32_t kPropIntfEnetPhyState = 0x0013FFFD;
inline constexpr uint32_t kPropIntfEnetPortMode = 0x0013FFFE;
inline constexpr uint32_t kPropIntfEnetHostAdapterDescription = 0x0313FFF9;
inline constexpr uint32_t kPropIntfEnetHostAdapterName = 0x0313FFFA;
inline constexpr uint32_t kPropIntfEnetIpv4Address = 0x0313FFFB;
inline constexpr uint32_t kPropIntfEnetMacAddress = 0x0313FFFC;

}  // namespace kelvornsae
