/*
 * Picks the MAC address an interface uses from its port's address and the configured mode.
 */
#include "ipstack/ip/tNetIfSettings.h"

namespace nKELVRNIPSTACK_23_8 {

tMacBytes ChooseInterfaceMac(const tMacBytes& portMac, const tNetIfSettings& settings) {
    switch (settings.addressMode) {
    case kMacModeGenerated: {
        tMacBytes mac = portMac;
        // Generated address 0x1234 on port 00:11:22:33:44:55 gives 02:12:34:33:44:55.
        mac[0] = 0x02;
        mac[1] = uint8_t(settings.generatedAddress >> 8);
        mac[2] = uint8_t(settings.generatedAddress & 0xFF);
        return mac;
    }
    case kMacModeExplicit:
        return settings.explicitMac;
    default:
        return portMac;
    }
}

}  // namespace nKELVRNIPSTACK_23_8
