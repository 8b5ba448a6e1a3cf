// A board of the q512 generation (PCI ids 0xC4C4/0x7A79) added to the
// simulated system: the public API names its port, the lookup opens it
// through the q512 proxy, and the port carries the kit's frames to Linux on
// a TAP of its own at the generated MAC.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hwmanager/ae/accessor/cDeviceAccessor.h"
#include "hwmanager/ae/proxy/tInterfaceProxy_q512.h"
#include "ipstack/ip/DeviceEnumeration.h"
#include "ipstack/ip/IpStackPropertyIds.h"
#include "ipstack/ip/tNetIfFusion.h"
#include "kelvornStatus.h"
#include "simulation/kerneldriver/ae/AeSystem.h"
#include "support/NetNamespace.h"
#include "tests/ipstack/ip/netif/NetIfTapFixture.h"

namespace nKELVRNIPSTACK_23_8 {
namespace {

using namespace netiftest;

constexpr const char kQ512Board[] = "e2e-q512";
constexpr uint32_t kQ512Serial = 0x0512A0;
constexpr const char kQ512Tap[] = "kni1";

// The board, once per program, after the boards the API already numbered.
void EnsureQ512Board() {
    FindInterfaceByName("ENET1");
    kelsim::cSimSystem system(e2etest::SimulatedBusFixture::Root());
    kelsim::tBoardInfo info;
    std::string error;
    if (system.FindBoard(kQ512Board, info, error)) return;
    kelsim::ae::tAeBoardSetup setup;
    setup.name = kQ512Board;
    setup.ports = 1;
    setup.pciDeviceId = 0xC4C4;
    setup.pciSubsystemId = 0x7A79;
    setup.serialNumber = kQ512Serial;
    setup.pciBus = 3;
    std::string made;
    ASSERT_TRUE(kelsim::ae::CreateAeBoard(system, setup, made, error)) << error;
    RunTool({kKelsim, "connect", kQ512Board, "0", std::string("tap:") + kQ512Tap});
    RunTool({IpTool(), "addr", "replace", "10.83.0.1/24", "dev", kQ512Tap});
}

TEST_F(NetIfTapTest, Q512BoardIsFoundThroughThePublicApiAndCarriesThePort) {
    EnsureQ512Board();
    // Its port, by whatever number the API gave it.
    std::string name;
    for (int n = 1; n <= 8 && name.empty(); ++n) {
        const std::string candidate = "ENET" + std::to_string(n);
        tPortId id{};
        if (CodeOf([&] { id = FindInterfaceByName(candidate); }) != 0 || id.serialNum != kQ512Serial) continue;
        name = candidate;
        EXPECT_EQ(id.portIndex, 0u);
    }
    ASSERT_FALSE(name.empty());
    {
        const auto proxy = OpenDeviceBySerialNumber(kQ512Serial);
        ASSERT_NE(dynamic_cast<kelvrnhm_ae_1_0::tInterfaceProxy_q512*>(proxy.get()), nullptr);
        const uint8_t portMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
        kelvrnhm_ae_1_0::tDriverStatus status;
        proxy->SetProperty(0, kPortHandle, kelvrnhm_ae_1_0::kPropPortMac, portMac, sizeof portMac, status);
        ASSERT_EQ(status.code, 0);
    }

    tNetIfSettings settings = Settings();
    settings.busInterfaceName = name;
    settings.addressMode = kMacModeGenerated;
    settings.generatedAddress = 0x1234;
    tIpStackConfig::Vlan vlan = Vlan("kn23", false);
    vlan.ipv4Mode = tIpStackConfig::Ipv4Mode::static_;
    vlan.ipv4StaticAddresses.push_back({"10.83.0.2", "255.255.255.0"});
    tNetIfFusion& netIf = Running(std::make_unique<tNetIfFusion>(settings, vlan));
    EXPECT_EQ(MacText(netIf.Mac().data()), "02:12:34:33:44:55");
    ASSERT_TRUE(WaitFor([&] { return netIf.GetProperty(kNetIfPropIpv4Addresses).size() == 12; }));

    // Echo replies (type 0) seen on the wire, with their source MAC.
    const LiveCapture capture(kQ512Tap, "icmp", {"eth.src", "icmp.type"}, m_dir + "/q512.txt");
    ASSERT_TRUE(capture.Started()) << capture.Output();
    int pingStatus = -1;
    const std::string ping = RunTool(keltest::PingCommand("10.83.0.2", 2), &pingStatus);
    EXPECT_EQ(pingStatus, 0) << ping;
    EXPECT_TRUE(capture.WaitForText("02:12:34:33:44:55\t0", 20000)) << capture.Output();
}

}  // namespace
}  // namespace nKELVRNIPSTACK_23_8
