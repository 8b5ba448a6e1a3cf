/*
 * Maps the four known protocol numbers to fixed names; a null result marks any other number.
 */
#include "hwconfig/Protocol.h"

namespace kelvrnhc {

const char* ProtocolName(uint32_t protocol) {
    switch (protocol) {
    case kProtocolCan: return "CAN";
    case kProtocolFlexRay: return "FlexRay";
    case kProtocolLin: return "LIN";
    case kProtocolEnet: return "ENET";
    default: return nullptr;
    }
}

}  // namespace kelvrnhc
