#pragma once
// A simulated system in the sysroot: the device-interface tree under
// "/proc/driver/kel", the node files under "/dev/kel" and the bus table,
// created, listed, wired and removed by board name.
#include "simulation/kerneldriver/SimNodeLayout.h"

#include <optional>
#include <functional>
#include <string>
#include <vector>

namespace kelsim {

inline constexpr const char* kCanLinInterfaceType = "vornDeviceInterface_ens";
inline constexpr const char* kFlexRayInterfaceType = "vornFlexrayDeviceInterface_ens";

// "busType" tags of the bus kinds a board can sit on.
inline constexpr uint32_t kBusTagPci = 544236393;
inline constexpr uint32_t kBusTagUsb = 544568162;
inline constexpr uint32_t kBusTagModule = 1667522929;
inline constexpr uint32_t kBusTagController = 544369017;

struct tBoardParams {
  std::string kind = "can";  // "can", "lin" or "flexray"
  std::string name;          // driver folder name; empty: "kelsim<n>"
  std::string bus = "pci";   // "pci", "usb", "module" or "controller"
  uint32_t ports = 2;        // 1..6
  std::optional<uint32_t> hardwareId;  // default by kind
  std::optional<uint32_t> serialNumber;  // default: derived from the name
  uint32_t hardwareRevision = 1;
  int32_t slotNumber = -1;
  uint32_t fpgaVersion = 0;
  uint32_t firmwareVersion = 0;
  std::optional<uint32_t> transceiverWord;  // default by kind
  uint32_t nodeDelayMs = 0;  // the node file appears this much later
  // Chassis attributes of a "module" board (device-property files); the
  // minor revision (3 bytes, first byte lowest) also of a "controller" one.
  uint32_t chassisCategory = 1;
  uint32_t chassisBus = 0, chassisDevice = 0, chassisFunction = 0;
  uint32_t minorRevision = 0x030201;
  // The 3-byte CCA revision field: 1 to 3 characters, NUL-padded. The API
  // reads it whole only when it has at most 2.
  std::string ccaRevision = "A01";
  // PCI bus, device and function of a "pci" board; the chassis name file.
  uint32_t pciBus = 1, pciDevice = 0, pciFunction = 0;
  std::string chassisName;
};

// "BUS:DEVICE.FUNCTION" (each a number in any C base) into its parts.
bool ParsePciLocation(const std::string& text, uint32_t& bus, uint32_t& device, uint32_t& function);

// The 3-byte CCA revision field of `text` (1-3 characters); false otherwise.
bool CcaRevisionField(const std::string& text, char field[3]);

struct tPortInfo {
  uint32_t index;
  std::string bus;  // empty when not wired
  uint32_t interfaceState;
  uint64_t framesTransmitted, framesReceived, framesDropped;
};

struct tBoardInfo {
  std::string name;
  std::string kind;
  std::string interfaceType;
  std::string nodePath;
  std::string interfaceFolder;
  uint32_t hardwareId = 0;
  uint32_t serialNumber = 0;
  uint32_t portCount = 0;
  bool nodePresent = false;
  std::vector<tPortInfo> ports;
};

// Fault injection; unset fields keep their current value.
struct tFaultParams {
  std::optional<uint32_t> busyCount, busyRequest;
  std::optional<int32_t> errorCode;
  std::optional<uint32_t> errorCount, errorRequest;
  std::optional<int32_t> ioctlErrno;
  std::optional<uint32_t> ioctlErrnoCount, ioctlErrnoRequest;
  std::optional<uint32_t> errorAction;  // the error answers only this device action
  std::optional<uint32_t> errorProperty;  // the error answers only writes of this object property id
  std::optional<bool> transmitPaused;     // output frames stay in their queues while set
  bool pulled = false;  // the board is taken out under its open handles (until cleared)
  bool clear = false;  // everything off first
};

// The scripted self test; unset fields keep their current value.
struct tSelfTestParams {
  std::optional<std::vector<uint32_t>> steps;  // percent per progress call (at most 16)
  std::optional<int32_t> stopStatus;           // the stop's answer; 0 passes
  std::optional<int32_t> progressStatus;       // the failing progress call's answer ...
  std::optional<uint32_t> progressCall;        // ... by its number from the start (1 first; 0 none)
  bool clear = false;                          // steps of 50, passing, first
};

// What the next FPGA image loads do; unset fields keep their current value.
struct tReloadParams {
  std::optional<uint32_t> awayMs;     // away this long after each load; 0 stays
  std::optional<uint32_t> signature;  // FPGA state word after a load
  std::optional<uint32_t> value;      // FPGA version word after a load
  bool clear = false;                 // stays, ready, version kept, first
};

class cSimSystem {
 public:
  // The system below `root`; an empty root means the current sysroot.
  explicit cSimSystem(std::string root = {});

  bool CreateBoard(const tBoardParams& params, tBoardInfo& info, std::string& error);
  // Adds a board with `create` under the first free name "kelsimN", and
  // under the next one while another add takes that name first.
  bool CreateUnderFreeName(const std::function<bool(const std::string& name)>& create) const;
  bool ListBoards(std::vector<tBoardInfo>& boards, std::string& error);
  bool FindBoard(const std::string& name, tBoardInfo& info, std::string& error);
  bool RemoveBoard(const std::string& name, std::string& error);
  bool Connect(const std::string& name, uint32_t port, const std::string& bus, std::string& error);
  bool Disconnect(const std::string& name, uint32_t port, std::string& error);
  bool SetFaults(const std::string& name, const tFaultParams& faults, std::string& error);
  bool SetSelfTest(const std::string& name, const tSelfTestParams& params, std::string& error);
  bool SetReload(const std::string& name, const tReloadParams& params, std::string& error);
  // Board values by key ("fpga-state", "fpga-version", "device-state", the
  // keys of DevicePropertyOfKey) and port values ("dongle-revision" and
  // "dongle-firmware": transceiver attributes 0xE3000C and 0xE3000D, and
  // port values ("port-state", "firmware-version", "transceiver", "ready");
  // port -1 sets a port value on every port.
  bool SetValue(const std::string& name, const std::string& key, int32_t port, uint32_t value, std::string& error);
  // The board's current shared state (a copy).
  bool ReadState(const std::string& name, tBoardState& state, std::string& error);

  std::string DriverRoot() const;
  std::string NodeFolder() const;
  std::string BusTablePath() const;

  // A board's tree is written in a hidden folder of the driver root, which a
  // scan passes over, and renamed into place whole. StageTree makes that
  // folder (empty on error); PlaceTree renames it to the board's name.
  std::string StageTree(const std::string& name, std::string& error) const;
  bool PlaceTree(const std::string& staged, const std::string& name, std::string& error) const;
  // Hides the board's tree in one step, then deletes it (in place where it
  // cannot be moved); true when gone.
  bool RemoveTree(const std::string& name, std::string& error) const;

 private:
  std::string Resolve(const std::string& absolute) const;
  bool NodePathOf(const std::string& name, std::string& nodePath, std::string& interfaceType, std::string& error);

  std::string m_root;
};

// Device properties kelsim sets by name on every kind of board:
// "link-width" 0xE20018, "link-width-max"
// 0xE20019, "link-speed" 0xE2001A, "link-speed-max" 0xE2001B,
// "fpga-temperature" 0xE2001D (millidegrees), "fpga-temperature-limit"
// 0xE2001E. 0 for another key. Unset, the board does not serve them.
uint32_t DevicePropertyOfKey(const std::string& key);

// Board names: letters, digits, '-', '_', '.', '{' and '}', at most 63
// characters (room for a GUID in braces).
bool IsValidBoardName(const std::string& name);

}  // namespace kelsim
