/*
 * Builds and edits simulated boards as files on disk plus a node that processes map as shared
 * state. A board is a folder under the driver root, a node whose path that folder records, and
 * optional entries in a bus table keyed by the node's real path. Adding writes the folder under a
 * hidden name, renames it into place and publishes the node last; removal marks the node pulled,
 * unwires it, deletes it and drops the folder last. The later setters go through one helper that
 * finds the board, maps its node and applies the change under the board lock.
 */
#include "simulation/kerneldriver/SimSystem.h"

#include "foundation/sysroot/kelSysroot.h"
#include "simulation/kerneldriver/SimBoard.h"
#include "simulation/kerneldriver/SimBusTable.h"
#include "simulation/kerneldriver/SimNodeFile.h"
#include "simulation/kerneldriver/ae/AeSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <algorithm>
#include <functional>

namespace kelsim {

namespace fs = std::filesystem;

namespace {

// Absolute paths as a driver would see them; they are used only through Resolve, which puts them
// below the system's root.
constexpr const char* kDriverFolder = "/proc/driver/kel";
constexpr const char* kNodeFolder = "/dev/kel";
constexpr const char* kBusTable = "/var/lib/kelsim/buses";

struct tKindDefaults {
  const char* kind;
  const char* interfaceType;
  uint32_t hardwareId;
  // The upper 16 bits hold the dongle and the lower ones the transceiver: 0x40006 is 4 << 16 | 6.
  uint32_t transceiverWord;  // dongle 4 with the kind's transceiver id
};

// Hardware ids the simulated boards report unless told otherwise.
constexpr tKindDefaults kKinds[] = {
    {"can", kCanLinInterfaceType, 0x1101, 0x40001},
    {"lin", kCanLinInterfaceType, 0x1107, 0x40006},
    {"flexray", kFlexRayInterfaceType, 29631, 0x4000D},  // the FlexRay catalogue's PCI board
};

// The result points into the constant table, so it stays valid for the whole run; null means the
// kind is unknown.
const tKindDefaults* KindDefaults(const std::string& kind) {
  for (const tKindDefaults& k : kKinds)
    if (kind == k.kind) return &k;
  return nullptr;
}

// Leaves `tag` untouched when the name is unknown, so callers must test the result before using
// it.
bool BusTag(const std::string& bus, uint32_t& tag) {
  if (bus == "pci") tag = kBusTagPci;
  else if (bus == "usb") tag = kBusTagUsb;
  else if (bus == "module") tag = kBusTagModule;
  else if (bus == "controller") tag = kBusTagController;
  else return false;
  return true;
}

bool MakeFolders(const std::string& path, std::string& error) {
  std::error_code ec;
  // A folder that already exists is no error here, which lets each add call this for the shared
  // folders again.
  fs::create_directories(path, ec);
  if (ec) {
    error = "cannot create " + path + ": " + ec.message();
    return false;
  }
  return true;
}

// Writes a new file (never through a planted link) with `bytes`.
bool WriteNewFile(const std::string& path, const void* bytes, size_t size, std::string& error) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; O_TRUNC
  // empties a regular file that is already there.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  // Zero bytes count as success without a write, so an empty chassis name still leaves an empty
  // file. A short write counts as failure.
  const bool ok = size == 0 || ::write(fd, bytes, size) == static_cast<ssize_t>(size);
  // close comes first in the condition so that the descriptor is released even when the write
  // failed.
  if (::close(fd) != 0 || !ok) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

// Stores the four raw bytes in host order, not text: 0x1101 becomes 01 11 00 00 on a little-endian
// machine.
bool WriteWord(const std::string& folder, const char* name, uint32_t value, std::string& error) {
  return WriteNewFile(folder + "/" + name, &value, sizeof value, error);
}

// Gives an empty string when the path does not exist, so it has to run while the file is still
// there. Bus table entries are matched on this resolved form.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Names the bus of each port the bus table wires to one (a port on a TAP
// keeps its TAP).
void NameBuses(const std::string& tablePath, tBoardInfo& info) {
  std::vector<tBusMember> members;
  std::string tableError;
  // A table that cannot be opened leaves `members` empty, and the ports then simply stay without a
  // bus.
  if (auto table = cBusTable::Open(tablePath, false, tableError)) members = table->Members();
  const std::string real = RealPath(info.nodePath);
  for (tPortInfo& port : info.ports)
    for (const tBusMember& m : members)
      if (port.bus.empty() && m.port == port.index && real == m.node) port.bus = m.bus;
}

// Makes an empty folder of a name of its own in `root` that no scan or
// listing takes for a board: hidden from the scan's pattern and not a valid
// board name. Empty on error.
std::string MakeHiddenFolder(const std::string& root, const std::string& name, std::string& error) {
  // mkdtemp replaces the six X characters in the string itself, so `path` holds the real folder
  // name afterwards. The '#' is what IsValidBoardName refuses.
  std::string path = root + "/.#" + name + ".XXXXXX";
  if (!::mkdtemp(path.data())) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return {};
  }
  ::chmod(path.c_str(), 0755);  // the board's folder once placed
  return path;
}

// FNV-1a over the name, cut to 28 bits with bit 28 then set. The result lies in 0x10000000 to
// 0x1FFFFFFF, so it is never 0, and the same name gives the same number on each run.
uint32_t SerialFromName(const std::string& name) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  return (hash & 0x0FFFFFFF) | 0x10000000;
}

// Links the prepared node into place after `delayMs` from a detached
// process, so the node appears later than the rest of the tree.
bool PublishLater(const std::string& prepared, const std::string& node, uint32_t delayMs, std::string& error) {
  // Only async-signal-safe calls after fork: the caller may run threads.
  const char* from = prepared.c_str();
  const char* to = node.c_str();
  struct timespec delay {};
  // Split because tv_nsec must stay below one second: 2500 ms becomes 2 s and 500000000 ns.
  delay.tv_sec = delayMs / 1000;
  delay.tv_nsec = long(delayMs % 1000) * 1000000L;
  // Forks twice: the middle process exits at once and is reaped below, while the inner one does
  // the waiting and is adopted by the system. The caller is therefore not held up for the delay
  // and keeps no zombie.
  const pid_t child = ::fork();
  if (child < 0) {
    error = std::string("cannot fork: ") + std::strerror(errno);
    return false;
  }
  if (child == 0) {
    if (::fork() == 0) {
      // Detached: holds none of the caller's pipes or terminal open.
      ::setsid();
      // Opened before the loop that points descriptors 0 to 2 at it; dup2 copies do not inherit
      // the close-on-exec flag.
      const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      if (null >= 0)
        for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
      // nanosleep writes the remaining time back into `delay`, so a signal only interrupts the
      // wait and does not restart it from the full length.
      while (::nanosleep(&delay, &delay) != 0 && errno == EINTR) {
      }
      // link refuses an existing name, so an old node at that path is removed and the link tried
      // once more. Once linked, the node has two names, and dropping the prepared one leaves the
      // final one.
      if (::link(from, to) != 0 && errno == EEXIST) {
        ::unlink(to);
        (void)::link(from, to);
      }
      ::unlink(from);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // True means the helper was started, not that the node is there already.
  return true;
}

}  // namespace

// Fills exactly three bytes: "B2" gives 'B', '2', NUL, while "A01" fills the field and has no
// terminator, so `field` must not be read as a C string. A NUL inside the text is refused because
// it would look like padding.
bool CcaRevisionField(const std::string& text, char field[3]) {
  if (text.empty() || text.size() > 3 || text.find('\0') != std::string::npos) return false;
  std::memset(field, 0, 3);
  std::memcpy(field, text.data(), text.size());
  return true;
}

// Splits at the first colon and the first dot, so "0x1a:3.0" gives 26, 3 and 0. The outputs are
// written only after all three parts have passed.
bool ParsePciLocation(const std::string& text, uint32_t& bus, uint32_t& device, uint32_t& function) {
  const auto colon = text.find(':'), dot = text.find('.');
  if (colon == std::string::npos || dot == std::string::npos || dot < colon) return false;
  const std::string parts[3] = {text.substr(0, colon), text.substr(colon + 1, dot - colon - 1), text.substr(dot + 1)};
  uint32_t values[3];
  for (int i = 0; i < 3; ++i) {
    // strtoul itself would accept leading blanks and a sign, and would wrap "-1" to a huge value;
    // demanding a digit first rules these out.
    if (parts[i].empty() || !std::isdigit(static_cast<unsigned char>(parts[i][0]))) return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 follows C prefixes, so "010" is 8 and "0x10" is 16.
    const unsigned long v = std::strtoul(parts[i].c_str(), &end, 0);
    // `end` must reach the terminator, which refuses "3x" and the "3.4" left over from "1:2.3.4".
    // The upper bound matters where unsigned long has 64 bits and the cast below would drop the
    // high ones.
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFul) return false;
    values[i] = uint32_t(v);
  }
  bus = values[0];
  device = values[1];
  function = values[2];
  return true;
}

// 0 stands for "not a device property"; SetValue relies on it to go on to the port keys.
uint32_t DevicePropertyOfKey(const std::string& key) {
  static const struct {
    const char* key;
    uint32_t id;
  } kKeys[] = {{"link-width", 0xE20018},       {"link-width-max", 0xE20019},
               {"link-speed", 0xE2001A},       {"link-speed-max", 0xE2001B},
               {"fpga-temperature", 0xE2001D}, {"fpga-temperature-limit", 0xE2001E}};
  for (const auto& k : kKeys)
    if (key == k.key) return k.id;
  return 0;
}

// The name becomes a folder name and part of the node path, so '/' and '\\' are not in the
// accepted set: the first would change the folder, the second separates the parts of a node name.
bool IsValidBoardName(const std::string& name) {
  // "." and ".." would pass the character test below, so they are refused by name. The size must
  // stay below kNameSize, which leaves one byte for the terminator.
  if (name.empty() || name.size() >= kNameSize || name == "." || name == "..") return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '{' || c == '}'))
      return false;
  return true;
}

// Trailing slashes go because Resolve appends paths that start with one: "/tmp/sim//" becomes
// "/tmp/sim". A lone "/" is kept, since an empty root has another meaning.
cSimSystem::cSimSystem(std::string root) : m_root(std::move(root)) {
  while (m_root.size() > 1 && m_root.back() == '/') m_root.pop_back();
}

// With a root of its own this is plain joining, so `absolute` must begin with '/'. An empty root
// is looked up in the sysroot at each call rather than fixed when the object is made.
std::string cSimSystem::Resolve(const std::string& absolute) const {
  return m_root.empty() ? kelsysroot::Resolve(absolute) : m_root + absolute;
}

std::string cSimSystem::DriverRoot() const { return Resolve(kDriverFolder); }
std::string cSimSystem::NodeFolder() const { return Resolve(kNodeFolder); }
std::string cSimSystem::BusTablePath() const { return Resolve(kBusTable); }

// Checks the parameters first, then stages the tree, places it, prepares the node and publishes
// it. `info` is read back through FindBoard instead of being filled from `params`, so with a node
// delay it can come back with nodePresent false.
bool cSimSystem::CreateBoard(const tBoardParams& params, tBoardInfo& info, std::string& error) {
  const tKindDefaults* kind = KindDefaults(params.kind);
  if (!kind) {
    error = "unknown board kind: " + params.kind + " (can, lin, flexray)";
    return false;
  }
  uint32_t busTag = 0;
  if (!BusTag(params.bus, busTag)) {
    error = "unknown bus: " + params.bus + " (pci, usb, module, controller)";
    return false;
  }
  if (params.ports < 1 || params.ports > kMaxPorts) {
    error = "port count must be 1 to 6";
    return false;
  }
  char cca[3];
  if (!CcaRevisionField(params.ccaRevision, cca)) {
    error = "the CCA revision must have 1 to 3 characters";
    return false;
  }
  // Calls itself on a copy that has a name, so the nesting goes one level deep.
  if (params.name.empty()) {
    tBoardParams named = params;
    return CreateUnderFreeName([&](const std::string& free) {
      named.name = free;
      return CreateBoard(named, info, error);
    });
  }
  const std::string& name = params.name;
  if (!IsValidBoardName(name)) {
    error = "invalid board name: " + name;
    return false;
  }
  const std::string deviceFolder = DriverRoot() + "/" + name;
  // Only an early answer: two adds can both get past this test, and the rename in PlaceTree then
  // decides which one gets the name.
  if (::access(deviceFolder.c_str(), F_OK) == 0) {
    error = "a board named " + name + " exists";
    return false;
  }
  if (!MakeFolders(NodeFolder(), error) || !MakeFolders(fs::path(BusTablePath()).parent_path(), error)) return false;
  // Opened before its path is resolved further down, because RealPath gives nothing for a file
  // that does not exist.
  if (!cBusTable::Open(BusTablePath(), true, error)) return false;

  // The second "\\0" is a backslash and the digit 0, not a NUL:
  // /dev/kel/kelsim0\vornDeviceInterface_ens\0 is a single file in the node folder.
  const std::string nodePath = NodeFolder() + "/" + name + "\\" + kind->interfaceType + "\\0";
  // The same limit as in NodePathOf, which passes over longer interfacePath files; a board beyond
  // it could be created but not found again.
  if (nodePath.size() > 255) {
    error = "node path longer than 255 characters: " + nodePath;
    return false;
  }

  tBoardSetup setup;
  tBoardIdentity& id = setup.identity;
  std::snprintf(id.kind, sizeof id.kind, "%s", kind->kind);
  std::snprintf(id.deviceName, sizeof id.deviceName, "%s", name.c_str());
  std::snprintf(id.interfaceType, sizeof id.interfaceType, "%s", kind->interfaceType);
  id.hardwareId = params.hardwareId.value_or(kind->hardwareId);
  id.serialNumber = params.serialNumber.value_or(SerialFromName(name));
  id.portCount = params.ports;
  id.busTag = busTag;
  id.hardwareRevision = params.hardwareRevision;
  id.slotNumber = params.slotNumber;
  id.pciBus = params.pciBus;
  id.pciDevice = params.pciDevice;
  id.pciFunction = params.pciFunction;
  setup.values.fpgaState = kFpgaReady;
  setup.values.fpgaVersion = params.fpgaVersion;
  setup.firmwareVersion = params.firmwareVersion;
  setup.transceiverWord = params.transceiverWord.value_or(kind->transceiverWord);
  setup.busTablePath = RealPath(BusTablePath());
  if (setup.busTablePath.empty() || setup.busTablePath.size() >= kPathSize) {
    error = "cannot resolve the bus table path";
    return false;
  }

  // The tree first, whole, the node last: a scan never finds a node without
  // tree, nor a tree without its files. Placing the tree claims the name, so
  // the node is prepared only by the one add that holds it.
  const std::string staged = StageTree(name, error);
  if (staged.empty()) return false;
  const std::string busProps = staged + "/busProperties";
  const std::string devProps = staged + "/deviceProperties";
  const std::string stagedInterface = staged + "/deviceInterfaces/" + kind->interfaceType + "\\0";
  // The chain stops at the first failure, so `error` keeps the message of the step that failed.
  bool ok = MakeFolders(stagedInterface, error) && MakeFolders(busProps, error) && MakeFolders(devProps, error) &&
            WriteNewFile(stagedInterface + "/interfacePath", nodePath.data(), nodePath.size(), error) &&
            WriteWord(busProps, "busType", busTag, error) && WriteWord(devProps, "PID", id.hardwareId, error) &&
            WriteWord(devProps, "NumPorts", id.portCount, error) &&
            WriteWord(devProps, "HwRevision", id.hardwareRevision, error) &&
            WriteWord(devProps, "SerialNum", id.serialNumber, error) &&
            WriteWord(devProps, "SlotNum", uint32_t(id.slotNumber), error) &&
            WriteWord(devProps, "ChassisType", 0, error) &&
            WriteNewFile(devProps + "/ChassisName", params.chassisName.data(), params.chassisName.size(), error) &&
            WriteNewFile(devProps + "/CcaRevision", cca, sizeof cca, error);
  // Only a PCI board gets these files; the hardware id written as PID serves as device and
  // subsystem id too.
  if (ok && busTag == kBusTagPci)
    ok = WriteWord(busProps, "pciBusNumber", id.pciBus, error) &&
         WriteWord(busProps, "pciDeviceNumber", id.pciDevice, error) &&
         WriteWord(busProps, "pciFunctionNumber", id.pciFunction, error) &&
         WriteWord(busProps, "pciDeviceID", id.hardwareId, error) &&
         WriteWord(busProps, "pciSubsystemID", id.hardwareId, error) &&
         WriteWord(busProps, "pciRevision", id.hardwareRevision, error);
  // Lowest byte first, whatever the host's byte order: 0x030201 is written as 01 02 03.
  const uint8_t minor[3] = {uint8_t(params.minorRevision), uint8_t(params.minorRevision >> 8),
                            uint8_t(params.minorRevision >> 16)};
  if (ok && (busTag == kBusTagModule || busTag == kBusTagController))
    ok = WriteNewFile(devProps + "/EnsQseriesMinorRevision", minor, sizeof minor, error);
  if (ok && busTag == kBusTagModule)
    ok = WriteWord(devProps, "EnsChassisProductCategory", params.chassisCategory, error) &&
         WriteWord(devProps, "EnsChassisBusNumber", params.chassisBus, error) &&
         WriteWord(devProps, "EnsChassisDeviceNumber", params.chassisDevice, error) &&
         WriteWord(devProps, "EnsChassisFunctionNumber", params.chassisFunction, error);
  // Records whether this call owns the name, which the cleanup below needs to know.
  bool placed = false;
  if (ok) ok = placed = PlaceTree(staged, name, error);
  std::string prepared;
  if (ok) {
    ::unlink(PreparedNodePath(nodePath).c_str());  // left by an add that was killed
    // The node is built complete under its prepared name, so it is not visible at `nodePath`
    // before it is filled.
    prepared = PrepareNode(nodePath, setup, error);
    ok = !prepared.empty();
  }
  // Without a delay the node is published before the call returns; with one, a separate process
  // does it later.
  if (ok) ok = params.nodeDelayMs ? PublishLater(prepared, nodePath, params.nodeDelayMs, error)
                                : PublishNode(prepared, nodePath, error);
  if (!ok) {
    std::error_code ec;
    // Takes the messages of the cleanup so that `error` still tells why the add failed.
    std::string ignored;
    // After the rename the staged path is gone and the tree must be removed by name. Before it,
    // the name may belong to another add's board, so only the staged folder is deleted.
    if (placed) RemoveTree(name, ignored);
    else fs::remove_all(staged, ec);
    if (!prepared.empty()) ::unlink(prepared.c_str());
    return false;
  }
  return FindBoard(name, info, error);
}

// With kelsim0 and kelsim1 present, the first name tried is kelsim2. Numbers freed by a removal
// are used again, since the search starts at 0 each time.
bool cSimSystem::CreateUnderFreeName(const std::function<bool(const std::string& name)>& create) const {
  for (int i = 0;; ++i) {
    const std::string name = "kelsim" + std::to_string(i);
    const std::string device = DriverRoot() + "/" + name;
    if (::access(device.c_str(), F_OK) == 0) continue;
    if (create(name)) return true;
    // Tells a lost race from a real failure: if the folder exists now, another add took the name
    // and the next number is tried; if not, trying further names would not help.
    if (::access(device.c_str(), F_OK) != 0) return false;  // else another add took it first
  }
}

// Reads only the tree and never opens the node, so it also works for a board whose node has not
// appeared yet. The first readable interface entry wins.
bool cSimSystem::NodePathOf(const std::string& name, std::string& nodePath, std::string& interfaceType,
                            std::string& error) {
  if (!IsValidBoardName(name)) {
    error = "invalid board name: " + name;
    return false;
  }
  std::error_code ec;
  const fs::path interfaces = fs::path(DriverRoot()) / name / "deviceInterfaces";
  // If the folder is missing, the error-code form gives an empty range, and the call ends in the
  // "no simulated board" message below.
  for (const auto& entry : fs::directory_iterator(interfaces, ec)) {
    const std::string folder = entry.path().filename().string();
    // The part before the backslash is the interface type; a folder without one is not an
    // interface entry.
    const auto cut = folder.find('\\');
    if (cut == std::string::npos) continue;
    std::error_code sizeError;
    const std::string pathFile = (entry.path() / "interfacePath").string();
    const auto size = fs::file_size(pathFile, sizeError);
    if (sizeError || size > 255) continue;
    try {
      std::string content(size, '\0');
      const int fd = ::open(pathFile.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      const ssize_t got = ::read(fd, content.data(), content.size());
      ::close(fd);
      // Fewer bytes than the size read before means the file changed in between, so the entry is
      // skipped rather than used cut short.
      if (got != static_cast<ssize_t>(size)) continue;
      nodePath = content;
      interfaceType = folder.substr(0, cut);
      return true;
    } catch (const std::exception&) {
      continue;
    }
  }
  error = "no simulated board named " + name;
  return false;
}

// Succeeds as soon as the tree names a node. A node that cannot be mapped is not an error, so
// callers that need it must test nodePresent.
bool cSimSystem::FindBoard(const std::string& name, tBoardInfo& info, std::string& error) {
  std::string nodePath, interfaceType;
  if (!NodePathOf(name, nodePath, interfaceType, error)) return false;
  info = {};
  info.name = name;
  info.interfaceType = interfaceType;
  info.nodePath = nodePath;
  info.interfaceFolder = DriverRoot() + "/" + name + "/deviceInterfaces/" + interfaceType + "\\0";
  std::shared_ptr<cMappedNode> node = cMappedNode::Open(nodePath);
  if (!node) {
    // An automotive-Ethernet board, or a node not there (yet).
    if (ae::DescribeAeBoard(nodePath, info)) NameBuses(BusTablePath(), info);
    return true;
  }
  tBoardIdentity identity{};
  tPortState ports[kMaxPorts]{};
  // What ended processes held is not shown as held.
  cSimBoard(*node).ReleaseEndedProcesses();
  {
    // The lock covers just the two copies; building strings and reading the bus table happen later
    // on the private copies.
    cBoardLock lock(node->State());
    identity = node->State()->identity;
    std::memcpy(ports, node->State()->ports, sizeof ports);
  }
  info.nodePresent = true;
  // strnlen bounds the read to the array even if it holds no terminator.
  info.kind.assign(identity.kind, strnlen(identity.kind, sizeof identity.kind));
  info.hardwareId = identity.hardwareId;
  info.serialNumber = identity.serialNumber;
  // The count comes from shared memory and indexes `ports`, so it is capped at the array's size.
  info.portCount = std::min<uint32_t>(identity.portCount, kMaxPorts);
  for (uint32_t p = 0; p < info.portCount; ++p)
    info.ports.push_back(tPortInfo{p, {}, ports[p].interfaceState, ports[p].framesTransmitted,
                                   ports[p].framesReceived, ports[p].framesDropped});
  // Has to come after nodePath and the ports are filled, since it matches on both.
  NameBuses(BusTablePath(), info);
  return true;
}

// A missing driver root gives an empty list and true. Folders still being staged or deleted have
// names that fail IsValidBoardName, and a folder without a usable interface entry is left out.
bool cSimSystem::ListBoards(std::vector<tBoardInfo>& boards, std::string& error) {
  boards.clear();
  std::error_code ec;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(DriverRoot(), ec))
    if (entry.is_directory(ec)) names.push_back(entry.path().filename().string());
  // Directory order is unspecified, so sorting makes the list repeatable. It is plain text order:
  // kelsim10 comes before kelsim2.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    tBoardInfo info;
    std::string ignored;
    if (IsValidBoardName(name) && FindBoard(name, info, ignored)) boards.push_back(std::move(info));
  }
  (void)error;
  return true;
}

// The order matters: the node path is stored in the tree, so it is read first, and the tree goes
// last. Until then the name stays taken, and a removal that was cut short can be repeated.
bool cSimSystem::RemoveBoard(const std::string& name, std::string& error) {
  std::string nodePath, interfaceType;
  if (!NodePathOf(name, nodePath, interfaceType, error)) return false;
  // Handles still open on the node find the board gone, as on a real one.
  if (interfaceType == kCanLinInterfaceType || interfaceType == kFlexRayInterfaceType) {
    tFaultParams pulled;
    pulled.pulled = true;
    std::string ignored;
    // The result is dropped on purpose: a board whose node never appeared must still be removable.
    SetFaults(name, pulled, ignored);
  }
  // Resolved before the node is unlinked, since afterwards realpath would fail and the board's bus
  // entries could not be found.
  const std::string real = RealPath(nodePath);
  std::string tableError;
  if (auto table = cBusTable::Open(BusTablePath(), false, tableError); table && !real.empty())
    table->RemoveNode(real);
  // Only a node inside the node folder is ours to delete.
  if (fs::path(nodePath).parent_path() == fs::path(NodeFolder())) {
    ::unlink(nodePath.c_str());
    ::unlink(PreparedNodePath(nodePath).c_str());
  }
  return RemoveTree(name, error);
}

std::string cSimSystem::StageTree(const std::string& name, std::string& error) const {
  if (!MakeFolders(DriverRoot(), error)) return {};
  // Made inside the driver root itself so that the later rename stays within one directory.
  return MakeHiddenFolder(DriverRoot(), name, error);
}

// rename replaces an empty folder but fails on one with content. The staged tree must therefore
// hold its files before it is placed, or the name would not be claimed against a second add.
bool cSimSystem::PlaceTree(const std::string& staged, const std::string& name, std::string& error) const {
  const std::string device = DriverRoot() + "/" + name;
  if (::rename(staged.c_str(), device.c_str()) != 0) {
    error = errno == ENOTEMPTY || errno == EEXIST ? "a board named " + name + " exists"
                                                  : "cannot place the tree of " + name + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// The rename lands on the empty folder just made, which it may replace. If no hidden folder can be
// made at all, the tree is deleted where it stands.
bool cSimSystem::RemoveTree(const std::string& name, std::string& error) const {
  const std::string device = DriverRoot() + "/" + name;
  std::string ignored;
  std::string hidden = MakeHiddenFolder(DriverRoot(), name, ignored);
  if (!hidden.empty() && ::rename(device.c_str(), hidden.c_str()) != 0) {
    // Saved because rmdir can overwrite errno.
    const int failure = errno;
    ::rmdir(hidden.c_str());
    // No tree under that name is already the wanted result.
    if (failure == ENOENT) return true;
    hidden.clear();
  }
  // Where the folder cannot be moved (a lower layer of an overlay) it is
  // deleted in place.
  if (hidden.empty()) hidden = device;
  std::error_code ec;
  fs::remove_all(hidden, ec);
  if (ec) {
    error = "cannot remove the tree of " + name + ": " + ec.message();
    return false;
  }
  return true;
}

// The port count and the real path both come from the node, so a board without one is refused
// here.
bool cSimSystem::Connect(const std::string& name, uint32_t port, const std::string& bus, std::string& error) {
  tBoardInfo info;
  if (!FindBoard(name, info, error)) return false;
  if (!info.nodePresent) {
    error = "the node of " + name + " is not present";
    return false;
  }
  // Ports count from 0, so a board with two ports accepts 0 and 1.
  if (port >= info.portCount) {
    error = "board " + name + " has no port " + std::to_string(port);
    return false;
  }
  auto table = cBusTable::Open(BusTablePath(), true, error);
  return table && table->Connect(RealPath(info.nodePath), port, bus, error);
}

bool cSimSystem::Disconnect(const std::string& name, uint32_t port, std::string& error) {
  tBoardInfo info;
  if (!FindBoard(name, info, error)) return false;
  auto table = cBusTable::Open(BusTablePath(), false, error);
  if (!table) return false;
  // There is no range check on the port: whatever the table does not find is reported as being on
  // no bus.
  if (!table->Disconnect(RealPath(info.nodePath), port)) {
    error = "port " + std::to_string(port) + " of " + name + " is on no bus";
    return false;
  }
  return true;
}

namespace {

// Runs `change` on the live shared state with the board lock held, so `change` should be short.
// FindBoard takes and releases that lock itself, which is why it is called before the lock is
// taken here.
bool WithBoard(cSimSystem& system, const std::string& name, std::string& error,
               const std::function<bool(const cMappedNode&, tBoardState&)>& change) {
  tBoardInfo info;
  if (!system.FindBoard(name, info, error)) return false;
  std::shared_ptr<cMappedNode> node = cMappedNode::Open(info.nodePath);
  if (!node) {
    error = "the node of " + name + " is not present";
    return false;
  }
  // Declared after `node`, so it is destroyed first and the lock is released while the mapping
  // still exists.
  cBoardLock lock(node->State());
  return change(*node, *node->State());
}

}  // namespace

bool cSimSystem::SetFaults(const std::string& name, const tFaultParams& params, std::string& error) {
  return WithBoard(*this, name, error, [&](const cMappedNode& node, tBoardState& state) {
    tFaults& f = state.faults;
    // Clearing comes before the single fields, so clear together with busyCount leaves that one
    // fault alone. It also undoes a pulled board and paused transmission.
    if (params.clear) f = {};
    if (params.busyCount) f.busyCount = *params.busyCount;
    if (params.busyRequest) f.busyRequest = *params.busyRequest;
    if (params.errorCode) f.errorCode = *params.errorCode;
    if (params.errorCount) f.errorCount = *params.errorCount;
    if (params.errorRequest) f.errorRequest = *params.errorRequest;
    if (params.ioctlErrno) f.ioctlErrno = *params.ioctlErrno;
    if (params.ioctlErrnoCount) f.ioctlErrnoCount = *params.ioctlErrnoCount;
    if (params.ioctlErrnoRequest) f.ioctlErrnoRequest = *params.ioctlErrnoRequest;
    if (params.errorAction) f.errorAction = *params.errorAction;
    if (params.errorProperty) f.errorProperty = *params.errorProperty;
    // Unset and false differ: unset keeps the current state, false lets transmission go on.
    if (params.transmitPaused) f.transmitPaused = *params.transmitPaused ? 1 : 0;
    // This can only set the flag; putting the board back takes `clear`.
    if (params.pulled) f.pulled = 1;
    // Runs after the faults have changed and still under the lock, once for each port.
    for (uint32_t p = 0; p < state.identity.portCount && p < kMaxPorts; ++p) cSimBoard(node).WriteStatusWord(p);
    WakeAll(&state.eventSequence);  // blocked waits see a pulled board now
    return true;
  });
}

bool cSimSystem::SetSelfTest(const std::string& name, const tSelfTestParams& params, std::string& error) {
  // Checked before the board is touched, because the steps are copied into a fixed array and a
  // refused script must leave the old one whole.
  if (params.steps && params.steps->size() > kMaxSelfTestSteps) {
    error = "at most " + std::to_string(kMaxSelfTestSteps) + " self-test steps";
    return false;
  }
  return WithBoard(*this, name, error, [&](const cMappedNode&, tBoardState& state) {
    tSelfTestScript& t = state.selfTest;
    if (params.clear) {
      // Only the count is reset; the old step values stay in the array but no longer count.
      t.stepCount = 0;
      t.stopStatus = t.progressStatus = 0;
      t.progressFailAt = 0;
    }
    if (params.steps) {
      t.stepCount = uint32_t(params.steps->size());
      std::copy(params.steps->begin(), params.steps->end(), t.steps);
    }
    if (params.stopStatus) t.stopStatus = *params.stopStatus;
    if (params.progressStatus) t.progressStatus = *params.progressStatus;
    if (params.progressCall) t.progressFailAt = *params.progressCall;
    return true;
  });
}

// As with the faults, clearing comes first and the given fields are set on top of it.
bool cSimSystem::SetReload(const std::string& name, const tReloadParams& params, std::string& error) {
  return WithBoard(*this, name, error, [&](const cMappedNode&, tBoardState& state) {
    tReloadScript& r = state.reload;
    if (params.clear) {
      r.awayMs = 0;
      r.hasSignature = r.hasValue = 0;
      r.awayUntilNs = 0;
    }
    if (params.awayMs) r.awayMs = *params.awayMs;
    // A separate flag marks the word as given, so 0 can be a real signature and is not taken for
    // "unset"; the same holds for `value`.
    if (params.signature) {
      r.hasSignature = 1;
      r.signature = *params.signature;
    }
    if (params.value) {
      r.hasValue = 1;
      r.value = *params.value;
    }
    return true;
  });
}

// Tries the board keys first, then the device properties, then the port keys. `port` has no effect
// on the first two groups.
bool cSimSystem::SetValue(const std::string& name, const std::string& key, int32_t port, uint32_t value,
                          std::string& error) {
  return WithBoard(*this, name, error, [&](const cMappedNode& node, tBoardState& state) {
    if (key == "fpga-state") state.values.fpgaState = value;
    else if (key == "fpga-version") state.values.fpgaVersion = value;
    else if (key == "device-state") state.values.deviceState = value;
    else if (const uint32_t id = DevicePropertyOfKey(key)) {
      // Remembers the first free slot but keeps searching, since the key may sit in a later slot
      // and must not be stored twice.
      tKeyValue* free = nullptr;
      for (tKeyValue& kv : state.deviceValues) {
        if (kv.inUse && kv.key == id) {
          kv.value = value;
          return true;
        }
        if (!kv.inUse && !free) free = &kv;
      }
      if (!free) {
        error = "no room for another device value";
        return false;
      }
      *free = {1, id, 0, value};
    } else {
      const uint32_t count = std::min<uint32_t>(state.identity.portCount, kMaxPorts);
      // Compared as signed numbers so that -1 passes; as unsigned it would become the largest
      // value and be refused.
      if (port >= int32_t(count)) {
        error = "board " + name + " has no port " + std::to_string(port);
        return false;
      }
      // A half-open range: on a board with two ports, port 1 gives 1 to 2, and a negative port
      // gives 0 to 2.
      const uint32_t first = port < 0 ? 0 : uint32_t(port), last = port < 0 ? count : uint32_t(port) + 1;
      for (uint32_t p = first; p < last; ++p) {
        tPortState& ps = state.ports[p];
        if (key == "port-state") ps.portState = value;
        else if (key == "firmware-version") ps.firmwareVersion = value;
        else if (key == "transceiver") ps.transceiverWord = value;
        else if (key == "dongle-revision") ps.transceiverAttr[0] = value;
        else if (key == "dongle-firmware") ps.transceiverAttr[1] = value;
        else if (key == "ready") {
          // Any value but 0 is stored as 1, and the port's status word is written anew to follow
          // the change.
          ps.ready = value ? 1 : 0;
          cSimBoard(node).WriteStatusWord(p);
        }
        else {
          // The key is the same in each pass, so an unknown one fails in the first pass, before
          // any port has changed.
          error = "unknown setting: " + key;
          return false;
        }
      }
    }
    return true;
  });
}

// The whole state is copied under the board lock, so the caller gets one consistent moment and can
// read it without holding the lock.
bool cSimSystem::ReadState(const std::string& name, tBoardState& state, std::string& error) {
  return WithBoard(*this, name, error, [&](const cMappedNode&, tBoardState& shared) {
    std::memcpy(static_cast<void*>(&state), &shared, sizeof state);
    return true;
  });
}

}  // namespace kelsim
