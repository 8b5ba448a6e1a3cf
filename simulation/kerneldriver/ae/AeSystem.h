#pragma once
// Simulated automotive-Ethernet boards in a simulated system: creation
// (device-interface type "ae_ae"), their description, fault injection, link
// speeds, and the wiring of a port to a TAP device of the host.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "simulation/kerneldriver/SimSystem.h"

namespace kelsim::ae {

inline constexpr const char* kAeInterfaceType = "ae_ae";
inline constexpr uint32_t kAeDefaultPid = 0x7A00;

struct tAeBoardSetup {
  std::string name;  // empty: "kelsim<n>"
  uint32_t ports = 2;  // 1..6
  std::optional<uint32_t> pid, pciDeviceId, pciSubsystemId, serialNumber;
  uint32_t speedMbps = 100;
  std::string ccaRevision = "A01";  // 1-3 characters (see tBoardParams)
  uint32_t pciBus = 1, pciDevice = 0, pciFunction = 0;
  std::string chassisName;
  // The hardware revision text of device property 0x3E20017, when given.
  std::optional<std::string> alternateRevision;
};

struct tAeFaultSetup {
  std::optional<int32_t> errorCode;
  std::optional<uint32_t> errorCount, errorRequest, interruptCount;
  bool pulled = false;
  std::optional<uint32_t> badRead;  // a tAeBadRead
  bool clear = false;
};

bool CreateAeBoard(cSimSystem& system, const tAeBoardSetup& setup, std::string& name, std::string& error);
// Fills the identity and ports of `info` from an ae node; false when the
// node is not one.
bool DescribeAeBoard(const std::string& nodePath, tBoardInfo& info);
bool SetAeFaults(cSimSystem& system, const std::string& name, const tAeFaultSetup& faults, std::string& error);
// Link speed of one port (or every port for -1) in Mbit/s.
bool SetAeSpeed(cSimSystem& system, const std::string& name, int32_t port, uint32_t mbps, std::string& error);
// Port values kelsim sets (on one port, or every port for -1):
// "crc-errors" marks that many frames arriving next as received with a bad
// FCS (counted, dropped); "link" 1 up, 0 down (qvPropSession_IntfEnetOperationalStatus);
// "phy-wakeup-pulse", "phy-wakeup-request",
// "phy-low-power-sleep", "phy-wakeup-failure" and "phy-sleep-failure" set
// the PHY's power-state counters.
bool SetAePortValue(cSimSystem& system, const std::string& name, int32_t port, const std::string& key,
                    uint64_t value, std::string& error);
// A device property of the board (the keys of DevicePropertyOfKey), a u32
// or any bytes.
bool SetAeDeviceValue(cSimSystem& system, const std::string& name, uint32_t id, uint32_t value, std::string& error);
bool SetAeDeviceText(cSimSystem& system, const std::string& name, uint32_t id, const void* bytes, uint32_t size,
                     std::string& error);
// The device property holding the hardware revision of the alternate-revision model.
inline constexpr uint32_t kAePropAlternateRevision = 0x3E20017;
// Prints the board's ports, wiring, counters and faults.
bool ShowAeBoard(cSimSystem& system, const std::string& name, FILE* out, std::string& error);

// Wires `port` to the TAP `interfaceName`: creates it persistent in the
// current network namespace (or takes the existing one), turns IPv6
// autoconfiguration off, brings it up, and starts a relay process that
// holds the TAP: frames the host sends out of it reach every receive object
// of the port, frames the port transmits enter the host. The relay ends
// when the process `ownerPid` ends (0: when the board is removed or the
// port disconnected).
bool ConnectTap(cSimSystem& system, const std::string& name, uint32_t port, const std::string& interfaceName,
                uint32_t ownerPid, std::string& error);
// Ends a port's TAP wiring (the relay stops; the TAP stays).
bool DisconnectTap(cSimSystem& system, const std::string& name, uint32_t port, std::string& error);

}  // namespace kelsim::ae
