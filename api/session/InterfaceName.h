#pragma once
// Parser of interface names: a protocol prefix ("CAN", "FLEXRAY", "LIN",
// "ENET", any letter case), a decimal port number, and after "ENET" the
// optional suffix "/MONITOR".
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"

namespace nVORNAPI120 {

struct tInterfaceName {
    uint32_t protocol = 0;  // 1 CAN, 2 FlexRay, 3 LIN, 6 automotive Ethernet
    uint32_t number = 0;    // the port number (low 32 bits of the value read)
    uint32_t monitor = 0;   // 1 for "ENET<n>/MONITOR"
};

// Parses `name`: 0xBFF63015 for a null name, 0xBFF6308A for any name that
// is not valid. The result is meaningful only when the status holds no error.
tInterfaceName ParseInterfaceName(const char* name, ::cEnsStatus& status);

}  // namespace nVORNAPI120
