/*
 * Creates simulated boards on disk, then changes or reports them through their shared node.
 * CreateAeBoard checks the setup, writes a tree of small property files in a staging folder,
 * places it, creates the node file and applies the remaining options through the setters below.
 * Those setters look the board up by name, map its node and write under the board's lock, so
 * processes that have the node mapped see the change at once. They therefore work only after both
 * the tree and the node are in place.
 */
#include "simulation/kerneldriver/ae/AeSystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <vector>

#include "simulation/kerneldriver/SimBusTable.h"
#include "simulation/kerneldriver/ae/AeNode.h"

namespace kelsim::ae {

namespace fs = std::filesystem;

namespace {

// Replaces an existing file, and a size of 0 leaves an empty one. The result of creating the
// folders is not looked at, because open fails anyway when the parent is missing; a short write
// counts as failure.
bool WriteBytes(const std::string& path, const void* bytes, size_t size, std::string& error) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  const bool ok = fd >= 0 && (size == 0 || ::write(fd, bytes, size) == ssize_t(size));
  if (fd >= 0 && ::close(fd) != 0) return false;
  if (!ok) error = "cannot write " + path;
  return ok;
}

// Stores the four raw bytes in the machine's byte order, not text: 7 becomes 07 00 00 00 on a
// little-endian host.
bool WriteWord(const std::string& folder, const char* name, uint32_t value, std::string& error) {
  return WriteBytes(folder + "/" + name, &value, sizeof value, error);
}

// Gives an absolute path without symbolic links, or an empty string when the file does not exist
// or cannot be resolved. The node stores this form, so it does not depend on the working directory
// of the process that reads it.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// A 32-bit FNV-1a hash of the name, so the same name gets the same serial number again. The last
// step keeps 28 bits and sets the top digit to 2: a hash of 0xE1234567 becomes 0x21234567.
// Different names can still share a number.
uint32_t SerialOf(const std::string& name) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  return (hash & 0x0FFFFFFF) | 0x20000000;
}

}  // namespace

bool CreateAeBoard(cSimSystem& system, const tAeBoardSetup& setup, std::string& name, std::string& error) {
  if (setup.ports < 1 || setup.ports > kAeMaxPorts) {
    error = "port count must be 1 to 6";
    return false;
  }
  if (setup.speedMbps == 0) {
    error = "the link speed must not be 0";
    return false;
  }
  char cca[3];
  if (!CcaRevisionField(setup.ccaRevision, cca)) {
    error = "the CCA revision must have 1 to 3 characters";
    return false;
  }
  // The stored text includes its terminating NUL, so 1023 characters is the longest that fits.
  // SetAeDeviceText checks the size too, but runs only after the board has been placed.
  if (setup.alternateRevision && setup.alternateRevision->size() + 1 > kAeMaxPropertyValue) {
    error = "the alternate revision text is too long";
    return false;
  }
  // Without a name the function calls itself from the callback with a candidate filled in. The
  // copy is needed because `setup` is const; the inner call sets `name` to the candidate.
  if (setup.name.empty()) {
    tAeBoardSetup named = setup;
    return system.CreateUnderFreeName([&](const std::string& free) {
      named.name = free;
      return CreateAeBoard(system, named, name, error);
    });
  }
  name = setup.name;
  if (!IsValidBoardName(name)) {
    error = "invalid board name: " + name;
    return false;
  }
  const std::string device = system.DriverRoot() + "/" + name;
  if (::access(device.c_str(), F_OK) == 0) {
    error = "a board named " + name + " exists";
    return false;
  }
  std::error_code ec;
  fs::create_directories(system.NodeFolder(), ec);
  fs::create_directories(fs::path(system.BusTablePath()).parent_path(), ec);
  // The table is opened before RealPath resolves its path further down, since realpath yields a
  // result only for a file that exists.
  if (!cBusTable::Open(system.BusTablePath(), true, error)) return false;
  // A backslash is an ordinary character in a Linux file name. The ending is a backslash and the
  // digit 0, not a NUL byte.
  const std::string node = system.NodeFolder() + "/" + name + "\\" + kAeInterfaceType + "\\0";
  if (node.size() > 255) {
    error = "node path longer than 255 characters: " + node;
    return false;
  }
  tAeIdentity id{};
  std::snprintf(id.deviceName, sizeof id.deviceName, "%s", name.c_str());
  // The PCI ids fall back to the product id chosen here, so a setup that gives only pid 0x1234
  // gets 0x1234 for all three.
  id.pid = setup.pid.value_or(kAeDefaultPid);
  id.pciDeviceId = setup.pciDeviceId.value_or(id.pid);
  id.pciSubsystemId = setup.pciSubsystemId.value_or(id.pid);
  id.serialNumber = setup.serialNumber.value_or(SerialOf(name));
  id.portCount = setup.ports;
  // The tree is written whole before a scan can see it.
  const std::string staged = system.StageTree(name, error);
  if (staged.empty()) return false;
  const std::string interfaces = staged + "/deviceInterfaces/" + kAeInterfaceType + "\\0";
  const std::string bus = staged + "/busProperties", props = staged + "/deviceProperties";
  // The chain stops at the first write that fails, so later writes cannot replace its message. The
  // ids come from `id`, which also goes into the node, so the tree and the node agree.
  bool ok = WriteBytes(interfaces + "/interfacePath", node.data(), node.size(), error) &&
            WriteWord(bus, "busType", kBusTagPci, error) && WriteWord(bus, "pciBusNumber", setup.pciBus, error) &&
            WriteWord(bus, "pciDeviceNumber", setup.pciDevice, error) &&
            WriteWord(bus, "pciFunctionNumber", setup.pciFunction, error) &&
            WriteWord(bus, "pciDeviceID", id.pciDeviceId, error) &&
            WriteWord(bus, "pciSubsystemID", id.pciSubsystemId, error) && WriteWord(bus, "pciRevision", 1, error) &&
            WriteWord(props, "PID", id.pid, error) && WriteWord(props, "NumPorts", id.portCount, error) &&
            WriteWord(props, "HwRevision", 1, error) && WriteWord(props, "SerialNum", id.serialNumber, error) &&
            WriteWord(props, "SlotNum", 0xFFFFFFFF, error) && WriteWord(props, "ChassisType", 0, error) &&
            WriteBytes(props + "/ChassisName", setup.chassisName.data(), setup.chassisName.size(), error) &&
            WriteBytes(props + "/CcaRevision", cca, 3, error);
  // `placed` is kept apart from `ok` because it decides the cleanup: a placed tree is removed by
  // board name, an unplaced one is deleted from the staging folder.
  const bool placed = ok && system.PlaceTree(staged, name, error);
  ok = placed;
  if (ok) {
    // CreateAeNode returns the error text itself, and an empty string means success.
    error = CreateAeNode(node, id, RealPath(system.BusTablePath()));
    ok = error.empty();
  }
  // A new node already runs at 100 Mbit/s, so only another speed needs a call; -1 sets all ports.
  if (ok && setup.speedMbps != 100) ok = SetAeSpeed(system, name, -1, setup.speedMbps, error);
  if (ok && setup.alternateRevision) {
    const std::string& text = *setup.alternateRevision;
    ok = SetAeDeviceText(system, name, kAePropAlternateRevision, text.c_str(), uint32_t(text.size() + 1), error);
  }
  // The cleanup gets a string of its own so that `error` still tells why the creation failed.
  std::string ignored;
  if (!ok && placed) system.RemoveTree(name, ignored);
  if (!ok && !placed) fs::remove_all(staged, ec);
  return ok;
}

// Leaves `info` untouched when the node cannot be opened. Ports are appended, so the caller should
// pass an `info` whose port list is empty.
bool DescribeAeBoard(const std::string& nodePath, tBoardInfo& info) {
  auto node = cAeNode::Open(nodePath);
  if (!node) return false;
  tAeState& s = *node->State();
  cAeLock lock(&s);
  info.nodePresent = true;
  info.kind = "ae";
  info.hardwareId = s.identity.pid;
  info.serialNumber = s.identity.serialNumber;
  // The state has room for kAeMaxPorts ports, so the cap keeps the loop inside the array whatever
  // count is stored.
  info.portCount = std::min<uint32_t>(s.identity.portCount, kAeMaxPorts);
  for (uint32_t p = 0; p < info.portCount; ++p) {
    const tAePort& port = s.ports[p];
    // A port reports the furthest state among its objects in use: one created (0) and one running
    // (3) give 3. A port without objects gives 0 as well.
    uint32_t state = 0;
    for (const tAeObject& o : s.objects[p])
      if (o.inUse) state = std::max(state, o.state);
    tPortInfo pi{p, port.tap[0] ? "tap:" + std::string(port.tap) : std::string(), state, port.txFrames,
                 port.rxFrames, port.rxDropped + port.txDropped};
    info.ports.push_back(pi);
  }
  return true;
}

namespace {

// The mapped node of an ae board by name.
std::shared_ptr<cAeNode> OpenBoard(cSimSystem& system, const std::string& name, std::string& error) {
  tBoardInfo info;
  // Two different failures end in null: no board of that name, where FindBoard fails, and a board
  // whose node cannot be opened as an ae node.
  if (!system.FindBoard(name, info, error)) return nullptr;
  auto node = cAeNode::Open(info.nodePath);
  if (!node) error = name + " is not a present ae board";
  return node;
}

// Applies `change` to one port (every port for -1) under the board's lock.
template <class Change>
bool ChangePorts(cAeNode& node, const std::string& name, int32_t port, std::string& error, Change change) {
  // Takes the lock itself, so callers must not hold it and `change` must not take it.
  cAeLock lock(node.State());
  tAeState& s = *node.State();
  // With two ports, 0 and 1 pick one port, 2 is refused, and a negative number passes this test
  // and selects both in the loop.
  if (port >= int32_t(s.identity.portCount)) {
    error = "board " + name + " has no port " + std::to_string(port);
    return false;
  }
  for (uint32_t p = 0; p < s.identity.portCount; ++p)
    if (port < 0 || uint32_t(port) == p) change(s.ports[p]);
  return true;
}

}  // namespace

bool SetAeFaults(cSimSystem& system, const std::string& name, const tAeFaultSetup& setup, std::string& error) {
  auto node = OpenBoard(system, name, error);
  if (!node) return false;
  cAeLock lock(node->State());
  tAeFaults& f = node->State()->faults;
  // Clearing comes first, so a setup with `clear` and an error code ends with just that code.
  // Without `clear`, values that are not given keep what they had.
  if (setup.clear) f = {};
  if (setup.errorCode) f.errorCode = *setup.errorCode;
  if (setup.errorCount) f.errorCount = *setup.errorCount;
  if (setup.errorRequest) f.errorRequest = *setup.errorRequest;
  if (setup.interruptCount) f.interruptCount = *setup.interruptCount;
  if (setup.badRead) f.badRead = *setup.badRead;
  // This can only set the mark; putting the board back takes `clear`.
  if (setup.pulled) {
    f.pulled = 1;
    WakeWaiters(*node->State());  // blocked reads and waits see it now
  }
  return true;
}

bool SetAeSpeed(cSimSystem& system, const std::string& name, int32_t port, uint32_t mbps, std::string& error) {
  auto node = OpenBoard(system, name, error);
  if (!node) return false;
  if (mbps == 0) {
    error = "the link speed must not be 0";
    return false;
  }
  return ChangePorts(*node, name, port, error, [&](tAePort& p) {
    // The speed is kept twice and both must change together. The cast comes before the
    // multiplication because 10000 Mbit/s is 10000000000 bit/s, more than 32 bits hold.
    p.speedBps = uint64_t(mbps) * 1000000u;
    p.settings[2] = mbps;
  });
}

bool SetAePortValue(cSimSystem& system, const std::string& name, int32_t port, const std::string& key,
                    uint64_t value, std::string& error) {
  static const char* const kPhyKeys[kAePhyCounters] = {"phy-wakeup-pulse", "phy-wakeup-request",
                                                       "phy-low-power-sleep", "phy-wakeup-failure",
                                                       "phy-sleep-failure"};
  // The key is settled before the board is opened: an index into kPhyKeys, the link, or otherwise
  // crc-errors. The lambda below tests in that same order and relies on unknown keys having been
  // refused.
  int phy = -1;
  for (uint32_t i = 0; i < kAePhyCounters; ++i)
    if (key == kPhyKeys[i]) phy = int(i);
  const bool link = key == "link";
  if (phy < 0 && key != "crc-errors" && !link) {
    error = "unknown port value of an ae board: " + key;
    return false;
  }
  if (link && value > 1) {
    error = "link takes 1 (up) or 0 (down)";
    return false;
  }
  // The link value is already limited to 0 or 1, so this can only hit crc-errors, whose counter
  // has 32 bits. PHY counters take the full 64.
  if (phy < 0 && value > UINT32_MAX) {
    error = "crc-errors takes at most 4294967295 frames";
    return false;
  }
  auto node = OpenBoard(system, name, error);
  if (!node) return false;
  // Values replace the old ones and are not added to them. The link is stored inverted, so 1 (up)
  // becomes linkDown 0.
  return ChangePorts(*node, name, port, error, [&](tAePort& p) {
    if (phy >= 0) p.counters.phy[phy] = value;
    else if (link) p.linkDown = value == 0;
    else p.counters.crcMarks = uint32_t(value);
  });
}

// Shares the property table with the text form; the value is stored as its four bytes in the
// machine's order.
bool SetAeDeviceValue(cSimSystem& system, const std::string& name, uint32_t id, uint32_t value, std::string& error) {
  return SetAeDeviceText(system, name, id, &value, sizeof value, error);
}

bool SetAeDeviceText(cSimSystem& system, const std::string& name, uint32_t id, const void* bytes, uint32_t size,
                     std::string& error) {
  if (size > kAeMaxPropertyValue) {
    error = "property value too long";
    return false;
  }
  auto node = OpenBoard(system, name, error);
  if (!node) return false;
  cAeLock lock(node->State());
  tAeProperty* slot = nullptr;
  for (tAeProperty& e : node->State()->properties) {
    // The search goes on past a free slot, because the same property may sit further down: with
    // slot 0 free and a match in slot 3, slot 3 is reused. Stopping early would store the property
    // twice.
    if (e.inUse && e.port == kAeDevice && e.handle == kAeDevice && e.id == id) {
      slot = &e;
      break;
    }
    if (!e.inUse && slot == nullptr) slot = &e;
  }
  // Reached only when all 128 slots are in use and none holds this property, so replacing a value
  // still works in a full table.
  if (slot == nullptr) {
    error = "no room for another property of " + name;
    return false;
  }
  *slot = {};
  // The whole slot was cleared just above, so a shorter new value leaves no bytes of the old one
  // behind it.
  slot->inUse = 1;
  slot->port = kAeDevice;
  slot->handle = kAeDevice;
  slot->id = id;
  slot->size = size;
  std::memcpy(slot->value, bytes, size);
  return true;
}

bool ShowAeBoard(cSimSystem& system, const std::string& name, FILE* out, std::string& error) {
  auto node = OpenBoard(system, name, error);
  if (!node) return false;
  // Held until the end, so the printed figures belong to one moment and RingFrames walks queues
  // that do not change under it.
  cAeLock lock(node->State());
  const tAeState& s = *node->State();
  std::fprintf(out, "pci-device=0x%x pci-subsystem=0x%x requests=%llu self-tests=%u resets=%u\n",
               s.identity.pciDeviceId, s.identity.pciSubsystemId, static_cast<unsigned long long>(s.requests),
               s.selfTests, s.resets);
  // The signed driver code is shown as its 32-bit pattern: -52025 prints as 0xffff34c7.
  std::fprintf(out, "faults error=0x%x error-count=%u error-request=0x%x interrupt=%u pulled=%u bad-read=%u\n",
               static_cast<uint32_t>(s.faults.errorCode), s.faults.errorCount, s.faults.errorRequest,
               s.faults.interruptCount, s.faults.pulled, s.faults.badRead);
  for (uint32_t p = 0; p < s.identity.portCount; ++p) {
    const tAePort& port = s.ports[p];
    std::fprintf(out,
                 "port %u speed=%llu tap=%s relay=%u mac=%02X:%02X:%02X:%02X:%02X:%02X rx=%llu tx=%llu "
                 "rx-dropped=%llu tx-dropped=%llu led=%u settings=%u,%u,%u,%u,%u,%u\n",
                 p, static_cast<unsigned long long>(port.speedBps), port.tap[0] ? port.tap : "-", port.relayPid,
                 port.mac[0], port.mac[1], port.mac[2], port.mac[3], port.mac[4], port.mac[5],
                 static_cast<unsigned long long>(port.rxFrames), static_cast<unsigned long long>(port.txFrames),
                 static_cast<unsigned long long>(port.rxDropped), static_cast<unsigned long long>(port.txDropped),
                 port.led, port.settings[0], port.settings[1], port.settings[2], port.settings[3], port.settings[4],
                 port.settings[5]);
    for (const tAeObject& o : s.objects[p])
      if (o.inUse)
        std::fprintf(out, "  object 0x%x %s state=%u monitor=%u queued=%u in=%llu dropped=%llu filtered=%llu\n",
                     o.handle, o.direction ? "transmit" : "receive", o.state, o.protocolByte1 == 1, RingFrames(node->Arena(), o.queue),
                     static_cast<unsigned long long>(o.framesIn), static_cast<unsigned long long>(o.framesDropped),
                     static_cast<unsigned long long>(o.framesFiltered));
    for (const tAeProperty& e : s.properties) {
      // Leaves out properties of the port itself, whose handle is kAeDevice, and those of the
      // device, whose port number matches no real port. What remains belongs to single objects.
      if (!e.inUse || e.port != p || e.handle == kAeDevice) continue;
      std::fprintf(out, "  property 0x%x of 0x%x:", e.id, e.handle);
      // Bytes appear in stored order, so a 32-bit 0x1234 written on a little-endian host reads 34
      // 12 00 00.
      for (uint32_t i = 0; i < e.size; ++i) std::fprintf(out, " %02x", e.value[i]);
      std::fprintf(out, "\n");
    }
  }
  return true;
}

}  // namespace kelsim::ae
