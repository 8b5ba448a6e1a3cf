/*
 * Checks how an interface's MAC address is chosen from the port's own address and the settings:
 * each row of one table runs through ChooseInterfaceMac.
 */
#include <gtest/gtest.h>

#include "ipstack/ip/tNetIfSettings.h"

namespace nKELVRNIPSTACK_23_8 {
namespace {

TEST(ChooseInterfaceMac, AddressModes) {
    const tMacBytes port{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    const tMacBytes explicitMac{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    struct Case {
        uint32_t mode;
        uint16_t generated;
        tMacBytes expected;
    };
    // Mode 1 keeps the port's last three bytes: 0x1234 becomes 02:12:34:33:44:55, high byte first,
    // and 0x00FF shows the leading zero byte is kept.
    const Case cases[] = {
        {0, 0x1234, port},
        {1, 0x1234, {0x02, 0x12, 0x34, 0x33, 0x44, 0x55}},
        {1, 0x00FF, {0x02, 0x00, 0xFF, 0x33, 0x44, 0x55}},
        {2, 0x1234, explicitMac},
        {3, 0x1234, port},  // unknown mode keeps the port's
    };
    for (const Case& c : cases) {
        tNetIfSettings settings;
        settings.addressMode = c.mode;
        settings.generatedAddress = c.generated;
        settings.explicitMac = explicitMac;
        EXPECT_EQ(ChooseInterfaceMac(port, settings), c.expected) << c.mode << " " << c.generated;
    }
}

}  // namespace
}  // namespace nKELVRNIPSTACK_23_8
