/*
 * Prepares the simulated boards that the device tests read through the bus API. The boards are
 * created once per program, while the API system is opened and closed around every test. SetUp
 * matches each device the API reports to a board by serial number, and Device() answers from that
 * map, so it works only after SetUp. Set and Fault change the simulator's own state under the
 * fixture's root, which outlives a single test, so a test that changes a value others rely on has
 * to put it back.
 */
#include "tests/sysconfig/device/DeviceBoards.h"

#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornDeviceModels.h"
#include "kelvornProperties.h"
#include "simulation/kerneldriver/SimSystem.h"
#include "simulation/kerneldriver/ae/AeSystem.h"
#include "sysconfig/binding/BusApiBinding.h"
#include "tests/sysconfig/support/FpgaImages.h"

namespace sysconfigtest {
namespace {

// Returns void because the ASSERT macros leave the function with a plain return.
void MakeBoards() {
    kelsim::cSimSystem system(e2etest::SimulatedBusFixture::Root());
    std::string error;
    kelsim::tBoardInfo info;

    kelsim::ae::tAeBoardSetup ae;
    ae.name = kAeBoard;
    ae.ports = 2;
    ae.pciDeviceId = kelvornModelLinkReportingA;
    ae.serialNumber = kAeSerial;
    ae.ccaRevision = "B2";
    std::string created;
    ASSERT_TRUE(kelsim::ae::CreateAeBoard(system, ae, created, error)) << error;
    // DevicePropertyOfKey turns the textual key into the property number that the setter expects.
    for (const auto& [key, value] : kAeLinks) ASSERT_TRUE(kelsim::ae::SetAeDeviceValue(
        system, kAeBoard, kelsim::DevicePropertyOfKey(key), value, error)) << error;

    kelsim::ae::tAeBoardSetup alternate;
    alternate.name = kAlternateBoard;
    alternate.ports = 1;
    alternate.pciDeviceId = kelvornModelAlternateRevision;
    alternate.alternateRevision = "Q7";
    ASSERT_TRUE(kelsim::ae::CreateAeBoard(system, alternate, created, error)) << error;

    struct tBoard {
        const char* name;
        const char* kind;
        const char* bus;
        uint32_t hardwareId;
        uint32_t pciBus;
        const char* chassisName;
    };
    // The hardware ids come back as model numbers in the property rows, for instance 0x1205 for
    // the PCI Express board. All four boards share device 3 and function 1; only the PXI board
    // sits on another bus.
    const tBoard boards[] = {
        {kPxiCanBoard, "can", "pci", 0x1101, kPxiCanPciBus, ""},  // KEL PXI-8461
        {kUsbLinBoard, "lin", "usb", 0x1116, 1, kUsbChassisName},  // KEL USB-8492
        {kIntegratedBoard, "can", "pci", kelvornModelIntegratedB, 1, ""},
        {kPcieBoard, "can", "pci", 0x1205, 1, ""},  // KEL PCIe-8512, configurable
    };
    for (const tBoard& board : boards) {
        kelsim::tBoardParams params;
        params.kind = board.kind;
        params.name = board.name;
        params.bus = board.bus;
        params.hardwareId = board.hardwareId;
        params.pciBus = board.pciBus;
        params.pciDevice = 3;
        params.pciFunction = 1;
        params.chassisName = board.chassisName;
        params.ccaRevision = "B2";
        params.fpgaVersion = kInstalledFpgaVersion;
        ASSERT_TRUE(system.CreateBoard(params, info, error)) << board.name << ": " << error;
    }
    // The configurable models' images.
    AddFpgaImages(e2etest::SimulatedBusFixture::Root(), {"ens9880_1PortFpga.enb", "ensPcie8512_4PortFpga.enb"});
}

// Asks for the size in bytes first and then reads that many; 28 bytes give 7 references. An empty
// list skips the second call.
std::vector<uint32_t> References(uint32_t ref, uint32_t id) {
    uint32_t size = 0;
    EXPECT_EQ(qvGetPropertySize(ref, id, &size), 0);
    std::vector<uint32_t> refs(size / 4, 0);
    if (!refs.empty()) {
        EXPECT_EQ(qvGetProperty(ref, id, size, refs.data()), 0);
    }
    return refs;
}

}  // namespace

void DeviceBoardFixture::SetUp() {
    SimulatedBusFixture::SetUp();
    // The flag is shared by all test classes built on this fixture, so whichever test runs first
    // makes the boards. It is set before the work starts, so a failed creation is not tried again.
    static bool made = false;
    if (!made) {
        made = true;
        UseFlexRayBoard();
        MakeBoards();
    }
    cEnsStatus status;
    // The API functions are bound here, so this must precede every qv call.
    ASSERT_TRUE(kelvornsae::LoadBusApi(status));
    ASSERT_EQ(qvSystemOpen(&system_), 0);
    const char* names[] = {kAeBoard,         kPxiCanBoard,    kUsbLinBoard,          kIntegratedBoard,
                           kAlternateBoard,  kPcieBoard,      e2etest::kFlexRayBoard};
    for (uint32_t ref : References(system_, qvPropSys_DevRefs)) {
        uint32_t serial = 0;
        // A device whose serial number cannot be read is left out of the map, and a test asking
        // for it fails in Device().
        if (qvGetProperty(ref, qvPropDev_SerNum, sizeof serial, &serial) != 0) continue;
        for (const char* name : names)
            if (SerialOf(name) == serial) devices_[name] = ref;
    }
}

void DeviceBoardFixture::TearDown() {
    // A zero handle means that SetUp never opened the system. Closing comes before the base class
    // takes its simulation down.
    if (system_) qvSystemClose(system_);
    SimulatedBusFixture::TearDown();
}

// An unknown board fails the test but does not stop it; the caller carries on with reference 0.
uint32_t DeviceBoardFixture::Device(const std::string& board) const {
    const auto found = devices_.find(board);
    EXPECT_NE(found, devices_.end()) << "no device of board " << board;
    return found == devices_.end() ? 0 : found->second;
}

// Asks the simulator and not the API, which gives SetUp an independent value to match devices
// against.
uint32_t DeviceBoardFixture::SerialOf(const std::string& board) {
    kelsim::cSimSystem system(Root());
    kelsim::tBoardInfo info;
    std::string error;
    EXPECT_TRUE(system.FindBoard(board, info, error)) << error;
    return info.serialNumber;
}

void DeviceBoardFixture::Set(const std::string& board, const std::string& key, uint32_t value, int32_t port) {
    kelsim::cSimSystem system(Root());
    std::string error;
    kelsim::tBoardInfo info;
    ASSERT_TRUE(system.FindBoard(board, info, error)) << error;
    bool ok = false;
    // On an ae board, device-wide keys ignore the port and "speed" has a setter of its own.
    // Everything else, such as "transceiver" on the PCI Express board, goes through the general
    // SetValue.
    if (info.kind == "ae" && kelsim::DevicePropertyOfKey(key) != 0)
        ok = kelsim::ae::SetAeDeviceValue(system, board, kelsim::DevicePropertyOfKey(key), value, error);
    else if (info.kind == "ae" && key == "speed")
        ok = kelsim::ae::SetAeSpeed(system, board, port, value, error);
    else
        ok = system.SetValue(board, key, port, value, error);
    ASSERT_TRUE(ok) << board << " " << key << ": " << error;
}

void DeviceBoardFixture::Fault(const std::string& board, int32_t code, uint32_t count, uint32_t request) {
    kelsim::cSimSystem system(Root());
    kelsim::tFaultParams faults;
    faults.errorCode = code;
    faults.errorCount = count;
    faults.errorRequest = request;
    std::string error;
    ASSERT_TRUE(system.SetFaults(board, faults, error)) << error;
}

}  // namespace sysconfigtest
