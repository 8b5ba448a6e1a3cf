#pragma once
// What the chassis routing service library "libkelcsru.so" is called with:
// its GUID and wide-text argument objects and its six functions. Every
// function takes the platform status record last.
#include <cstdint>

#include "foundation/kelapal/quarks/tStatus.h"

namespace kelvrnhm_14_0 {

// A device GUID: 32-bit, 16-bit, 16-bit and 8 bytes.
struct tDeviceGuid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};
};
static_assert(sizeof(tDeviceGuid) == 16);

// The library's wide-text object: the characters from `begin` to `end`
// (followed by a 0), room up to `capacityEnd`.
struct tServiceString {
  wchar_t* begin = nullptr;
  wchar_t* end = nullptr;
  uint8_t allocationFailed = 0;
  wchar_t* capacityEnd = nullptr;
};

// Mode of the routes this system adds.
inline constexpr int32_t kRouteMode = 2;
// Room of the name buffer handed to getDeviceNameByGUID, in wide characters.
inline constexpr uint32_t kDeviceNameRoom = 256;

namespace csru {
using tCreateRoutingSession = uint32_t (*)(nKELAPAL000::tStatus*);
using tAddRoute = void (*)(uint32_t session, const tServiceString* source, const tServiceString* destination,
                           int32_t mode, int32_t* output, nKELAPAL000::tStatus*);
using tCommit = void (*)(uint32_t session, nKELAPAL000::tStatus*);
using tDestroyRoutingSession = void (*)(uint32_t session, nKELAPAL000::tStatus*);
using tDoesDeviceNeedReset = void (*)(tDeviceGuid guid, int32_t* needsReset, nKELAPAL000::tStatus*);
using tGetDeviceNameByGUID = void (*)(tDeviceGuid guid, tServiceString* name, nKELAPAL000::tStatus*);
}  // namespace csru

}  // namespace kelvrnhm_14_0
