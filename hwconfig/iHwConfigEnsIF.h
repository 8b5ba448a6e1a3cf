#pragma once
// The interface of the hardware-configuration store served to the hardware
// managers (interface version 4), and its entry points.
//
// A hardware manager loads libkelvrnhc.so.2 by path, resolves
// "KELVORN_EnsAcquireHwConfigInterface" and "KELVORN_EnsReleaseHwConfigInterface",
// acquires with version 4, descriptor size 0 and no descriptor, checks that
// GetVersion answers 4, and gives the object back through the release once
// its last user is gone. Each acquire makes a separate session.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelEnsIF.h"

namespace kelvrnhc {

using iEnsIF = ::iEnsIF;

inline constexpr uint32_t kHwConfigInterfaceVersion = 4;
// What slot 3 answers: the store's status component.
inline constexpr uint32_t kHwConfigConstant = 10;

// Operations take the caller's status word last, do nothing (and answer
// false) when it already holds an error, and answer true when it holds no
// error afterwards. Port indices count from 1.
class iHwConfigEnsIF : public iEnsIF {
public:
    // Slot 4: re-reads the file and makes sure the port is known, giving it
    // a number of the store's choice (protocol 1 CAN, 2 FlexRay, 3 LIN,
    // 6 ENET; any other 0xBFF6308A).
    virtual bool RegisterPort(uint32_t protocol, uint32_t serialNumber, uint32_t portIndex, cEnsStatus* status) = 0;
    // Slot 5: not supported (internal error).
    virtual bool NotSupported(uint32_t unused, cEnsStatus* status) = 0;
    // Slot 6: the device port holding a logical number of a protocol;
    // 0xBFF6308A when no port holds it or the number is outside 1..200.
    virtual bool LookupPort(uint32_t protocol, uint32_t portNumber, uint32_t* portIndex, uint32_t* serialNumber,
                            cEnsStatus* status) = 0;
    // Slot 7: the logical number of a port (0 when unassigned); 0xBFF6308A
    // for an unknown device or port.
    virtual bool GetPortNumber(uint32_t portIndex, uint32_t serialNumber, uint32_t* portNumber,
                               cEnsStatus* status) = 0;
};

}  // namespace kelvrnhc

// Entry points, shaped as tEnsAcquireInterfaceFn and tEnsReleaseInterfaceFn.
// The acquire stores a kelvrnhc::iHwConfigEnsIF* into *out; a version other
// than 4 or a null `out` is an internal error and leaves *out unwritten.
// The release of an object that is not registered gives 0xBFF63020.
extern "C" {
__attribute__((visibility("default"))) void KELVORN_EnsAcquireHwConfigInterface(uint32_t version,
                                                                                uint32_t descriptorSize,
                                                                                const void* descriptor, void** out,
                                                                                cEnsStatus* status);
__attribute__((visibility("default"))) void KELVORN_EnsReleaseHwConfigInterface(void* object, cEnsStatus* status);
}
