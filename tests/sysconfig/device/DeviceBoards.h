#pragma once
// Simulated boards of the device-record tests, read through the real public
// API: the end-to-end fixture's boards plus one board of each kind the
// expert treats apart. Made once per program.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "sysconfig/session/cConfigurationSession.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace sysconfigtest {

// Board names.
inline constexpr const char kAeBoard[] = "e2e-ae";           // link-reporting, two Ethernet ports
inline constexpr const char kPxiCanBoard[] = "sc-pxi-can";   // PXI, two CAN ports
inline constexpr const char kUsbLinBoard[] = "sc-usb-lin";   // USB, two LIN ports
inline constexpr const char kIntegratedBoard[] = "sc-integrated";
inline constexpr const char kAlternateBoard[] = "sc-alternate";  // alternate-revision model, ae, one port
inline constexpr const char kPcieBoard[] = "sc-pcie";        // PCI Express, no link reports

// The version of the FPGA images the simulated installation writes; the
// CAN and LIN boards run it.
inline constexpr uint32_t kInstalledFpgaVersion = 0x00070001;
// The PCI bus of the PXI board (device 3, function 1 as every CAN and LIN
// board), the chassis name of the USB board.
inline constexpr uint32_t kPxiCanPciBus = 9;
inline constexpr const char kUsbChassisName[] = "Bench-7";
// Serial number of the ae board.
inline constexpr uint32_t kAeSerial = 0x1A2B;
// Link width, maximum width, speed and maximum speed the ae board reports.
inline const std::pair<const char*, uint32_t> kAeLinks[] = {
    {"link-width", 2}, {"link-width-max", 4}, {"link-speed", 2}, {"link-speed-max", 3}};

// Aliases by serial number and port count; counts its calls.
class cFakeSession final : public kelvornsae::iConfigurationSession {
public:
    void ReassignMapping(uint32_t, uint32_t, uint32_t) override {}
    std::optional<std::string> GetAlias(uint32_t serialNumber, uint32_t portCount) override {
        ++aliasReads;
        const auto found = aliases.find({serialNumber, portCount});
        if (found == aliases.end()) return std::nullopt;
        return found->second;
    }
    void SetAlias(uint32_t serialNumber, uint32_t portCount, const std::string& alias) override {
        aliases[{serialNumber, portCount}] = alias;
    }

    std::map<std::pair<uint32_t, uint32_t>, std::string> aliases;
    int aliasReads = 0;
};

class DeviceBoardFixture : public e2etest::SimulatedBusFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Device references of the system by board serial number's board name.
    const std::map<std::string, uint32_t>& Devices() const { return devices_; }
    uint32_t Device(const std::string& board) const;
    // The board's serial number as the simulator made it.
    static uint32_t SerialOf(const std::string& board);
    // kelsim's `set` on a board (port -1: the device or every port).
    static void Set(const std::string& board, const std::string& key, uint32_t value, int32_t port = -1);
    // kelsim's `fault` on a CAN/LIN board: `code` answers the next `count`
    // requests of number `request`.
    static void Fault(const std::string& board, int32_t code, uint32_t count, uint32_t request);

    std::shared_ptr<cFakeSession> session_ = std::make_shared<cFakeSession>();

private:
    uint32_t system_ = 0;
    std::map<std::string, uint32_t> devices_;
};

}  // namespace sysconfigtest
