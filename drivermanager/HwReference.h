/*
 * Packs and unpacks the 32-bit references that name a hardware system, a device or a port. A
 * reference is built in steps: MakeSystemRef sets the flag and session, MakeDeviceRef adds manager
 * and device, MakeInterfaceRef adds the port. Decode takes all four fields apart again.
 */
#pragma once
// System, device and interface references: bit 24 set; bits 21-23 the
// hardware-manager index; bits 16-20 the system-session index; bits 4-15 the
// device number (from 1); bits 0-3 the port number (from 1).
#include <cstdint>

namespace nVORNDM120 {

inline constexpr uint32_t kHwRefFlag = 0x1000000u;
inline constexpr uint32_t kHwRefManagerShift = 21;
inline constexpr uint32_t kHwRefManagerMask = 0x7u;
inline constexpr uint32_t kHwRefSessionShift = 16;
inline constexpr uint32_t kHwRefSessionMask = 0x1Fu;
inline constexpr uint32_t kHwRefDeviceShift = 4;
inline constexpr uint32_t kHwRefDeviceMask = 0xFFFu;
inline constexpr uint32_t kHwRefPortMask = 0xFu;
inline constexpr uint32_t kHwSessionCount = 32;

struct tHwReference {
    uint32_t session = 0;
    uint32_t manager = 0;
    uint32_t device = 0;  // 0: none
    uint32_t port = 0;    // 0: none

    static bool IsHwReference(uint32_t ref) { return (ref & kHwRefFlag) != 0; }
    // The flag is not checked here; IsHwReference does that. For example 0x1230052 gives session
    // 3, manager 1, device 5 and port 2.
    static tHwReference Decode(uint32_t ref) {
        return tHwReference{(ref >> kHwRefSessionShift) & kHwRefSessionMask,
                            (ref >> kHwRefManagerShift) & kHwRefManagerMask,
                            (ref >> kHwRefDeviceShift) & kHwRefDeviceMask, ref & kHwRefPortMask};
    }
};

// Values are masked, not rejected: session 32 would become 0.
inline constexpr uint32_t MakeSystemRef(uint32_t session) {
    return kHwRefFlag | ((session & kHwRefSessionMask) << kHwRefSessionShift);
}
// The fields are ORed in, so systemRef must still have its manager and device bits clear.
inline constexpr uint32_t MakeDeviceRef(uint32_t systemRef, uint32_t manager, uint32_t device) {
    return systemRef | ((manager & kHwRefManagerMask) << kHwRefManagerShift) |
           ((device & kHwRefDeviceMask) << kHwRefDeviceShift);
}
inline constexpr uint32_t MakeInterfaceRef(uint32_t deviceRef, uint32_t port) {
    return deviceRef | (port & kHwRefPortMask);
}

}  // namespace nVORNDM120
