// System, device and interface objects over the test hardware manager:
// device 0 is a modular-chassis module with CAN1 and LIN2, device 1 a board
// with CAN3 on a cable, a port whose device is away and a port without
// protocol.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "api/properties/CanCapabilities.h"
#include "kelvorn.h"
#include "tests/api/scenarios/child/ScenarioSupport.h"

namespace {

using namespace apiscenario;

// Drives the public C calls and checks the references, values and errors they return and, in
// several scenarios, the exact calls that arrive at the test hardware manager or session plug-in.
// Scenarios with fixed references hold a tOpenSystem and read properties through helpers that also
// check the status. Those that compare the hardware manager's log clear it after opening; the two
// that expect a single Acquire line rely on no earlier open in the process. The last scenario
// finds its two boards by serial number instead.
constexpr tApiStatus kOk = 0;
constexpr uint32_t kSystem = 0x1000000;
// The expected references encode position: 0x10 is device 0, 0x20 is device 1, and the last digit
// counts ports from 1, so 0x1000022 is the second port of device 1. A second session shows up as
// 0x1010000.
constexpr uint32_t kDev0 = 0x1000010;
constexpr uint32_t kDev1 = 0x1000020;
constexpr uint32_t kCan1 = 0x1000011;
constexpr uint32_t kLin2 = 0x1000012;
constexpr uint32_t kCan3 = 0x1000021;
constexpr uint32_t kAway = 0x1000022;
constexpr uint32_t kNoProtocol = 0x1000023;

// A system session, closed at the end of the scenario so that the
// manager's interfaces are given back.
struct tOpenSystem {
    uint32_t ref = 0;
    tOpenSystem() { EXPECT_EQ(qvSystemOpen(&ref), 0); }
    ~tOpenSystem() { EXPECT_EQ(qvSystemClose(ref), 0); }
};

std::vector<uint32_t> References(uint32_t ref, uint32_t id) {
    uint32_t size = 0;
    EXPECT_EQ(qvGetPropertySize(ref, id, &size), kOk) << std::hex << id;
    // One word more than the property needs, all filled with a marker. For size 8 that is three
    // words: two for the answer and a third that must still be 0xFFFFFFFF afterwards. Size 0
    // leaves just the marker, so the result is an empty list.
    std::vector<uint32_t> refs(size / 4 + 1, 0xFFFFFFFF);
    EXPECT_EQ(qvGetProperty(ref, id, size, refs.data()), kOk) << std::hex << id;
    EXPECT_EQ(refs.back(), 0xFFFFFFFF) << "written beyond the size";
    refs.pop_back();
    return refs;
}

uint32_t U32(uint32_t ref, uint32_t id, tApiStatus expected = kOk) {
    // This marker comes back when the call writes nothing, so callers that expect an error can
    // also check that the output was left alone.
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(qvGetProperty(ref, id, sizeof value, &value), expected) << std::hex << ref << " " << id;
    return value;
}

std::string Text(uint32_t ref, uint32_t id) {
    char text[256] = {};
    EXPECT_EQ(qvGetProperty(ref, id, sizeof text, text), kOk) << std::hex << ref << " " << id;
    return text;
}

TEST(Scenario, HardwareExportsNeedTheDriverManagerFirst) {
    uint32_t percent = 0;
    bool passed = false;
    EXPECT_EQ(qvBlink(kCan1, 1), kelvornErrInvalidReference);
    EXPECT_EQ(qvProgressSelfTest(kDev0, &percent), kelvornErrInvalidReference);
    // Without a manager the reference is refused before the pointer is looked at; the same call
    // after opening reports the null pointer.
    EXPECT_EQ(qvStopSelfTest(kDev0, nullptr), kelvornErrInvalidReference);
    EXPECT_EQ(qvStopSelfTest(kDev0, &passed), kelvornErrInvalidReference);
    EXPECT_EQ(U32(kSystem, qvPropSys_VerMajor, kelvornErrInvalidReference), 0xDEADBEEFu);
    EXPECT_FALSE(IsLoaded(kHardwareManager));
    tOpenSystem opened;
    EXPECT_EQ(opened.ref, kSystem);
    EXPECT_EQ(Calls(kSessionPlugIn), Line("Acquire 1 8 services"));
    EXPECT_EQ(qvSystemOpen(nullptr), kelvornErrNullPointer);
    uint32_t second = 0;
    ASSERT_EQ(qvSystemOpen(&second), kOk);
    EXPECT_EQ(second, 0x1010000u);
    EXPECT_EQ(qvSystemClose(second), kOk);
    EXPECT_EQ(qvSystemClose(0x1050000), kOk);  // never opened
    EXPECT_EQ(qvStopSelfTest(kDev0, nullptr), kelvornErrNullPointer);
    EXPECT_EQ(qvProgressSelfTest(kDev0, nullptr), kelvornErrNullPointer);
}

TEST(Scenario, SystemDeviceAndInterfacePropertiesListTheBoards) {
    tOpenSystem opened;
    const uint32_t system = opened.ref;
    ASSERT_EQ(system, kSystem);
    EXPECT_EQ(References(system, qvPropSys_DevRefs), (std::vector<uint32_t>{kDev0, kDev1}));
    EXPECT_EQ(References(kDev0, qvPropDev_IntfRefsAll), (std::vector<uint32_t>{kCan1, kLin2}));
    EXPECT_EQ(References(kDev1, qvPropDev_IntfRefsAll), (std::vector<uint32_t>{kCan3, kAway, kNoProtocol}));
    // The lists filter differently: a device lists all its ports, the system's IntfRefs leaves out
    // both kAway and kNoProtocol, and the system's IntfRefsAll leaves out only kAway.
    EXPECT_EQ(References(system, qvPropSys_IntfRefs), (std::vector<uint32_t>{kCan1, kLin2, kCan3}));
    EXPECT_EQ(References(system, qvPropSys_IntfRefsCAN), (std::vector<uint32_t>{kCan1, kCan3}));
    EXPECT_EQ(References(system, qvPropSys_IntfRefsLIN), (std::vector<uint32_t>{kLin2}));
    EXPECT_EQ(References(system, qvPropSys_IntfRefsFlexRay), (std::vector<uint32_t>{}));
    EXPECT_EQ(References(system, qvPropSys_IntfRefsAll), (std::vector<uint32_t>{kCan1, kLin2, kCan3, kNoProtocol}));

    EXPECT_EQ(Text(kCan1, qvPropIntf_Name), "CAN1");
    EXPECT_EQ(Text(kLin2, qvPropIntf_Name), "LIN2");
    EXPECT_EQ(Text(kCan3, qvPropIntf_Name), "CAN3");
    EXPECT_EQ(Text(kNoProtocol, qvPropIntf_Name), "Unknown");
    EXPECT_EQ(Text(kDev1, qvPropDev_Name), "KEL-VORN Integrated Device");
    uint32_t nameSize = 0;
    EXPECT_EQ(qvGetPropertySize(kDev0, qvPropDev_Name, &nameSize), kOk);
    EXPECT_EQ(nameSize, sizeof "KEL 9862 CAN/HS");

    EXPECT_EQ(U32(kCan1, qvPropIntf_Protocol), 0u);
    EXPECT_EQ(U32(kLin2, qvPropIntf_Protocol), 2u);
    EXPECT_EQ(U32(kLin2, qvPropIntf_Num), 2u);
    EXPECT_EQ(U32(kCan3, qvPropIntf_PortNum), 1u);
    EXPECT_EQ(U32(kAway, qvPropIntf_PortNum), 2u);
    EXPECT_EQ(U32(kCan3, qvPropIntf_DevRef), kDev1);
    EXPECT_EQ(U32(kDev0, qvPropDev_SerNum), 0x00ABCDEFu);
    EXPECT_EQ(U32(kCan3, qvPropDev_SerNum), 0x42u);  // asked of an interface: its device's
    EXPECT_EQ(U32(kDev0, qvPropDev_FormFac), 2u);    // hardware 4
    EXPECT_EQ(U32(kDev1, qvPropDev_FormFac), 1u);
    EXPECT_EQ(U32(kDev1, qvPropDev_ProductNum), nVORNAPI120::kModelNumbers[12]);
    EXPECT_EQ(U32(kDev1, qvPropDev_NumPortsAll), 3u);
    EXPECT_EQ(U32(kCan1, qvPropIntf_CANTcvrCap), 0u);
    EXPECT_EQ(U32(kCan3, qvPropIntf_CANTcvrCap), 4u);
    EXPECT_EQ(U32(kCan3, qvPropIntf_CANTermCap), 1u);
    EXPECT_EQ(U32(kAway, qvPropIntf_Protocol, kelvornErrHwDeviceNotOpen), 0xDEADBEEFu);

    // Not served: the hardware's answer reaches the caller.
    uint32_t size = 0;
    // The size query and the value query report different errors for the same id, and the value
    // query leaves the buffer untouched.
    EXPECT_EQ(qvGetPropertySize(kDev0, 0x0012FFF7, &size), kelvornErrNotSupported);
    EXPECT_EQ(U32(kDev0, 0x0012FFF7, kelvornErrPropertyNotServed), 0xDEADBEEFu);
}

TEST(Scenario, SettingPropertiesReachesTheManager) {
    tOpenSystem opened;
    const uint32_t system = opened.ref;
    ASSERT_EQ(system, kSystem);
    // Drops whatever opening the system may have logged, so that the exact comparison below sees
    // just the calls made here.
    Clear(kHardwareManager);
    const double packetTime = 0.002;
    EXPECT_EQ(qvSetProperty(system, qvPropSys_UBOXPktTime, sizeof packetTime, &packetTime), kOk);
    const uint32_t value = 5;
    EXPECT_EQ(qvSetProperty(kCan3, 0x0013FFFE, sizeof value, &value), kOk);
    // The double 0.002 arrives as the four-byte integer 2000, scaled by 1,000,000, and the
    // system-wide property goes to device 0. kCan3 becomes device 1, port 0, since the manager
    // counts ports from 0. Its property id changes on the way too: 0x0013FFFE is logged as
    // 0xe30012.
    EXPECT_EQ(Calls(kHardwareManager), Line("SetDeviceProperty 0 0xe20013 4 2000") +
                                           Line("SetPortProperty 1 0 0xe30012 4 5"));
}

TEST(Scenario, DeviceOperationsReachTheManager) {
    tOpenSystem opened;
    const uint32_t system = opened.ref;
    ASSERT_EQ(system, kSystem);
    Clear(kHardwareManager);
    uint32_t percent = 0;
    bool passed = false;
    uint32_t data = 0;
    const char image[4] = {1, 2, 3, 4};
    // 1 starts blinking, 0 stops it, and 2 returns kOk without reaching the manager, so three
    // successful calls leave two lines in the log. kLin2 appears there as device 0, port 1.
    EXPECT_EQ(qvBlink(kLin2, 1), kOk);
    EXPECT_EQ(qvBlink(kLin2, 0), kOk);
    EXPECT_EQ(qvBlink(kLin2, 2), kOk);
    EXPECT_EQ(qvBlink(kDev0, 1), kelvornErrNotInterfaceReference);
    EXPECT_EQ(qvStartSelfTest(kDev1), kOk);
    EXPECT_EQ(qvProgressSelfTest(kDev1, &percent), kOk);
    EXPECT_EQ(percent, apitest::kWrittenU32);
    EXPECT_EQ(qvStopSelfTest(kDev1, &passed), kOk);
    EXPECT_TRUE(passed);
    EXPECT_EQ(qvResetDevice(kDev0), kOk);
    EXPECT_EQ(qvLoadFPGA(kDev0, "/images/a.enb"), kOk);
    EXPECT_EQ(qvLoadFPGAfromImage(kDev1, image, sizeof image), kOk);
    EXPECT_EQ(qvAvalonRegRead(kDev0, 1, 0x40, &data), kOk);
    EXPECT_EQ(data, apitest::kWrittenU32);
    // A null output is accepted here and the register is still read: 0x44 shows up in the log as
    // ReadRegister with 68.
    EXPECT_EQ(qvAvalonRegRead(kDev0, 1, 0x44, nullptr), kOk);
    EXPECT_EQ(qvAvalonRegWrite(kDev0, 2, 0x48, 0x99), kOk);
    EXPECT_EQ(qvPacketWrite(kDev1, 3, 0x50, 7, 9, image, sizeof image), kOk);
    // The log is compared as a whole, so the order of calls counts. Addresses and data are in
    // decimal: 0x40 is 64, 0x99 is 153. The expected image pointers are the caller's own, so the
    // API has to hand the buffer through and not a copy of it.
    EXPECT_EQ(Calls(kHardwareManager),
              Line("StartLedBlink 0 1") + Line("StopLedBlink 0 1") + Line("BeginTest 1") + Line("TestDevice 1") +
                  Line("EndTest 1") + Line("ResetDevice 0") + Line("LoadFpga 0 /images/a.enb") +
                  Line("LoadFpgaFromImage 1 %p 4", static_cast<const void*>(image)) + Line("ReadRegister 0 1 64") +
                  Line("ReadRegister 0 1 68") + Line("WriteRegister 0 2 72 153") +
                  Line("WritePacket 1 3 80 7 9 4 %p", static_cast<const void*>(image)));
    FailNext(kHardwareManager, int32_t(0xBFF63090), 1);
    EXPECT_EQ(qvResetDevice(kDev0), int32_t(0xBFF63090));
}

TEST(Scenario, VersionPropertiesComeFromTheVersionFile) {
    tOpenSystem opened;
    const uint32_t system = opened.ref;
    ASSERT_EQ(system, kSystem);
    EXPECT_EQ(U32(system, qvPropSys_VerMajor), 1u);
    EXPECT_EQ(U32(system, qvPropSys_VerMinor), 2u);
    EXPECT_EQ(U32(system, qvPropSys_VerUpdate), 3u);
    // The text 1.2.3f45 splits into major 1, minor 2, update 3, phase 3 for the letter f, and
    // build 45.
    EXPECT_EQ(U32(system, qvPropSys_VerPhase), 3u);
    EXPECT_EQ(U32(system, qvPropSys_VerBuild), 45u);
    // The error log's product line carries it.
    EXPECT_NE(ErrorLog().find("KEL-VORN 1.2.3f45"), std::string::npos);
}

TEST(Scenario, ConcurrentFirstCallsLoadTheDriverManagerOnce) {
    constexpr int kThreads = 8;
    std::vector<uint32_t> systems(kThreads, 0);
    // Starts at -1 so that a slot without a stored result counts as failed. Each thread writes
    // just its own slots, and they are read after join, so the vectors need no lock.
    std::vector<tApiStatus> results(kThreads, -1);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            results[i] = qvSystemOpen(&systems[i]);
            uint32_t major = 0;
            // The property read replaces the open status, so kOk at the end means that both calls
            // succeeded.
            if (results[i] == kOk) results[i] = qvGetProperty(systems[i], qvPropSys_VerMajor, 4, &major);
        });
    }
    // Releases the waiting threads together so that their first calls can overlap; otherwise an
    // early thread could finish loading before the later ones exist.
    go = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(std::count(results.begin(), results.end(), kOk), kThreads);
    std::vector<uint32_t> sorted = systems;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "each thread has its own system session";
    EXPECT_EQ(Calls(kSessionPlugIn), Line("Acquire 1 8 services"));
    for (const uint32_t system : systems) EXPECT_EQ(qvSystemClose(system), kOk);
}

}  // namespace

namespace {

using namespace apiscenario;

// Boards of the simulated kernel driver behind the CAN/LIN hardware manager:
// a low-speed CAN board with two ports (serial 0x1234) and a LIN board with
// one port (serial 0x99), laid out by the test program before the run.
TEST(Scenario, SimulatedBoardsAreListed) {
    uint32_t system = 0;
    ASSERT_EQ(qvSystemOpen(&system), 0);
    uint32_t size = 0;
    ASSERT_EQ(qvGetPropertySize(system, qvPropSys_DevRefs, &size), 0);
    // Two references of 4 bytes each. The loop below visits both array slots, so any other count
    // has to stop the scenario here.
    ASSERT_EQ(size, 8u);
    uint32_t devices[2] = {};
    ASSERT_EQ(qvGetProperty(system, qvPropSys_DevRefs, sizeof devices, devices), 0);
    struct tDevice {
        uint32_t serial = 0;
        std::string name;
        std::vector<std::string> interfaces;
        uint32_t protocol = 0xFF;
    };
    // Keyed by serial number, so the checks do not depend on the order in which the boards are
    // listed.
    std::map<uint32_t, tDevice> bySerial;
    for (const uint32_t device : devices) {
        tDevice d;
        EXPECT_EQ(qvGetProperty(device, qvPropDev_SerNum, 4, &d.serial), 0);
        char name[64] = {};
        EXPECT_EQ(qvGetProperty(device, qvPropDev_Name, sizeof name, name), 0);
        d.name = name;
        uint32_t refs[8] = {};
        uint32_t refsSize = 0;
        EXPECT_EQ(qvGetPropertySize(device, qvPropDev_IntfRefsAll, &refsSize), 0);
        EXPECT_EQ(qvGetProperty(device, qvPropDev_IntfRefsAll, sizeof refs, refs), 0);
        for (uint32_t i = 0; i < refsSize / 4; ++i) {
            char interfaceName[32] = {};
            EXPECT_EQ(qvGetProperty(refs[i], qvPropIntf_Name, sizeof interfaceName, interfaceName), 0);
            d.interfaces.push_back(interfaceName);
            // Each port overwrites the value, so the last port's protocol is kept; 0xFF would
            // remain for a board without ports.
            EXPECT_EQ(qvGetProperty(refs[i], qvPropIntf_Protocol, 4, &d.protocol), 0);
        }
        bySerial[d.serial] = d;
    }
    // Checked first because operator[] below would insert an empty board for a missing serial.
    ASSERT_EQ(bySerial.count(0x1234), 1u);
    ASSERT_EQ(bySerial.count(0x99), 1u);
    EXPECT_NE(bySerial[0x1234].name.find("CAN/LS"), std::string::npos) << bySerial[0x1234].name;
    EXPECT_EQ(bySerial[0x1234].interfaces, (std::vector<std::string>{"CAN1", "CAN2"}));
    EXPECT_EQ(bySerial[0x1234].protocol, 0u);
    EXPECT_NE(bySerial[0x99].name.find("LIN"), std::string::npos) << bySerial[0x99].name;
    EXPECT_EQ(bySerial[0x99].interfaces, (std::vector<std::string>{"LIN1"}));
    EXPECT_EQ(bySerial[0x99].protocol, 2u);

    uint32_t canRefs[4] = {};
    ASSERT_EQ(qvGetPropertySize(system, qvPropSys_IntfRefsCAN, &size), 0);
    EXPECT_EQ(size, 8u);
    ASSERT_EQ(qvGetProperty(system, qvPropSys_IntfRefsCAN, sizeof canRefs, canRefs), 0);
    uint32_t capability = 99;
    // Of the two boards just the low-speed one has CAN ports, so the first CAN reference belongs
    // to it.
    EXPECT_EQ(qvGetProperty(canRefs[0], qvPropIntf_CANTcvrCap, 4, &capability), 0);
    EXPECT_EQ(capability, 1u);  // the low-speed board
    EXPECT_EQ(qvSystemClose(system), 0);
}

}  // namespace
