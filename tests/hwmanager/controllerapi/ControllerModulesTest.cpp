// Three controller modules seen through the public API: the hardware
// manager the API loads builds them with the controller bus's scan rate,
// passes every change fired by the controller-bus double to each of them,
// rolls a refused change back and builds later modules with the new rate.
#include <string>
#include <vector>

#include "hwmanager/canlin/hwmCanLinIds.h"
#include "kelvornStatus.h"
#include "simulation/kerneldriver/SimSystem.h"
#include "tests/hwmanager/hwmsupport/ControllerBusDouble.h"
#include "tests/hwmanager/hwmsupport/RecordedCalls.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace e2etest {
namespace {

using tCalls = std::vector<std::string>;

// Catalogue row of a CAN module.
constexpr uint32_t kModuleHardwareId = 0x1112;

// Opened before the first system object loads the hardware manager.
const hwmtest::tControllerBusDouble& ControllerBus() {
    static const hwmtest::tControllerBusDouble controls = hwmtest::OpenControllerBusDouble(KEL_TW_DOUBLE);
    return controls;
}

class ControllerModules : public SimulatedBusFixture {
protected:
    void SetUp() override {
        SimulatedBusFixture::SetUp();
        ASSERT_TRUE(ControllerBus().Loaded()) << dlerror();
    }
    void TearDown() override {
        if (m_system != 0) qvSystemClose(m_system);
        std::string error;
        for (const std::string& board : m_boards) kelsim::cSimSystem().RemoveBoard(board, error);
        SimulatedBusFixture::TearDown();
    }
    void AddController(const std::string& name) {
        kelsim::tBoardParams params;
        params.name = name;
        params.bus = "controller";
        params.hardwareId = kModuleHardwareId;
        params.slotNumber = 2;
        kelsim::tBoardInfo info;
        std::string error;
        ASSERT_TRUE(kelsim::cSimSystem().CreateBoard(params, info, error)) << error;
        m_boards.push_back(name);
    }
    // A system object: the hardware manager scans for boards.
    uint32_t OpenSystem() {
        uint32_t system = 0;
        EXPECT_EQ(qvSystemOpen(&system), 0);
        return system;
    }
    tCalls Calls(const std::string& board) {
        kelsim::tBoardState state;
        std::string error;
        EXPECT_TRUE(kelsim::cSimSystem().ReadState(board, state, error)) << error;
        return hwmtest::RecordedCalls(state);
    }

    uint32_t m_system = 0;
    std::vector<std::string> m_boards;
};

TEST_F(ControllerModules, EveryModuleFollowsTheScanRateOfTheControllerBus) {
    ControllerBus().reset();
    ControllerBus().setScanPeriod(0.005);
    const std::vector<std::string> boards = {"api-rbox-a", "api-rbox-b", "api-rbox-c"};
    for (const std::string& board : boards) AddController(board);
    m_system = OpenSystem();
    ASSERT_NE(m_system, 0u);
    for (const std::string& board : boards)
        EXPECT_EQ(Calls(board), (tCalls{"action 3 5000", "action 4 5000"})) << board;

    // A change reaches every module: begin, then completion.
    EXPECT_EQ(ControllerBus().fireBegin(2500), 2500u);
    ControllerBus().fireComplete(2500);
    for (const std::string& board : boards)
        EXPECT_EQ(Calls(board), (tCalls{"action 3 5000", "action 4 5000", "action 3 2500", "action 4 2500"}))
            << board;

    // The second module refuses the next begin: the first is closed again,
    // the third never asked, and the controller bus is answered 0.
    kelsim::tFaultParams refuse;
    refuse.errorCode = kelvornErrNotSupported;
    refuse.errorCount = 1;
    refuse.errorAction = kelvrnhm::canlin::kActionBeginScanRate;
    std::string error;
    ASSERT_TRUE(kelsim::cSimSystem().SetFaults(boards[1], refuse, error)) << error;
    EXPECT_EQ(ControllerBus().fireBegin(1000), 0u);
    EXPECT_EQ(Calls(boards[0]).size(), 6u);
    EXPECT_EQ(Calls(boards[0]).back(), "action 5 0");
    EXPECT_EQ(Calls(boards[1]).back(), "action 3 1000 refused");
    EXPECT_EQ(Calls(boards[2]).size(), 4u);

    // A module found after the change is built with the changed rate.
    AddController("api-rbox-d");
    const uint32_t again = OpenSystem();
    EXPECT_EQ(Calls("api-rbox-d"), (tCalls{"action 3 2500", "action 4 2500"}));
    if (again != 0) qvSystemClose(again);
}

}  // namespace
}  // namespace e2etest
