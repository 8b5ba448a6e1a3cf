#pragma once
// Public system, device and interface property ids and the hardware
// managers' ids they are read and written as.
#include <cstdint>

namespace nVORNAPI120 {

// Hardware-manager ids the property engine asks for itself.
inline constexpr uint32_t kHwSysDeviceCount = 0x00E1000Cu;
inline constexpr uint32_t kHwDevFormFactor = 0x00E20001u;
inline constexpr uint32_t kHwDevPacketTime = 0x00E20013u;
inline constexpr uint32_t kHwDevProductNumber = 0x80E28008u;
inline constexpr uint32_t kHwDevName = 0x83E28003u;
inline constexpr uint32_t kHwPortNumber = 0x00E30001u;
inline constexpr uint32_t kHwPortProtocol = 0x00E30003u;
inline constexpr uint32_t kHwPortLogicalNumber = 0x00E30008u;
inline constexpr uint32_t kHwPortTransceiverId = 0x00E3000Au;

// Hardware form factor of modular-chassis devices (packet time applies).
inline constexpr uint32_t kHwFormFactorModule = 4;

// The hardware id a public id is read as; ids without an entry pass unchanged.
uint32_t MapPropertyIdForRead(uint32_t publicId);
// The hardware id a public id is written as; ids without an entry pass unchanged.
uint32_t MapPropertyIdForWrite(uint32_t publicId);

// Values read through the hardware that the public side numbers differently
// (form factor, interface protocol, two hidden device ids); others unchanged.
uint32_t MapValueAfterRead(uint32_t publicId, uint32_t hardwareValue);

}  // namespace nVORNAPI120
