// A CAN session on a port of a simulated chassis module, through the public
// API: its start-trigger terminal is the module's route terminal, and
// setting it connects two named terminals through the routing service
// double. One run opens the double first; the other goes without it.
#include <cstdlib>
#include <filesystem>
#include <set>

#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"
#include "kelvornProperties.h"
#include "simulation/kerneldriver/SimSystem.h"
#include "tests/hwmanager/hwmsupport/RoutingDouble.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace e2etest {
namespace {

constexpr const char kModuleBoard[] = "Mod{00112233-4455-6677-8899-AABBCCDDEEFF}";
constexpr uint8_t kModuleGuid[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                     0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
constexpr int kFirmwareFolderKind = 4;
// Catalogue row of the module: hardware id and model number.
constexpr uint32_t kModuleHardwareId = 0x1112;
constexpr uint32_t kModuleProduct = 9862;

// Opened before the first session loads the hardware manager.
const hwmtest::tRoutingDouble& RoutingService() {
    static const hwmtest::tRoutingDouble service =
        hwmtest::OpenRoutingDouble(hwmtest::RoutingDoubleUnlessWithout(KEL_CSRU_DOUBLE));
    return service;
}

class ChassisSession : public SimulatedBusFixture {
protected:
    void SetUp() override {
        SimulatedBusFixture::SetUp();
        if (RoutingService().Loaded()) {
            RoutingService().reset();
            RoutingService().addDevice(kModuleGuid, "C1", 0);
        }
        static std::string error;
        static const bool added = AddModule(error);
        ASSERT_TRUE(added) << error;
        static const std::string name = ModuleInterface();
        interfaceName = name;
        if (RoutingService().Loaded()) {
            ASSERT_FALSE(interfaceName.empty()) << "the module's port has no interface name";
        }
    }

    // One single-port CAN module in slot 2, with the images its catalogue
    // row names (copies of the PCI board's).
    static bool AddModule(std::string& error) {
        namespace fs = std::filesystem;
        qvpath::cSysqWrapper wrapper;
        const fs::path images = qvpath::cPath(kFirmwareFolderKind, wrapper).GetPath();
        std::error_code ec;
        fs::copy_file(images / "ensCan1PortFpga.enb", images / "ensCanQSeries1PortFpga.enb",
                      fs::copy_options::overwrite_existing, ec);
        if (!ec)
            fs::copy_file(images / "vornPciCanFirmware.enb", images / "vornQSeriesCanFirmware.enb",
                          fs::copy_options::overwrite_existing, ec);
        if (ec) {
            error = ec.message();
            return false;
        }
        kelsim::tBoardParams params;
        params.name = kModuleBoard;
        params.bus = "module";
        params.ports = 1;
        params.hardwareId = kModuleHardwareId;
        params.slotNumber = 2;
        params.fpgaVersion = 0x00070001;
        params.firmwareVersion = 0x00030002;
        kelsim::tBoardInfo info;
        return kelsim::cSimSystem().CreateBoard(params, info, error);
    }

    // The interface name of the module's port (the only board of its model).
    static std::string ModuleInterface() {
        uint32_t system = 0, size = 0;
        if (qvSystemOpen(&system) != 0) return {};
        std::string found;
        qvGetPropertySize(system, qvPropSys_DevRefs, &size);
        std::vector<uint32_t> devices(size / 4);
        if (!devices.empty()) qvGetProperty(system, qvPropSys_DevRefs, size, devices.data());
        for (const uint32_t device : devices) {
            uint32_t product = 0;
            qvGetProperty(device, qvPropDev_ProductNum, sizeof product, &product);
            uint32_t refs[8] = {};
            qvGetProperty(device, qvPropDev_IntfRefsAll, sizeof refs, refs);
            char interfaceText[32] = {};
            if (product == kModuleProduct && refs[0] != 0 &&
                qvGetProperty(refs[0], qvPropIntf_Name, sizeof interfaceText, interfaceText) == 0)
                found = interfaceText;
        }
        qvSystemClose(system);
        return found;
    }

    tApiStatus SetTerminal(tSessionRef session, const std::string& terminal) {
        return qvSetProperty(session, qvPropSession_IntfSrcTermStartTrigger,
                             static_cast<uint32_t>(terminal.size() + 1), terminal.c_str());
    }

    std::string interfaceName;
};

TEST_F(ChassisSession, TheStartTriggerTerminalRoutesThroughTheService) {
    if (!RoutingService().Loaded()) GTEST_SKIP() << "this run goes without the routing service";
    const tSessionRef session = Open(":memory:", "", "", interfaceName, qvMode_FrameInStream);
    ASSERT_NE(session, 0u);
    uint32_t size = 0;
    ASSERT_EQ(qvGetPropertySize(session, qvPropSession_IntfSrcTermStartTrigger, &size), 0);
    EXPECT_EQ(size, 18u);
    char terminal[64] = {};
    ASSERT_EQ(qvGetProperty(session, qvPropSession_IntfSrcTermStartTrigger, sizeof terminal, terminal), 0);
    EXPECT_STREQ(terminal, "/C1/Slot2/Convert");

    RoutingService().reset();
    RoutingService().addDevice(kModuleGuid, "C1", 0);
    ASSERT_EQ(SetTerminal(session, "/C1/Slot1/Convert"), 0);
    EXPECT_EQ(RoutingService().Log(),
              "create 1\nroute 1 /C1/Slot1/Convert /C1/Slot2/ConvertPulse 2\n"
              "route 1 /C1/Slot2/ConvertPulse /C1/Slot2/Convert 2\ncommit 1\n");
    // Connecting again while the routing session is open.
    EXPECT_EQ(SetTerminal(session, "/C1/Slot3/Convert"), kelvornErrHwRoutingSessionOpen);
    EXPECT_EQ(RoutingService().openSessions(), 1u);
    // Closing the session destroys the routing session.
    EXPECT_EQ(Close(session), 0);
    EXPECT_EQ(RoutingService().openSessions(), 0u);
    EXPECT_NE(RoutingService().Log().find("destroy 1\n"), std::string::npos) << RoutingService().Log();
}

TEST_F(ChassisSession, EqualEndsMakeOneRoute) {
    if (!RoutingService().Loaded()) GTEST_SKIP() << "this run goes without the routing service";
    const tSessionRef session = Open(":memory:", "", "", interfaceName, qvMode_FrameInStream);
    ASSERT_NE(session, 0u);
    ASSERT_EQ(SetTerminal(session, "/C1/Slot2/Convert"), 0);
    EXPECT_EQ(RoutingService().Log(), "create 1\nroute 1 /C1/Slot2/Convert /C1/Slot2/ConvertPulse 2\ncommit 1\n");
}

TEST_F(ChassisSession, AFailingRouteOrCommitDestroysTheRoutingSession) {
    if (!RoutingService().Loaded()) GTEST_SKIP() << "this run goes without the routing service";
    for (const char* function : {"addRoute", "commit"}) {
        RoutingService().reset();
        RoutingService().addDevice(kModuleGuid, "C1", 0);
        const tSessionRef session = Open(":memory:", "", "", interfaceName, qvMode_FrameInStream);
        ASSERT_NE(session, 0u);
        RoutingService().fail(function, -9);
        EXPECT_EQ(SetTerminal(session, "/C1/Slot1/Convert"), kelvornErrHwPropertyRefused) << function;
        EXPECT_EQ(RoutingService().openSessions(), 0u) << function;
        EXPECT_NE(RoutingService().Log().find("destroy 1\n"), std::string::npos) << RoutingService().Log();
        EXPECT_EQ(Close(session), 0);
    }
}

// Without the routing service the module's device state cannot be checked
// when the scan matches it, so its port gets no number and no session opens
// on it (the routing member's answer without the service, 0xBFF6318B, is
// tested on its own).
TEST_F(ChassisSession, WithoutTheServiceTheModulePortIsNotNumbered) {
    if (RoutingService().Loaded()) GTEST_SKIP() << "this run has the routing service";
    EXPECT_EQ(interfaceName, "");
}

}  // namespace
}  // namespace e2etest
