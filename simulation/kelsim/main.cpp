// kelsim: creates, lists, wires and removes simulated boards in a sysroot.
#include "foundation/sysroot/kelSysroot.h"
#include "kelvornDeviceModels.h"
#include "simulation/kerneldriver/SimSystem.h"
#include "simulation/kerneldriver/ae/AeNodeLayout.h"
#include "simulation/kerneldriver/ae/AeSystem.h"
#include "examples/SimulatedInstallation.h"
#include "simulation/kelsim/InstalledFiles.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Turns one command line into one operation on the simulated boards below a root folder. main
// takes off a leading --root, sorts the remaining words into a tArguments and passes it to the
// handler of the command. A handler checks the word count and option names, converts the options
// into a parameter struct and makes the library call, which reports trouble through a bool and an
// error text. Boards of kind ae have their own library functions, so several handlers look up the
// kind and branch. The handler's result is the exit code, and results go to stdout while messages
// go to stderr.
const char kUsage[] =
    "usage: kelsim [--root DIR] COMMAND [ARGS]\n"
    "The simulated system lives below DIR, or below KELVORN_SYSROOT.\n"
    "Commands:\n"
    "  create KIND [--name NAME] [--ports N] [--bus pci|usb|module|controller]\n"
    "         [--pid ID] [--serial N] [--revision N] [--slot N] [--fpga-version N]\n"
    "         [--firmware-version N] [--transceiver WORD] [--node-delay MS]\n"
    "         [--chassis-category N] [--chassis-bus N] [--chassis-device N]\n"
    "         [--chassis-function N] [--minor-revision 0xCCBBAA] [--cca-revision TEXT]\n"
    "         [--pci-location BUS:DEV.FN] [--chassis-name TEXT]\n"
    "                             KIND is can, lin or flexray; prints the board name\n"
    "                             (NAME may carry a GUID in braces)\n"
    "  create ae [--name NAME] [--ports N] [--pid ID] [--pci-device ID]\n"
    "         [--pci-subsystem ID] [--serial N] [--speed MBITS] [--cca-revision TEXT]\n"
    "         [--alternate-revision TEXT] [--pci-location BUS:DEV.FN] [--chassis-name TEXT]\n"
    "                             an automotive-Ethernet board (1-6 ports, link speed\n"
    "                             in Mbit/s, 100 by default; PCI device 31261 unless\n"
    "                             --pid or --pci-device names one)\n"
    "  install                    lays out a simulated installation for any program:\n"
    "                             the product folders (data, database cache, port\n"
    "                             settings, firmware with the simulated boards'\n"
    "                             images), and from kelsim's build folder or its\n"
    "                             installation the status texts (into the English\n"
    "                             error-text folder) and kelvrnipstackp (linked at\n"
    "                             the IP-stack library's launch path); and a link\n"
    "                             to the host's /sys/class/net\n"
    "  list                       one line per board\n"
    "  show NAME                  identity, ports, faults, counters, device actions\n"
    "                             and device-property writes of a board\n"
    "  remove NAME|--all          removes boards with their tree and wiring\n"
    "  connect NAME PORT BUS      puts a port (0-5) on a virtual bus\n"
    "  connect NAME PORT tap:IF [--owner PID]\n"
    "                             wires a port of an ae board to the TAP IF (created\n"
    "                             persistent, up, without IPv6 autoconfiguration); a\n"
    "                             relay process serves it while PID (by default the\n"
    "                             caller of kelsim; 0: until removed) runs\n"
    "  disconnect NAME PORT       takes a port off its bus\n"
    "  fault NAME [--busy N] [--busy-request R] [--error CODE] [--error-count N]\n"
    "         [--error-request R] [--error-action A] [--error-property ID] [--errno E]\n"
    "         [--errno-count N] [--errno-request R] [--transmit-pause 1|0] [--pulled]\n"
    "         [--clear]\n"
    "                             injects faults (request R: 1-44, 0 for any; A: the\n"
    "                             error answers only device actions of code A; ID:\n"
    "                             only writes of object property ID; a transmit\n"
    "                             pause keeps output frames in their queues;\n"
    "                             --pulled: the board is taken out under its open\n"
    "                             handles, every request fails with ENODEV)\n"
    "  fault AE-NAME [--error CODE] [--error-count N] [--error-request CODE]\n"
    "         [--interrupt N] [--pulled] [--bad-read KIND] [--clear]\n"
    "                             the same for an ae board (CODE: 0x200101-0x200119;\n"
    "                             --interrupt: N blocking requests answer -52025;\n"
    "                             --pulled: the board is taken out under its open\n"
    "                             handles, every request fails with ENODEV;\n"
    "                             --bad-read: the next read that delivers frames\n"
    "                             reports its first frame too-long (1 byte longer\n"
    "                             than its buffer), negative (the length's top bit\n"
    "                             set) or too-many (one descriptor more than given))\n"
    "  selftest NAME [--steps P,P,...] [--stop-status CODE] [--progress-status CODE]\n"
    "         [--progress-call N] [--clear]\n"
    "                             scripts the self test of a CAN, LIN or FlexRay board:\n"
    "                             each progress call answers the next percent of\n"
    "                             --steps (the last repeats; default 50 more a call),\n"
    "                             progress call N from the start answers CODE, the\n"
    "                             stop answers --stop-status (0 passes)\n"
    "  reload NAME [--away MS] [--signature WORD] [--value WORD] [--clear]\n"
    "                             what a CAN, LIN or FlexRay board does when an FPGA\n"
    "                             image load ends: its device state reads \"not open\"\n"
    "                             for MS ms (0: it stays), its FPGA state reads WORD\n"
    "                             (default 0xF00D0000), its FPGA version VALUE\n"
    "  set NAME KEY VALUE [--port P]\n"
    "                             KEY: fpga-state, fpga-version, device-state,\n"
    "                             port-state, firmware-version, transceiver, ready,\n"
    "                             dongle-revision, dongle-firmware;\n"
    "                             for any board: link-width, link-width-max,\n"
    "                             link-speed, link-speed-max,\n"
    "                             fpga-temperature (millidegrees), fpga-temperature-limit;\n"
    "                             for an ae board: speed (Mbit/s); crc-errors (the\n"
    "                             next VALUE frames arriving at the port have a bad\n"
    "                             FCS); link (1 up, 0 down); phy-wakeup-pulse,\n"
    "                             phy-wakeup-request,\n"
    "                             phy-low-power-sleep, phy-wakeup-failure,\n"
    "                             phy-sleep-failure (PHY counters, 64-bit)\n"
    "Numbers are decimal or 0x-prefixed hexadecimal.\n";

// The result is the exit code for failure, so a handler can print its message and leave in a
// single return statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "kelsim: %s\n", message.c_str());
  return 1;
}

// Takes the whole text or nothing, and writes `value` only on success. The limit is inclusive:
// with a limit of 5, "5" passes and "6" fails.
bool ParseNumber(const std::string& text, uint64_t limit, uint64_t& value) {
  // strtoull accepts a leading minus and wraps the result, so "-1" would come back as the largest
  // 64-bit number; a sign in front is turned down before it gets there.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  // strtoull reports overflow through errno but does not reset it on success, so an older error
  // would otherwise be taken for an overflow.
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // `end` stands at the first character that was not converted. For "12x" that is the x, so the
  // text fails instead of counting as 12.
  if (errno != 0 || *end != '\0' || v > limit) return false;
  value = v;
  return true;
}

// Positional arguments and "--option value" pairs ("--clear", "--all" and
// "--pulled" take no value).
struct tArguments {
  // The words after the command in the order given; the command itself is not among them.
  std::vector<std::string> positional;
  // Keyed by the full name including its dashes. An option given twice keeps the later value.
  std::map<std::string, std::string> options;
  // Filled when Parse, Number or Only returns false; the handlers pass it on to Fail.
  std::string error;

  // Sorts the words without knowing which options a command has; each handler checks that
  // afterwards with Only. `first` is the index of the word after the command.
  bool Parse(int argc, char** argv, int first) {
    for (int i = first; i < argc; ++i) {
      const std::string arg = argv[i];
      // Two dashes are needed to make an option, so a word such as "-1" lands among the positional
      // arguments.
      if (arg.rfind("--", 0) != 0) {
        positional.push_back(arg);
        continue;
      }
      if (arg == "--clear" || arg == "--all" || arg == "--pulled") {
        options[arg] = "1";
        continue;
      }
      if (i + 1 >= argc) {
        error = "option " + arg + " needs a value";
        return false;
      }
      // The next word is the value whatever it looks like: "--name --clear" stores "--clear" as
      // the name and sets no --clear option.
      options[arg] = argv[++i];
    }
    return true;
  }
  bool Has(const std::string& name) const { return options.count(name) != 0; }

  // Reads option `name` as a number no larger than `limit` into `out`.
  template <class T>
  bool Number(const std::string& name, uint64_t limit, T& out) {
    // An absent option counts as success and leaves `out` untouched, so the default the caller put
    // there stands.
    if (!Has(name)) return true;
    uint64_t v = 0;
    if (!ParseNumber(options[name], limit, v)) {
      error = "bad value for " + name + ": " + options[name];
      return false;
    }
    // Only `limit` guards this cast, so a caller has to pass one that T can hold.
    out = static_cast<T>(v);
    return true;
  }
  // Being the more specialised template, this overload is chosen for optional targets, and its
  // inner call with a plain T goes to the one above. An absent option leaves the optional as it
  // was, which lets a caller tell "given as 0" from "not given".
  template <class T>
  bool Number(const std::string& name, uint64_t limit, std::optional<T>& out) {
    if (!Has(name)) return true;
    T v{};
    if (!Number(name, limit, v)) return false;
    out = v;
    return true;
  }
  // Number and Has don't notice a misspelt option, so a handler calls this before it uses the
  // options. An empty list refuses every option. The map is sorted, so of several unknown names
  // the first in that order is reported.
  bool Only(std::initializer_list<const char*> allowed) {
    for (const auto& [name, value] : options) {
      bool known = false;
      for (const char* a : allowed) known = known || name == a;
      if (!known) {
        error = "unknown option " + name;
        return false;
      }
    }
    return true;
  }
};

// The largest 32-bit value, used as the limit for options that end up in 32-bit fields.
constexpr uint64_t k32 = 0xFFFFFFFFull;

const char* StateName(uint32_t state) {
  switch (state) {
    case kelsim::kStateCreated: return "idle";
    case kelsim::kStateCommitted: return "committed";
    case kelsim::kStateRunning: return "running";
    default: return "?";
  }
}

// The longest result, "0x" with eight digits and the closing null, takes 11 of the 16 characters.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%" PRIx32, value);
  return text;
}

// List and Show share this line. An empty kind prints as "-" so that the columns after it keep
// their places for a script that splits on blanks.
void PrintBoard(const kelsim::tBoardInfo& b) {
  std::printf("%s %s %s pid=0x%" PRIx32 " serial=0x%" PRIx32 " ports=%" PRIu32 " node=%s\n", b.name.c_str(),
              b.kind.empty() ? "-" : b.kind.c_str(), b.interfaceType.c_str(), b.hardwareId, b.serialNumber,
              b.portCount, b.nodePresent ? "present" : "pending");
}

// A name that cannot be looked up also yields false, and its message is dropped. The caller then
// goes down the path for the other kinds and leaves the error to the call made there.
bool IsAeBoard(kelsim::cSimSystem& system, const std::string& name) {
  kelsim::tBoardInfo info;
  std::string error;
  return system.FindBoard(name, info, error) && info.kind == "ae";
}

// Create branches here before its own option check, because the two accept different sets of
// options. A setup field whose option is absent keeps the default of tAeBoardSetup.
int CreateAe(tArguments& a, kelsim::cSimSystem& system) {
  if (!a.Only({"--name", "--ports", "--pid", "--pci-device", "--pci-subsystem", "--serial", "--speed",
               "--cca-revision", "--alternate-revision", "--pci-location", "--chassis-name"}))
    return Fail(a.error);
  kelsim::ae::tAeBoardSetup setup;
  if (a.Has("--name")) setup.name = a.options["--name"];
  if (a.Has("--chassis-name")) setup.chassisName = a.options["--chassis-name"];
  // One text fills three fields here, so it goes through its own parser instead of Number.
  if (a.Has("--pci-location") &&
      !kelsim::ParsePciLocation(a.options["--pci-location"], setup.pciBus, setup.pciDevice, setup.pciFunction))
    return Fail("bad value for --pci-location: " + a.options["--pci-location"]);
  if (a.Has("--cca-revision")) setup.ccaRevision = a.options["--cca-revision"];
  if (a.Has("--alternate-revision")) setup.alternateRevision = a.options["--alternate-revision"];
  // The chain stops at the first bad option, so a.error names that one and the options after it
  // are not read.
  if (!a.Number("--ports", 6, setup.ports) || !a.Number("--pid", k32, setup.pid) ||
      !a.Number("--pci-device", k32, setup.pciDeviceId) || !a.Number("--pci-subsystem", k32, setup.pciSubsystemId) ||
      !a.Number("--serial", k32, setup.serialNumber) || !a.Number("--speed", 400000, setup.speedMbps))
    return Fail(a.error);
  // Without an id the board is the hardware manager's two-port model: a
  // device id no catalogue model has leaves its bus kind unknown, which
  // fails its self test.
  if (!setup.pid && !setup.pciDeviceId) setup.pciDeviceId = kelvornModelLinkReportingA;
  std::string name, error;
  if (!kelsim::ae::CreateAeBoard(system, setup, name, error)) return Fail(error);
  std::printf("%s\n", name.c_str());
  return 0;
}

int Create(tArguments& a, kelsim::cSimSystem& system) {
  if (a.positional.size() != 1) return Fail("create needs one KIND");
  if (a.positional[0] == "ae") return CreateAe(a, system);
  if (!a.Only({"--name", "--ports", "--bus", "--pid", "--serial", "--revision", "--slot", "--fpga-version",
               "--firmware-version", "--transceiver", "--node-delay", "--chassis-category", "--chassis-bus",
               "--chassis-device", "--chassis-function", "--minor-revision", "--cca-revision", "--pci-location",
               "--chassis-name"}))
    return Fail(a.error);
  kelsim::tBoardParams params;
  params.kind = a.positional[0];
  if (a.Has("--name")) params.name = a.options["--name"];
  if (a.Has("--chassis-name")) params.chassisName = a.options["--chassis-name"];
  if (a.Has("--pci-location") &&
      !kelsim::ParsePciLocation(a.options["--pci-location"], params.pciBus, params.pciDevice, params.pciFunction))
    return Fail("bad value for --pci-location: " + a.options["--pci-location"]);
  if (a.Has("--cca-revision")) params.ccaRevision = a.options["--cca-revision"];
  if (a.Has("--bus")) params.bus = a.options["--bus"];
  // Number takes no minus sign, so the slot is read as unsigned and converted afterwards. Without
  // --slot, 0xFFFFFFFF becomes -1 in the cast to int32_t, while a given 3 stays 3.
  uint32_t slot = 0xFFFFFFFF;
  if (!a.Number("--ports", 6, params.ports) || !a.Number("--pid", k32, params.hardwareId) ||
      !a.Number("--serial", k32, params.serialNumber) || !a.Number("--revision", k32, params.hardwareRevision) ||
      !a.Number("--slot", k32, slot) || !a.Number("--fpga-version", k32, params.fpgaVersion) ||
      !a.Number("--firmware-version", k32, params.firmwareVersion) ||
      !a.Number("--transceiver", k32, params.transceiverWord) || !a.Number("--node-delay", 600000, params.nodeDelayMs) ||
      !a.Number("--chassis-category", k32, params.chassisCategory) || !a.Number("--chassis-bus", k32, params.chassisBus) ||
      !a.Number("--chassis-device", k32, params.chassisDevice) ||
      !a.Number("--chassis-function", k32, params.chassisFunction) ||
      !a.Number("--minor-revision", 0xFFFFFF, params.minorRevision))
    return Fail(a.error);
  params.slotNumber = static_cast<int32_t>(slot);
  kelsim::tBoardInfo info;
  std::string error;
  if (!system.CreateBoard(params, info, error)) return Fail(error);
  // The name is taken from the created board and not from the option, since --name may have been
  // left out.
  std::printf("%s\n", info.name.c_str());
  return 0;
}

int List(tArguments& a, kelsim::cSimSystem& system) {
  if (!a.positional.empty() || !a.Only({})) return Fail("list takes no arguments");
  std::vector<kelsim::tBoardInfo> boards;
  std::string error;
  if (!system.ListBoards(boards, error)) return Fail(error);
  for (const auto& b : boards) {
    PrintBoard(b);
    for (const auto& p : b.ports)
      std::printf("  port %" PRIu32 " bus=%s state=%s\n", p.index, p.bus.empty() ? "-" : p.bus.c_str(),
                  StateName(p.interfaceState));
  }
  return 0;
}

// Prints in stages: the identity from FindBoard comes first, then, for a board whose node is
// present, the values from its state.
int Show(tArguments& a, kelsim::cSimSystem& system) {
  if (a.positional.size() != 1 || !a.Only({})) return Fail("show needs one NAME");
  kelsim::tBoardInfo info;
  std::string error;
  if (!system.FindBoard(a.positional[0], info, error)) return Fail(error);
  PrintBoard(info);
  std::printf("node %s\n", info.nodePath.c_str());
  // A board whose node is still pending ends here, after its identity and node path, and that
  // counts as success.
  if (!info.nodePresent) return 0;
  if (info.kind == "ae") return kelsim::ae::ShowAeBoard(system, info.name, stdout, error) ? 0 : Fail(error);
  // The state holds the arrays of ports and recorded calls in one object, so it is put on the heap
  // and not on the stack.
  auto state = std::make_unique<kelsim::tBoardState>();
  if (!system.ReadState(info.name, *state, error)) return Fail(error);
  const kelsim::tFaults& f = state->faults;
  std::printf("fpga state=0x%" PRIx32 " version=0x%" PRIx32 " device-state=0x%" PRIx32 "\n", state->values.fpgaState,
              state->values.fpgaVersion, state->values.deviceState);
  std::printf("faults busy=%" PRIu32 " busy-request=%" PRIu32 " error=0x%" PRIx32 " error-count=%" PRIu32
              " error-request=%" PRIu32 " error-action=%" PRIu32 " error-property=0x%" PRIx32 " errno=%" PRId32
              " errno-count=%" PRIu32 " errno-request=%" PRIu32 " transmit-pause=%" PRIu32 " pulled=%" PRIu32 "\n",
              f.busyCount, f.busyRequest, static_cast<uint32_t>(f.errorCode), f.errorCount, f.errorRequest,
              f.errorAction, f.errorProperty, f.ioctlErrno, f.ioctlErrnoCount, f.ioctlErrnoRequest, f.transmitPaused,
              f.pulled);
  std::printf("requests=%" PRIu64 " busy-answers=%" PRIu64 " injected-errors=%" PRIu64
              " device-image-downloads=%" PRIu32 "\n",
              state->counters.requests, state->counters.busyAnswers, state->counters.injectedErrors,
              state->counters.deviceImage.completed);
  const kelsim::tSelfTestScript& t = state->selfTest;
  std::string steps;
  // The count is part of the state that was read, so it is capped at kMaxSelfTestSteps before it
  // is used as an index. Steps 50 and 100 print as "50,100", and no steps at all as "-".
  for (uint32_t i = 0; i < std::min(t.stepCount, kelsim::kMaxSelfTestSteps); ++i)
    steps += (i ? "," : "") + std::to_string(t.steps[i]);
  std::printf("self-test steps=%s stop-status=0x%" PRIx32 " progress-status=0x%" PRIx32 " progress-call=%" PRIu32
              " starts=%" PRIu32 " progress-calls=%" PRIu32 " stops=%" PRIu32 "\n",
              steps.empty() ? "-" : steps.c_str(), static_cast<uint32_t>(t.stopStatus),
              static_cast<uint32_t>(t.progressStatus), t.progressFailAt, t.starts, t.progressCalls, t.stops);
  const kelsim::tReloadScript& r = state->reload;
  // The temporary strings from Hex live until the whole printf call is done, so their c_str()
  // pointers are still valid while it prints. Storing such a pointer in a variable first would
  // leave it dangling.
  std::printf("reload away-ms=%" PRIu32 " signature=%s value=%s loads=%" PRIu32 " away=%s\n", r.awayMs,
              r.hasSignature ? Hex(r.signature).c_str() : "-", r.hasValue ? Hex(r.value).c_str() : "-", r.loads,
              r.awayUntilNs != 0 ? "yes" : "no");
  for (const auto& p : info.ports) {
    // The state is picked by the port's own index and not by its place in the list.
    const kelsim::tPortState& ps = state->ports[p.index];
    std::printf("port %" PRIu32 " bus=%s state=%s port-state=%" PRIu32 " firmware=0x%" PRIx32
                " transceiver=0x%" PRIx32 " applications=%" PRIu32 " firmware-downloads=%" PRIu32 " tx=%" PRIu64
                " rx=%" PRIu64 " dropped=%" PRIu64 "\n",
                p.index, p.bus.empty() ? "-" : p.bus.c_str(), StateName(p.interfaceState), ps.portState,
                ps.firmwareVersion, ps.transceiverWord, ps.applicationOpen, ps.firmware.completed,
                ps.framesTransmitted, ps.framesReceived, ps.framesDropped);
  }
  // The recorded calls, oldest first.
  const uint32_t total = state->recordedCount;
  // recordedCount keeps counting after the ring is full, and call i sits in slot i modulo
  // kMaxRecordedCalls. With room for 4 calls and a total of 6, kept is 4 and the loop visits calls
  // 2 to 5 in slots 2, 3, 0 and 1. As kept is at most total, the subtraction cannot wrap.
  const uint32_t kept = std::min(total, kelsim::kMaxRecordedCalls);
  for (uint32_t i = total - kept; i < total; ++i) {
    const kelsim::tRecordedCall& call = state->recorded[i % kelsim::kMaxRecordedCalls];
    if (call.kind == kelsim::kRecordedAction)
      std::printf("action %" PRIu32 " value=%" PRIu32 " status=0x%" PRIx32 "\n", call.code, call.value,
                  static_cast<uint32_t>(call.status));
    else
      std::printf("property-write 0x%" PRIx32 " value=%" PRIu32 " status=0x%" PRIx32 "\n", call.code, call.value,
                  static_cast<uint32_t>(call.status));
  }
  return 0;
}

// A board of the simulated driver's own kinds (CAN, LIN, FlexRay).
bool RequireCoreBoard(kelsim::cSimSystem& system, const std::string& name, const char* command) {
  // Prints the refusal itself, so a caller returns 1 without another Fail. A name that is not
  // found passes, as IsAeBoard is false for it.
  if (!IsAeBoard(system, name)) return true;
  Fail(std::string(command) + " is for CAN, LIN and FlexRay boards");
  return false;
}

// "P,P,..." of percents (0-100).
bool ParseSteps(const std::string& text, std::vector<uint32_t>& steps) {
  // Each round parses the piece between `start` and the next comma: "10,55,100" gives 10, 55 and
  // 100. An empty piece, as in "10,,55" or after a trailing comma, fails in ParseNumber. Pieces
  // read before a bad one stay in `steps`, so the result is of use only when this returns true.
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    uint64_t percent = 0;
    // For the last piece `comma` is npos and the length becomes huge; substr cuts it at the end of
    // the text.
    if (!ParseNumber(text.substr(start, comma - start), 100, percent)) return false;
    steps.push_back(uint32_t(percent));
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// The script replaces nothing on the board until every option has been parsed, because SetSelfTest
// is called once at the end with the filled parameters.
int SelfTest(tArguments& a, kelsim::cSimSystem& system) {
  if (a.positional.size() != 1) return Fail("selftest needs one NAME");
  if (!a.Only({"--steps", "--stop-status", "--progress-status", "--progress-call", "--clear"})) return Fail(a.error);
  if (!RequireCoreBoard(system, a.positional[0], "selftest")) return 1;
  kelsim::tSelfTestParams params;
  params.clear = a.Has("--clear");
  if (a.Has("--steps")) {
    std::vector<uint32_t> steps;
    if (!ParseSteps(a.options["--steps"], steps)) return Fail("bad value for --steps: " + a.options["--steps"]);
    params.steps = steps;
  }
  // Status codes are signed but Number reads unsigned values, so a negative status is given as its
  // 32-bit pattern: 0xFFFFFFFF is stored as -1.
  std::optional<uint32_t> stop, progress;
  if (!a.Number("--stop-status", k32, stop) || !a.Number("--progress-status", k32, progress) ||
      !a.Number("--progress-call", k32, params.progressCall))
    return Fail(a.error);
  if (stop) params.stopStatus = static_cast<int32_t>(*stop);
  if (progress) {
    params.progressStatus = static_cast<int32_t>(*progress);
    // A progress status without --progress-call applies to the first progress call.
    if (!params.progressCall) params.progressCall = 1;
  }
  std::string error;
  return system.SetSelfTest(a.positional[0], params, error) ? 0 : Fail(error);
}

int Reload(tArguments& a, kelsim::cSimSystem& system) {
  if (a.positional.size() != 1) return Fail("reload needs one NAME");
  if (!a.Only({"--away", "--signature", "--value", "--clear"})) return Fail(a.error);
  if (!RequireCoreBoard(system, a.positional[0], "reload")) return 1;
  kelsim::tReloadParams params;
  params.clear = a.Has("--clear");
  // The time away is limited to 600000 ms, which is ten minutes; the two words may use all 32
  // bits.
  if (!a.Number("--away", 600000, params.awayMs) || !a.Number("--signature", k32, params.signature) ||
      !a.Number("--value", k32, params.value))
    return Fail(a.error);
  std::string error;
  return system.SetReload(a.positional[0], params, error) ? 0 : Fail(error);
}

int Remove(tArguments& a, kelsim::cSimSystem& system) {
  if (!a.Only({"--all"})) return Fail(a.error);
  // The names are copied because --all fills the list from the boards that exist, while the
  // single-name form uses the word given.
  std::vector<std::string> names = a.positional;
  std::string error;
  if (a.Has("--all")) {
    if (!names.empty()) return Fail("remove takes NAME or --all");
    std::vector<kelsim::tBoardInfo> boards;
    // The whole list is read before the first removal, so the removals don't disturb the walk over
    // it.
    if (!system.ListBoards(boards, error)) return Fail(error);
    for (const auto& b : boards) names.push_back(b.name);
  } else if (names.size() != 1) {
    return Fail("remove needs one NAME or --all");
  }
  // Stops at the first board that cannot be removed; the ones before it are gone by then. With
  // --all and no boards the loop does nothing and the command succeeds.
  for (const auto& name : names)
    if (!system.RemoveBoard(name, error)) return Fail(error);
  return 0;
}

// Serves connect and disconnect. TAP wiring of ae boards goes through ConnectTap and
// DisconnectTap, and other buses go through cSimSystem.
int Wire(tArguments& a, kelsim::cSimSystem& system, bool connect) {
  // --owner is let through for both commands here; where it does not apply, it is refused further
  // down with a message of its own.
  if (a.positional.size() != (connect ? 3u : 2u) || !a.Only({"--owner"}))
    return Fail(connect ? "connect needs NAME PORT BUS" : "disconnect needs NAME PORT");
  uint64_t port = 0;
  if (!ParseNumber(a.positional[1], 5, port)) return Fail("bad port: " + a.positional[1]);
  std::string error;
  if (connect && a.positional[2].rfind("tap:", 0) == 0) {
    // kelsim ends once the wiring is done, so its own process id would be of no use as an owner;
    // the default is the process that started it.
    uint32_t owner = static_cast<uint32_t>(::getppid());
    if (!a.Number("--owner", 0x7FFFFFFF, owner)) return Fail(a.error);
    // The first four characters are the "tap:" prefix, so "tap:tap0" hands over "tap0".
    return kelsim::ae::ConnectTap(system, a.positional[0], uint32_t(port), a.positional[2].substr(4), owner, error)
               ? 0
               : Fail(error);
  }
  if (a.Has("--owner")) return Fail("--owner is for tap wiring");
  // A disconnect names no bus, so the present wiring decides: a port whose bus starts with "tap:"
  // is released by DisconnectTap, and other ports fall through to the common call. The size check
  // is needed because a port up to 5 is accepted even if the board has fewer.
  if (!connect && IsAeBoard(system, a.positional[0])) {
    kelsim::tBoardInfo info;
    if (system.FindBoard(a.positional[0], info, error) && port < info.ports.size() &&
        info.ports[port].bus.rfind("tap:", 0) == 0)
      return kelsim::ae::DisconnectTap(system, a.positional[0], uint32_t(port), error) ? 0 : Fail(error);
  }
  const bool ok = connect ? system.Connect(a.positional[0], uint32_t(port), a.positional[2], error)
                          : system.Disconnect(a.positional[0], uint32_t(port), error);
  return ok ? 0 : Fail(error);
}

// Relies on Fault having checked that there is exactly one positional argument.
int FaultAe(tArguments& a, kelsim::cSimSystem& system) {
  if (!a.Only({"--error", "--error-count", "--error-request", "--interrupt", "--pulled", "--bad-read", "--clear"}))
    return Fail(a.error);
  kelsim::ae::tAeFaultSetup setup;
  if (a.Has("--bad-read")) {
    const std::map<std::string, uint32_t> kinds = {{"too-long", kelsim::ae::kAeReadTooLong},
                                                   {"negative", kelsim::ae::kAeReadNegative},
                                                   {"too-many", kelsim::ae::kAeReadTooMany}};
    // An unknown word has to fail here, since dereferencing the end of the map would be undefined.
    const auto kind = kinds.find(a.options["--bad-read"]);
    if (kind == kinds.end()) return Fail("bad value for --bad-read: " + a.options["--bad-read"]);
    setup.badRead = kind->second;
  }
  setup.clear = a.Has("--clear");
  setup.pulled = a.Has("--pulled");
  std::optional<uint32_t> code;
  if (!a.Number("--error", k32, code) || !a.Number("--error-count", k32, setup.errorCount) ||
      !a.Number("--error-request", k32, setup.errorRequest) || !a.Number("--interrupt", k32, setup.interruptCount))
    return Fail(a.error);
  if (code) {
    setup.errorCode = static_cast<int32_t>(*code);
    // An error code without a count is injected once.
    if (!setup.errorCount) setup.errorCount = 1;
  }
  std::string error;
  return kelsim::ae::SetAeFaults(system, a.positional[0], setup, error) ? 0 : Fail(error);
}

int Fault(tArguments& a, kelsim::cSimSystem& system) {
  if (a.positional.size() != 1) return Fail("fault needs one NAME");
  // The kind is settled before the options are checked, because the sets differ and so do the
  // ranges: --error-request stops at 44 here, while ae boards take codes of the full 32 bits.
  if (IsAeBoard(system, a.positional[0])) return FaultAe(a, system);
  if (!a.Only({"--busy", "--busy-request", "--error", "--error-count", "--error-request", "--error-action",
               "--error-property", "--errno", "--errno-count", "--errno-request", "--transmit-pause", "--pulled",
               "--clear"}))
    return Fail(a.error);
  kelsim::tFaultParams params;
  params.clear = a.Has("--clear");
  params.pulled = a.Has("--pulled");
  // These go through optionals because their fields need a conversion or a default count, and only
  // when the option was really given.
  std::optional<uint32_t> code, errnoValue, pause;
  if (!a.Number("--busy", k32, params.busyCount) || !a.Number("--busy-request", 44, params.busyRequest) ||
      !a.Number("--error", k32, code) || !a.Number("--error-count", k32, params.errorCount) ||
      !a.Number("--error-request", 44, params.errorRequest) || !a.Number("--error-action", k32, params.errorAction) ||
      !a.Number("--error-property", k32, params.errorProperty) || !a.Number("--transmit-pause", 1, pause) ||
      !a.Number("--errno", 4095, errnoValue) ||
      !a.Number("--errno-count", k32, params.ioctlErrnoCount) || !a.Number("--errno-request", 44, params.ioctlErrnoRequest))
    return Fail(a.error);
  if (code) {
    params.errorCode = static_cast<int32_t>(*code);
    if (!params.errorCount) params.errorCount = 1;
  }
  if (pause) params.transmitPaused = *pause != 0;
  if (errnoValue) {
    // An errno of 0 means no error, so a request failing with it would give its caller no reason;
    // leaving the option out is the way to inject none.
    if (*errnoValue == 0) return Fail("--errno must not be 0");
    params.ioctlErrno = static_cast<int32_t>(*errnoValue);
    // As with --error, a value without a count is good for one request.
    if (!params.ioctlErrnoCount) params.ioctlErrnoCount = 1;
  }
  std::string error;
  return system.SetFaults(a.positional[0], params, error) ? 0 : Fail(error);
}

int Set(tArguments& a, kelsim::cSimSystem& system) {
  if (a.positional.size() != 3 || !a.Only({"--port"})) return Fail("set needs NAME KEY VALUE [--port P]");
  uint64_t value = 0;
  const bool ae = IsAeBoard(system, a.positional[0]);
  // Decides how large VALUE may be before it is parsed. PHY counters need 64 bits, whereas the
  // speed and the values of other boards are cast to 32 bits below and have to fit.
  const bool wide = ae && a.positional[1] != "speed";  // the port values of an ae board
  if (!ParseNumber(a.positional[2], wide ? UINT64_MAX : k32, value)) return Fail("bad value: " + a.positional[2]);
  // -1 means that no --port was given; the option itself can only store 0 to 5.
  int32_t port = -1;
  if (!a.Number("--port", 5, port)) return Fail(a.error);
  std::string error;
  if (ae && kelsim::DevicePropertyOfKey(a.positional[1]) != 0) {
    // These keys were parsed with the 64-bit limit, as `wide` is true for them, so the range is
    // checked again before the cast to 32 bits. A result of 0 from DevicePropertyOfKey marks a key
    // that is not a device value.
    if (value > k32 || port >= 0) return Fail("a device value takes a 32-bit VALUE and no port");
    return kelsim::ae::SetAeDeviceValue(system, a.positional[0], kelsim::DevicePropertyOfKey(a.positional[1]),
                                        uint32_t(value), error)
               ? 0
               : Fail(error);
  }
  if (ae) {
    // Of the keys that get this far, only "speed" has `wide` false.
    const bool ok = wide ? kelsim::ae::SetAePortValue(system, a.positional[0], port, a.positional[1], value, error)
                         : kelsim::ae::SetAeSpeed(system, a.positional[0], port, uint32_t(value), error);
    return ok ? 0 : Fail(error);
  }
  return system.SetValue(a.positional[0], a.positional[1], port, uint32_t(value), error) ? 0 : Fail(error);
}

int Install(tArguments& a) {
  if (!a.positional.empty() || !a.Only({})) return Fail("install takes no arguments");
  std::error_code noProgram;
  // The link leads to the running program itself, so the files beside it are found even when
  // argv[0] is a bare name that the shell looked up in PATH.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", noProgram);
  if (noProgram) return Fail("cannot find kelsim's own folder: " + noProgram.message());
  std::string error;
  kelexample::tInstallationFiles files;
  // The steps run in this order and the first failure skips the rest. Nothing here takes back what
  // an earlier step has already laid out.
  if (!kelsim::FindInstallationFiles(program.string(), files, error) ||
      !kelexample::PlaceInstallationFiles(files, error) || !kelexample::LayOutInstallation(error) ||
      !kelexample::LinkHostInterfaces(error))
    return Fail(error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  std::string root;
  // --root counts only as the very first word; after the command it is an ordinary option, which
  // the handlers refuse. The check on argc makes sure that argv[2] exists.
  if (argc > 2 && std::strcmp(argv[1], "--root") == 0) {
    root = argv[2];
    first = 3;
  }
  // Help is answered before a root is asked for. Asking for it is a success on stdout, while a
  // missing command prints the same text to stderr and exits with 2.
  if (first >= argc || std::strcmp(argv[first], "--help") == 0 || std::strcmp(argv[first], "-h") == 0) {
    std::fputs(kUsage, first >= argc ? stderr : stdout);
    return first >= argc ? 2 : 0;
  }
  if (root.empty() && !kelsysroot::IsActive())
    return Fail("no simulated root: set KELVORN_SYSROOT or pass --root DIR");
  const std::string command = argv[first];
  tArguments args;
  if (!args.Parse(argc, argv, first + 1)) return Fail(args.error);
  // The installation's folders resolve below the simulated root, which a
  // process takes from its environment when it starts: with --root DIR the
  // command runs again in a process started with KELVORN_SYSROOT=DIR.
  if (command == "install" && !root.empty()) {
    // The last argument makes setenv overwrite, so --root wins over a KELVORN_SYSROOT inherited
    // from the shell.
    setenv("KELVORN_SYSROOT", std::filesystem::absolute(root).c_str(), 1);
    // --root is left out of the new list: "kelsim --root d install" becomes "kelsim install". The
    // new process therefore has an empty root and skips this branch, which keeps it from starting
    // itself over and over.
    std::vector<std::string> again = {argv[0]};
    for (int i = first; i < argc; ++i) again.push_back(argv[i]);
    std::vector<char*> pointers;
    // execv wants writable pointers ended by a null. They point into the strings of `again`, so
    // nothing may be added to that list from here on, as growing it could move them.
    for (std::string& argument : again) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    // On success this does not return, so the line after it runs only on failure, with errno still
    // telling why.
    execv("/proc/self/exe", pointers.data());
    return Fail(std::string("cannot run again: ") + std::strerror(errno));
  }
  if (command == "install") return Install(args);
  // An empty root is possible only when the environment names one, as checked above.
  kelsim::cSimSystem system(root);
  if (command == "create") return Create(args, system);
  if (command == "list") return List(args, system);
  if (command == "show") return Show(args, system);
  if (command == "remove") return Remove(args, system);
  if (command == "connect") return Wire(args, system, true);
  if (command == "disconnect") return Wire(args, system, false);
  if (command == "fault") return Fault(args, system);
  if (command == "set") return Set(args, system);
  if (command == "selftest") return SelfTest(args, system);
  if (command == "reload") return Reload(args, system);
  // The usage text comes first so that the reason ends up last, next to the prompt.
  std::fputs(kUsage, stderr);
  return Fail("unknown command: " + command);
}
