#pragma once
// What an Ethernet port interface is built from: one "MACs" entry of the
// stack's configuration.
#include <cstdint>
#include <string>

#include "ipstack/ip/ReceiveFilter.h"

namespace nKELVRNIPSTACK_23_8 {

struct tNetIfSettings {
    uint32_t addressMode = 0;        // 0 the port's MAC, 1 generated, 2 explicit
    uint16_t generatedAddress = 0;   // mode 1: the stack instance id
    tMacBytes explicitMac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // mode 2
    uint32_t mtu = 0;                // 0: as large as the port allows
    std::string busInterfaceName;
    uint32_t txStreamBufferSize = 0;
    uint32_t rxStreamBufferSize = 0;
    uint32_t loopbackMode = 0;       // 0 external only, 1 internal only, 2 both
};

inline constexpr uint32_t kMacModeGenerated = 1;
inline constexpr uint32_t kMacModeExplicit = 2;

// The interface's MAC from the port's own and the settings' address mode:
// generated gives 02, the value's two bytes (high first) and the port's last
// three; explicit the settings' MAC; any other mode the port's.
tMacBytes ChooseInterfaceMac(const tMacBytes& portMac, const tNetIfSettings& settings);

}  // namespace nKELVRNIPSTACK_23_8
