#pragma once
// Which data object a transport asks the device port for: direction, object
// kind and data-stream type, from the transport's role and the session.
#include <cstdint>

namespace kelvrnpi {

// Roles of a transport.
enum tTransportRole : uint32_t {
    kRolePerFrame = 0,
    kRoleCompanion = 1,
    kRoleStream = 2,
    kRoleFlexRayPdus = 3,
    kRoleFlexRayDynamicInput = 4,
    kRoleForcedInput = 5,
    kRoleForcedOutput = 6,
};

struct tDataObjectRequest {
    uint32_t protocol = 0;  // 0 CAN, 1 FlexRay, 2 LIN
    uint32_t role = kRolePerFrame;
    uint32_t sessionMode = 0;
    uint32_t timingValue = 0;
    uint32_t payloadLength = 0;
    uint32_t callerStreamType = 0;  // the stream type the caller passed in
    uint32_t extraA = 0;
    uint32_t extraB = 0;
    uint8_t flagB = 0;
};

struct tDataObjectChoice {
    bool isOutput = false;
    uint32_t kind = 0;
    uint32_t streamType = 0;  // written back to the caller
    uint32_t extra = 0;       // the further value handed to the port
};

// Output modes are 3-5 and 9-12; single-point modes 0, 3, 8, 11. A session
// mode above 12 or a protocol above 2 throws an internal error.
bool IsOutputSessionMode(uint32_t sessionMode);
bool IsSinglePointSessionMode(uint32_t protocol, uint32_t sessionMode);

tDataObjectChoice ChooseDataObject(const tDataObjectRequest& request);

}  // namespace kelvrnpi
