// The kelsim command line, run as a program against a temporary sysroot.
#include "kelvornStatus.h"
#include "simulation/kerneldriver/SimBoard.h"
#include "simulation/kerneldriver/SimNodeFile.h"
#include "simulation/kerneldriver/SimSystem.h"
#include "simulation/kerneldriver/ae/AeNode.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Runs the kelsim program as a child process against a temporary sysroot, then checks its exit
// code and printed text. Where printed text is not enough, the tests open the same sysroot in
// their own process, to read the stored board state or send requests straight to a board's node.
// Run is the basis: it returns a tResult, and Ok adds the check that the command succeeded and
// hands back the output. State is kept in the files under the sysroot, so each command sees what
// the earlier ones left, and the order of commands within a test matters.
struct tResult {
  int exitCode;
  std::string output;
};

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// temporary directory. That is why automatic board names can be expected to start at kelsim0.
class KelsimCommandTest : public ::testing::Test {
 protected:
  // Runs kelsim with `arguments` (shell words) under the temporary sysroot.
  tResult Run(const std::string& arguments, bool withRoot = true) {
    // Without a root the variable is removed explicitly, because one set in the environment of the
    // test run would otherwise reach the child. The single quotes keep the path one shell word.
    const std::string env = withRoot ? "KELVORN_SYSROOT='" + m_dir.path() + "' " : "env -u KELVORN_SYSROOT ";
    int status = 0;
    // Error text is merged into the captured output, so the tests can look for messages and normal
    // output in the same string.
    std::string output = keltest::runCommand(env + KELSIM_PROGRAM + " " + arguments + " 2>&1", &status);
    // The wait status is decoded here. A program ended by a signal has no exit code and gives -1,
    // which no normal exit (0 to 255) can produce.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
  }
  // Uses EXPECT because the ASSERT macros need a function that returns void. After a failed
  // command the test therefore goes on with whatever was printed.
  std::string Ok(const std::string& arguments) {
    const tResult r = Run(arguments);
    EXPECT_EQ(0, r.exitCode) << arguments << ": " << r.output;
    return r.output;
  }
  // Reads the board through the library instead of the command's own output, so a test can compare
  // what a command stored with what it was told. The result is a snapshot: call it again after a
  // further command. On failure the pointer is still valid and refers to a value-initialised
  // state.
  std::unique_ptr<kelsim::tBoardState> State(const std::string& name) {
    auto state = std::make_unique<kelsim::tBoardState>();
    std::string error;
    EXPECT_TRUE(kelsim::cSimSystem(m_dir.path()).ReadState(name, *state, error)) << error;
    return state;
  }
  keltest::TempDir m_dir;
};

// `kelsim install` lays out the version file the library reads the product
// version from, as the build made it, readable by every user.
TEST_F(KelsimCommandTest, InstallLaysOutTheVersionFileForEveryUser) {
  Ok("install");
  const std::string version = m_dir.path() + "/usr/share/kel-vorn/kelvrncfg.ini";
  struct stat info {};
  ASSERT_EQ(0, ::stat(version.c_str(), &info)) << version;
  // The mask keeps the set-id and sticky bits as well as the permissions, so an unexpected special
  // bit fails the comparison too.
  EXPECT_EQ(0644u, info.st_mode & 07777);
  EXPECT_EQ(keltest::readFile(std::string(KEL_BINARY_DIR) + "/bin/kelvrncfg.ini"), keltest::readFile(version));
}

TEST_F(KelsimCommandTest, CreatesListsWiresAndRemovesBoards) {
  // A create without a name takes the next kelsim number and prints it alone on a line; an
  // explicit name is printed the same way.
  EXPECT_EQ("kelsim0\n", Ok("create can"));
  EXPECT_EQ("kelsim1\n", Ok("create can --ports 1"));
  EXPECT_EQ("lin7\n", Ok("create lin --name lin7 --ports 3 --bus usb --pid 0x2222 --serial 77"));
  Ok("connect kelsim0 1 busA");
  // Ports count from 0, so port 2 is the last of the three that lin7 was given.
  Ok("connect lin7 2 busA");

  const std::string list = Ok("list");
  EXPECT_NE(list.find("kelsim0 can vornDeviceInterface_ens pid=0x1101"), std::string::npos) << list;
  // The serial number is given in decimal and listed in hexadecimal: 77 is 0x4d.
  EXPECT_NE(list.find("lin7 lin vornDeviceInterface_ens pid=0x2222 serial=0x4d ports=3 node=present"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find("  port 1 bus=busA state=idle"), std::string::npos) << list;
  EXPECT_NE(list.find("  port 2 bus=busA"), std::string::npos) << list;

  // A second view of the same sysroot, inside the test process. The one object is used before and
  // after the disconnect command, so FindBoard has to pick up changes made by another process.
  kelsim::cSimSystem system(m_dir.path());
  kelsim::tBoardInfo info;
  std::string error;
  ASSERT_TRUE(system.FindBoard("lin7", info, error)) << error;
  EXPECT_EQ(0x2222u, info.hardwareId);
  EXPECT_EQ(77u, info.serialNumber);
  EXPECT_EQ("busA", info.ports[2].bus);

  Ok("disconnect lin7 2");
  ASSERT_TRUE(system.FindBoard("lin7", info, error));
  EXPECT_EQ("", info.ports[2].bus);

  Ok("remove kelsim1");
  EXPECT_EQ(std::string::npos, Ok("list").find("kelsim1"));
  Ok("remove --all");
  EXPECT_EQ("", Ok("list"));
  // Removal has to take the board's folder away as well, not just drop it from the list.
  EXPECT_NE(0, ::access((m_dir.path() + "/proc/driver/kel/lin7").c_str(), F_OK));
}

// The port lines of `board` in the output of `kelsim list`.
std::string PortLines(const std::string& list, const std::string& board) {
  std::istringstream lines(list);
  std::string line, ports;
  bool inBoard = false;
  while (std::getline(lines, line)) {
    // A line that is not a port line opens a new board and decides whether the port lines after it
    // count. The space after the name makes the match exact: asking for "b" does not match a line
    // starting "bcan can". A find result of 0 means the line begins with the text.
    if (line.rfind("  port ", 0) != 0) inBoard = line.rfind(board + " ", 0) == 0;
    else if (inBoard) ports += line + "\n";
  }
  return ports;
}

// Every kind of board names the virtual bus its ports are wired to, in the
// list and in the board's description, until they are disconnected.
TEST_F(KelsimCommandTest, ListsTheBusOfEveryKindOfPort) {
  const char* kinds[] = {"can", "lin", "flexray", "ae"};
  // The boards are named bcan, blin, bflexray and bae, all with two ports. Only port 1 gets wired
  // below, so port 0 shows how an unwired port is listed.
  for (const char* kind : kinds) Ok(std::string("create ") + kind + " --name b" + kind + " --ports 2");
  for (const char* kind : kinds) Ok(std::string("connect b") + kind + " 1 bus-" + kind);
  const std::string list = Ok("list");
  kelsim::cSimSystem system(m_dir.path());
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    const std::string board = std::string("b") + kind, bus = std::string("bus-") + kind;
    const std::string ports = PortLines(list, board);
    // The space after the bus name is part of the match, so a longer name that merely begins the
    // same way is not accepted.
    EXPECT_NE(std::string::npos, ports.find("  port 0 bus=- ")) << ports;
    EXPECT_NE(std::string::npos, ports.find("  port 1 bus=" + bus + " ")) << ports;
    kelsim::tBoardInfo info;
    std::string error;
    ASSERT_TRUE(system.FindBoard(board, info, error)) << error;
    // Has to stop the test on failure, because the next line indexes port 1.
    ASSERT_EQ(2u, info.ports.size());
    EXPECT_EQ(bus, info.ports[1].bus);
    Ok("disconnect " + board + " 1");
    ASSERT_TRUE(system.FindBoard(board, info, error)) << error;
    EXPECT_EQ("", info.ports[1].bus);
  }
}

TEST_F(KelsimCommandTest, FaultsAndValuesReachTheBoard) {
  Ok("create flexray --name fr --ports 2");
  // Each count goes with its own fault: 5 busy answers, 2 errors, and an errno without a count,
  // which is checked below to mean a single failure.
  Ok("fault fr --busy 5 --busy-request 21 --error 0xBFF63001 --error-count 2 --errno 5");
  auto state = State("fr");
  EXPECT_EQ(5u, state->faults.busyCount);
  EXPECT_EQ(21u, state->faults.busyRequest);
  // 0xBFF63001 is larger than the greatest int32_t, so the literal is converted to the negative
  // status code with the same bits.
  EXPECT_EQ(int32_t(0xBFF63001), state->faults.errorCode);
  EXPECT_EQ(2u, state->faults.errorCount);
  EXPECT_EQ(5, state->faults.ioctlErrno);
  EXPECT_EQ(1u, state->faults.ioctlErrnoCount) << "one failure unless told otherwise";
  Ok("fault fr --clear");
  state = State("fr");
  EXPECT_EQ(0u, state->faults.busyCount);
  EXPECT_EQ(0u, state->faults.errorCount);

  Ok("set fr fpga-version 0x51");
  // With --port the value goes to that port alone, so port 0 keeps firmware version 0. The
  // port-state command that follows has no --port and sets both ports.
  Ok("set fr firmware-version 9 --port 1");
  Ok("set fr port-state 1");
  state = State("fr");
  EXPECT_EQ(0x51u, state->values.fpgaVersion);
  EXPECT_EQ(0u, state->ports[0].firmwareVersion);
  EXPECT_EQ(9u, state->ports[1].firmwareVersion);
  EXPECT_EQ(1u, state->ports[0].portState);
  EXPECT_EQ(1u, state->ports[1].portState);
  const std::string show = Ok("show fr");
  EXPECT_NE(show.find("fpga state=0xf00d0000 version=0x51"), std::string::npos) << show;
  EXPECT_NE(show.find("port 1 bus=- state=idle port-state=1 firmware=0x9"), std::string::npos) << show;
}

// Sends device action `code` with one request word to the board's node.
int32_t SendAction(const std::string& nodePath, uint32_t code, uint32_t word) {
  // A node that cannot be opened gives -1, which differs from the 0 and 0xBFF63001 that the
  // callers compare with.
  auto node = kelsim::cMappedNode::Open(nodePath);
  if (!node) return -1;
  // The record holds the action code at bytes 0 to 3, the address of the request word at 8 to 15
  // and its size at 16 to 19. The remaining bytes stay zero.
  uint8_t input[40] = {}, output[12] = {};
  // The record carries an address, not the word itself. It is valid because the request is handled
  // by a call within this process, while the parameter is still alive.
  const uint64_t request = reinterpret_cast<uintptr_t>(&word);
  const uint32_t size = sizeof word;
  std::memcpy(input, &code, 4);
  std::memcpy(input + 8, &request, 8);
  std::memcpy(input + 16, &size, 4);
  kelsim::tRecordIn in{input, sizeof input};
  kelsim::tRecordOut out{output, sizeof output};
  kelsim::cSimBoard(*node).Request(kelsim::kActionRequest, in, out, nullptr);
  int32_t status = 0;
  // The status is the last word of the output record, so its offset is counted back from the end.
  // SendRequest reads it the same way.
  std::memcpy(&status, output + sizeof output - kelsim::kStatusWordSize, 4);
  return status;
}

// Runs request `n` with the input `words` on the board's node: the status
// and the first output word.
std::pair<int32_t, uint32_t> SendRequest(const std::string& nodePath, uint32_t n, std::vector<uint32_t> words = {}) {
  // The node is opened anew for each request, so nothing held by this process carries over; a
  // sequence such as start, progress, stop depends on state kept in the node.
  auto node = kelsim::cMappedNode::Open(nodePath);
  if (!node) return {-1, 0};
  uint8_t output[12] = {};
  // The length is in bytes, four per word. A request without input passes a length of 0.
  kelsim::tRecordIn in{reinterpret_cast<const uint8_t*>(words.data()), uint32_t(words.size() * 4)};
  kelsim::tRecordOut out{output, sizeof output};
  kelsim::cSimBoard(*node).Request(n, in, out, nullptr);
  std::pair<int32_t, uint32_t> result;
  std::memcpy(&result.first, output + sizeof output - kelsim::kStatusWordSize, 4);
  // The first output word is copied whatever the status is, so a refused request still yields a
  // value: a failing self-test progress call, for example, reports its percent along with the
  // error.
  std::memcpy(&result.second, output, 4);
  return result;
}

// Request numbers for SendRequest. They have to agree with the numbers the simulated board acts
// on.
constexpr uint32_t kStartSelfTest = 33, kSelfTestProgress = 34, kStopSelfTest = 35;
constexpr uint32_t kGetDeviceProperty = 21, kBeginImage = 24, kEndImage = 26;
// Property ids, each sent as the single input word of kGetDeviceProperty.
constexpr uint32_t kOperationalState = 0xE20016, kLoadSignature = 0xE20009, kFirmwareVersion = 0xE2000A;

// The percents and statuses of a self test: start, `progress` progress
// calls, stop.
std::vector<std::pair<int32_t, uint32_t>> RunSelfTest(const std::string& node, int progress) {
  // The result has `progress` + 2 entries, in call order: three progress calls give five pairs,
  // the first for the start and the last for the stop.
  std::vector<std::pair<int32_t, uint32_t>> answers{SendRequest(node, kStartSelfTest)};
  for (int i = 0; i < progress; ++i) answers.push_back(SendRequest(node, kSelfTestProgress));
  answers.push_back(SendRequest(node, kStopSelfTest));
  return answers;
}

std::string FileBytes(const std::string& path) {
  // Binary mode keeps zero bytes and line ends as they are. A file that cannot be opened reads as
  // an empty string, so comparing it with expected bytes fails.
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST_F(KelsimCommandTest, ModuleBoardsCarryChassisPropertiesAndRecordActions) {
  const std::string name = "Mod{00112233-4455-6677-8899-AABBCCDDEEFF}";
  Ok("create can --name '" + name + "' --bus module --slot 2 --chassis-category 2 --chassis-bus 3 "
     "--chassis-function 1 --minor-revision 0x0c0b0a");
  const std::string properties = m_dir.path() + "/proc/driver/kel/" + name + "/deviceProperties/";
  // In the order of `files` below: category 2, bus 3, device 0 and function 1. No option sets the
  // device number in this command, so 0 is expected for it.
  const uint32_t words[] = {2, 3, 0, 1};
  const char* files[] = {"EnsChassisProductCategory", "EnsChassisBusNumber", "EnsChassisDeviceNumber",
                         "EnsChassisFunctionNumber"};
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(FileBytes(properties + files[i]), std::string(reinterpret_cast<const char*>(&words[i]), 4)) << files[i];
  // The revision is stored in three bytes, lowest first: 0x0c0b0a becomes 0a 0b 0c.
  EXPECT_EQ(FileBytes(properties + "EnsQseriesMinorRevision"), "\x0a\x0b\x0c");
  // A controller board has the minor revision only; a PCI board neither.
  Ok("create lin --name rbox --bus controller");
  EXPECT_EQ(FileBytes(m_dir.path() + "/proc/driver/kel/rbox/deviceProperties/EnsQseriesMinorRevision").size(), 3u);
  EXPECT_NE(0, ::access((m_dir.path() + "/proc/driver/kel/rbox/deviceProperties/EnsChassisBusNumber").c_str(), F_OK));
  Ok("create can --name plain");
  EXPECT_NE(0, ::access((m_dir.path() + "/proc/driver/kel/plain/deviceProperties/EnsQseriesMinorRevision").c_str(),
                        F_OK));

  // An error for one action code only.
  Ok("fault rbox --error 0xBFF63001 --error-action 3");
  kelsim::tBoardInfo info;
  std::string error;
  ASSERT_TRUE(kelsim::cSimSystem(m_dir.path()).FindBoard("rbox", info, error)) << error;
  // Action 4 comes first to show that another action neither gets the error nor uses it up. It is
  // still waiting for action 3 on the next line.
  EXPECT_EQ(SendAction(info.nodePath, 4, 5000), 0);
  EXPECT_EQ(SendAction(info.nodePath, 3, 2500), int32_t(0xBFF63001));
  EXPECT_EQ(SendAction(info.nodePath, 3, 2500), 0) << "one error unless told otherwise";
  const std::string show = Ok("show rbox");
  // The board records actions in the order they came, with the status each was answered with. The
  // failed one is listed too.
  const std::string expected = "action 4 value=5000 status=0x0\naction 3 value=2500 status=0xbff63001\n"
                               "action 3 value=2500 status=0x0\n";
  EXPECT_NE(show.find(expected), std::string::npos) << show;
  EXPECT_NE(show.find("error-action=3"), std::string::npos) << show;

  // An error for one object property only; a paused transmit.
  Ok("fault rbox --clear --error 0xBFF6323B --error-property 0x1FFF3 --transmit-pause 1");
  const std::string faults = Ok("show rbox");
  EXPECT_NE(faults.find("error-action=0 error-property=0x1fff3"), std::string::npos) << faults;
  EXPECT_NE(faults.find("transmit-pause=1"), std::string::npos) << faults;
  EXPECT_NE(0, Run("fault rbox --transmit-pause 2").exitCode);

  // A pulled board answers every request with ENODEV until cleared.
  Ok("fault rbox --clear --pulled");
  EXPECT_NE(Ok("show rbox").find("pulled=1"), std::string::npos);
  {
    auto node = kelsim::cMappedNode::Open(info.nodePath);
    ASSERT_TRUE(node);
    uint8_t output[12] = {};
    const kelsim::tRecordIn in{nullptr, 0};
    kelsim::tRecordOut out{output, sizeof output};
    // Here the return value of Request itself is checked, not the status word in the output record
    // that SendAction reads.
    EXPECT_EQ(kelsim::cSimBoard(*node).Request(kelsim::kActionRequest, in, out, nullptr), ENODEV);
  }
  Ok("fault rbox --clear");
  EXPECT_NE(Ok("show rbox").find("pulled=0"), std::string::npos);
  EXPECT_EQ(SendAction(info.nodePath, 4, 5000), 0);
}

TEST_F(KelsimCommandTest, DeviceValuesAndRevisionTextsReachTheBoard) {
  Ok("create can --name c --cca-revision B2 --pci-location 0x12:3.1 --chassis-name 'Rack 4'");
  const std::string c = m_dir.path() + "/proc/driver/kel/c/";
  // Revision texts fill three bytes, padded with zeros. The length is given explicitly because a
  // string built from the literal alone would stop at the first zero.
  EXPECT_EQ(std::string("B2\0", 3), FileBytes(c + "deviceProperties/CcaRevision"));
  EXPECT_EQ("Rack 4", FileBytes(c + "deviceProperties/ChassisName"));
  // The location is written bus:device.function, so 0x12:3.1 means bus 0x12, device 3 and function
  // 1, each kept in a file of four bytes.
  const uint32_t location[3] = {0x12, 3, 1};
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(location), 4), FileBytes(c + "busProperties/pciBusNumber"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(location + 1), 4),
            FileBytes(c + "busProperties/pciDeviceNumber"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(location + 2), 4),
            FileBytes(c + "busProperties/pciFunctionNumber"));
  Ok("set c dongle-revision 0x1f --port 1");
  Ok("set c dongle-firmware 0x2a0");
  Ok("set c link-width 4");
  Ok("set c fpga-temperature 45500");
  // Setting the same value again has to replace the entry, not add a second one.
  Ok("set c fpga-temperature 46000");
  auto state = State("c");
  std::map<uint32_t, uint32_t> values;
  // Values under the same key are added up to expose a duplicate: two entries for the temperature
  // would give 45500 + 46000 = 91500 instead of 46000.
  for (const kelsim::tKeyValue& kv : state->deviceValues)
    if (kv.inUse) values[kv.key] += kv.value;
  EXPECT_EQ(values, (std::map<uint32_t, uint32_t>{{0xE20018, 4}, {0xE2001D, 46000}}));
  // The first attribute holds the dongle revision, set for port 1 only. The second holds the
  // dongle firmware, set without a port and so found on both.
  EXPECT_EQ(0u, state->ports[0].transceiverAttr[0]);
  EXPECT_EQ(0x1Fu, state->ports[1].transceiverAttr[0]);
  EXPECT_EQ(0x2A0u, state->ports[0].transceiverAttr[1]);
  EXPECT_EQ(0x2A0u, state->ports[1].transceiverAttr[1]);

  Ok("create ae --name a --cca-revision C --alternate-revision Q7 --chassis-name PXI2");
  EXPECT_EQ("PXI2", FileBytes(m_dir.path() + "/proc/driver/kel/a/deviceProperties/ChassisName"));
  EXPECT_EQ(std::string("C\0\0", 3), FileBytes(m_dir.path() + "/proc/driver/kel/a/deviceProperties/CcaRevision"));
  Ok("set a link-speed-max 3");
  kelsim::tBoardInfo info;
  std::string error;
  ASSERT_TRUE(kelsim::cSimSystem(m_dir.path()).FindBoard("a", info, error)) << error;
  auto node = kelsim::ae::cAeNode::Open(info.nodePath);
  ASSERT_TRUE(node);
  std::map<uint32_t, std::string> properties;
  // Only entries for the device as a whole are collected; properties of single ports are left out
  // of the comparison.
  for (const kelsim::ae::tAeProperty& e : node->State()->properties)
    if (e.inUse && e.port == kelsim::ae::kAeDevice)
      properties[e.id] = std::string(reinterpret_cast<const char*>(e.value), e.size);
  // The map must match exactly: the alternate revision as three padded bytes, and the link speed
  // as a four-byte number, lowest byte first. Any further device property in use would fail the
  // test.
  EXPECT_EQ(properties, (std::map<uint32_t, std::string>{{0x3E20017, std::string("Q7\0", 3)},
                                                         {0xE2001B, std::string("\3\0\0\0", 4)}}));

  EXPECT_NE(Run("create can --name d --cca-revision ABCD").output.find("1 to 3 characters"), std::string::npos);
  // In turn: no function, separators swapped, a letter for the device, a negative function, and a
  // function of 0x100000000, one more than 32 bits can hold.
  for (const char* location : {"1:2", "1.2:3", "1:x.2", "1:2.-3", "1:2.0x100000000"})
    EXPECT_NE(Run(std::string("create can --name d --pci-location ") + location).output.find("bad value for --pci-location"),
              std::string::npos)
        << location;
  EXPECT_NE(Run("set a link-width 2 --port 0").output.find("no port"), std::string::npos);
}

TEST_F(KelsimCommandTest, BadCommandLinesFailWithoutChangingAnything) {
  Ok("create can --name keep");
  const struct {
    // A std::string here, because the case with the 64-character name is put together at run time.
    std::string arguments;
    const char* message;
  } cases[] = {
      {"", "usage"},
      {"frobnicate", "unknown command"},
      {"create", "needs one KIND"},
      {"create ethernet", "unknown board kind"},
      {"create can --ports 7", "bad value for --ports"},
      {"create can --ports", "needs a value"},
      {"create can --pid banana", "bad value for --pid"},
      {"create can --pid 0x100000000", "bad value for --pid"},
      {"create can --colour red", "unknown option --colour"},
      {"create can --name ../escape", "invalid board name"},
      {"create can --name " + std::string(64, 'n'), "invalid board name"},
      {"create can --minor-revision 0x1000000", "bad value for --minor-revision"},
      {"create can --name keep", "exists"},
      {"connect keep 6 busA", "bad port"},
      {"connect keep 2 busA", "has no port 2"},
      {"connect keep 0 'no spaces'", "invalid bus name"},
      {"connect ghost 0 busA", "no simulated board named ghost"},
      {"disconnect keep 0", "on no bus"},
      {"fault keep --errno 0", "must not be 0"},
      {"fault keep --busy-request 45", "bad value for --busy-request"},
      {"set keep colour 1", "unknown setting"},
      {"set keep port-state 2 --port 3", "has no port 3"},
      {"set keep port-state 2 --port 6", "bad value for --port"},
      {"remove", "needs one NAME"},
      {"remove ghost", "no simulated board named ghost"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.arguments);
    const tResult r = Run(k.arguments);
    // The exit code alone would not show why a command failed, so the message is checked as well;
    // a case refused for some other reason does not pass.
    EXPECT_NE(0, r.exitCode);
    EXPECT_NE(r.output.find(k.message), std::string::npos) << r.output;
  }
  const std::string list = Ok("list");
  // Compares the start of the whole list up to the first pid, so the board made at the beginning
  // has to be the first thing listed.
  EXPECT_EQ("keep can vornDeviceInterface_ens", list.substr(0, list.find(" pid")));
  EXPECT_EQ(std::string::npos, list.find("kelsim")) << "no board was made by a refused command";
  // Board folders lie in /proc/driver/kel, so a board named ../escape would have ended up at this
  // path.
  EXPECT_NE(0, ::access((m_dir.path() + "/proc/driver/escape").c_str(), F_OK));
}

TEST_F(KelsimCommandTest, RefusesToRunWithoutASimulatedRoot) {
  const tResult r = Run("list", false);
  EXPECT_NE(0, r.exitCode);
  EXPECT_NE(r.output.find("no simulated root"), std::string::npos) << r.output;
  // The following list uses the environment variable again and has to find this board, which shows
  // that both ways of naming the root lead to the same place.
  EXPECT_EQ(0, Run("--root '" + m_dir.path() + "' create lin", false).exitCode) << "--root instead of the variable";
  EXPECT_NE(Ok("list").find("kelsim0 lin"), std::string::npos);
}

TEST_F(KelsimCommandTest, NodeDelayMakesTheNodeAppearLater) {
  // Taken before the command starts, so the measured time includes all of the node's delay. The
  // limits of 1400 ms stay 100 ms below the 1500 ms asked for, as a margin.
  const auto start = std::chrono::steady_clock::now();
  Ok("create can --name slow --node-delay 1500");
  const std::string first = Ok("list");
  // Pending can only be seen while the delay has not run out (a loaded
  // machine may take longer than that to run the two commands).
  if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1400)) {
    EXPECT_NE(first.find("node=pending"), std::string::npos) << first;
  }
  std::string list;
  // Asks again every 20 ms until the node is present, and gives up after 20 seconds so that a node
  // that never appears cannot hang the test.
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    list = Ok("list");
    if (list.find("node=present") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(list.find("slow can vornDeviceInterface_ens pid=0x1101"), std::string::npos) << list;
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
}

TEST_F(KelsimCommandTest, ScriptedSelfTestsAnswerTheirStepsAndStatuses) {
  Ok("create can --name st --ports 1");
  kelsim::tBoardInfo info;
  std::string error;
  ASSERT_TRUE(kelsim::cSimSystem(m_dir.path()).FindBoard("st", info, error)) << error;
  using tAnswers = std::vector<std::pair<int32_t, uint32_t>>;
  // The library's names for the codes scripted below: 0xBFF63001 is the first and 0xBFF6300A the
  // second.
  const int32_t failed = kelvornErrInternal, refused = kelvornErrTimeout;
  // Unscripted: 50 more a call up to 100, and a pass.
  EXPECT_EQ(RunSelfTest(info.nodePath, 3), (tAnswers{{0, 0}, {0, 50}, {0, 100}, {0, 100}, {0, 0}}));

  // Once the steps are used up the last one repeats, so the fourth progress call answers 90 again.
  Ok("selftest st --steps 10,40,90 --stop-status 0xBFF63001");
  EXPECT_EQ(RunSelfTest(info.nodePath, 4), (tAnswers{{0, 0}, {0, 10}, {0, 40}, {0, 90}, {0, 90}, {failed, 0}}));
  // A new start begins the steps again; the failing call is counted from it.
  Ok("selftest st --progress-status 0xBFF6300A --progress-call 2 --stop-status 0");
  // The failing second call repeats the percent reported before it, 10, yet still uses up its
  // step: the third call answers 90, not 40.
  EXPECT_EQ(RunSelfTest(info.nodePath, 3), (tAnswers{{0, 0}, {0, 10}, {refused, 10}, {0, 90}, {0, 0}}));
  std::string show = Ok("show st");
  // Starts and stops add up over the three runs so far, but progress-calls counts from the latest
  // start: 3, not the 3 + 4 + 3 made in all.
  EXPECT_NE(show.find("self-test steps=10,40,90 stop-status=0x0 progress-status=0xbff6300a progress-call=2 "
                      "starts=3 progress-calls=3 stops=3"),
            std::string::npos)
      << show;
  EXPECT_EQ(SendRequest(info.nodePath, kSelfTestProgress).first, kelvornErrInvalidMode) << "no test runs";

  Ok("selftest st --clear");
  EXPECT_EQ(RunSelfTest(info.nodePath, 2), (tAnswers{{0, 0}, {0, 50}, {0, 100}, {0, 0}}));
  EXPECT_NE(Ok("show st").find("self-test steps=- stop-status=0x0 progress-status=0x0 progress-call=0"),
            std::string::npos);
}

TEST_F(KelsimCommandTest, ReloadScriptsActWhenAnImageLoadEnds) {
  Ok("create can --name fw --ports 1 --fpga-version 0x70001");
  kelsim::tBoardInfo info;
  std::string error;
  ASSERT_TRUE(kelsim::cSimSystem(m_dir.path()).FindBoard("fw", info, error)) << error;
  // Begins and ends an image without sending any data, since ending the load is what triggers the
  // script. An ASSERT in here leaves only the lambda, not the test.
  const auto load = [&] {
    ASSERT_EQ(SendRequest(info.nodePath, kBeginImage).first, 0);
    ASSERT_EQ(SendRequest(info.nodePath, kEndImage).first, 0);
  };
  const auto read = [&](uint32_t id) { return SendRequest(info.nodePath, kGetDeviceProperty, {id}); };
  const int32_t away = kelvornErrHwDeviceNotOpen;

  // Without a script the board stays and reports the ready signature.
  Ok("set fw fpga-state 0");
  load();
  EXPECT_EQ(read(kOperationalState).first, 0);
  EXPECT_EQ(read(kLoadSignature), std::make_pair(0, 0xF00D0000u));
  EXPECT_EQ(read(kFirmwareVersion), std::make_pair(0, 0x70001u));

  // Away for a while after each load, then back.
  Ok("reload fw --away 300");
  EXPECT_EQ(read(kOperationalState).first, 0) << "only a load sends it away";
  load();
  EXPECT_EQ(read(kOperationalState).first, away);
  EXPECT_EQ(read(kLoadSignature).first, 0) << "only the operational state is away";
  // The count includes the load made before any script was set, hence 2.
  EXPECT_NE(Ok("show fw").find("reload away-ms=300 signature=- value=- loads=2 away=yes"), std::string::npos);
  // Waits 50 ms longer than the 300 ms away time. The board comes back through time passing alone,
  // with no further request or load.
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  EXPECT_EQ(read(kOperationalState).first, 0);
  EXPECT_NE(Ok("show fw").find("loads=2 away=no"), std::string::npos);

  // The signature and value a check reads after the load.
  Ok("reload fw --away 0 --signature 0xF00D0001 --value 0");
  load();
  EXPECT_EQ(read(kOperationalState).first, 0);
  EXPECT_EQ(read(kLoadSignature), std::make_pair(0, 0xF00D0001u));
  EXPECT_EQ(read(kFirmwareVersion), std::make_pair(0, 0u));
  EXPECT_NE(Ok("show fw").find("reload away-ms=0 signature=0xf00d0001 value=0x0 loads=3 away=no"),
            std::string::npos);

  Ok("reload fw --clear");
  // The scripted load left the version reading 0, so it is set again before the load that shows an
  // unscripted board keeps its version.
  Ok("set fw fpga-version 0x70001");
  load();
  EXPECT_EQ(read(kLoadSignature), std::make_pair(0, 0xF00D0000u));
  EXPECT_EQ(read(kFirmwareVersion), std::make_pair(0, 0x70001u));
}

TEST_F(KelsimCommandTest, BadSelfTestAndReloadScriptsAreRefused) {
  Ok("create can --name keep");
  Ok("create ae --name enet");
  // Includes values just past a limit: a step of 101 percent and a list of 17 steps where 16 are
  // allowed. The ae board is there because these scripts are refused for its kind.
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"selftest keep --steps 10,,100", "bad value for --steps"},
      {"selftest keep --steps 101", "bad value for --steps"},
      {"selftest keep --steps 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17", "at most 16"},
      {"selftest keep --stop-status", "needs a value"},
      {"selftest keep --colour 1", "unknown option --colour"},
      {"selftest enet --stop-status 1", "for CAN, LIN and FlexRay boards"},
      {"selftest ghost", "no simulated board named ghost"},
      {"reload keep --away 600001", "bad value for --away"},
      {"reload keep --signature 0x100000000", "bad value for --signature"},
      {"reload enet --away 1", "for CAN, LIN and FlexRay boards"},
      {"reload", "needs one NAME"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.arguments);
    const tResult r = Run(k.arguments);
    EXPECT_NE(0, r.exitCode);
    EXPECT_NE(r.output.find(k.message), std::string::npos) << r.output;
  }
  // After all the refusals the board must still show an empty script. This would catch a command
  // that stored part of its options before failing.
  const std::string show = Ok("show keep");
  EXPECT_NE(show.find("self-test steps=- stop-status=0x0"), std::string::npos) << show;
  EXPECT_NE(show.find("reload away-ms=0 signature=- value=-"), std::string::npos) << show;
}

// Without an id an ae board is the catalogue's two-port model; the ids
// given win.
TEST_F(KelsimCommandTest, AnAeBoardWithoutIdsIsACatalogueModel) {
  Ok("create ae --name plain");
  // --pid sets both the device and the subsystem id, whereas --pci-device in the next line sets
  // the device id only and leaves the subsystem at the model's 0x7a00.
  Ok("create ae --name own --pid 0x7A01");
  // 31319 is 0x7a57, so this also covers an id given in decimal.
  Ok("create ae --name device --pci-device 31319");
  EXPECT_NE(Ok("show plain").find("pci-device=0x7a1d pci-subsystem=0x7a00"), std::string::npos);
  EXPECT_NE(Ok("show own").find("pci-device=0x7a01 pci-subsystem=0x7a01"), std::string::npos);
  EXPECT_NE(Ok("show device").find("pci-device=0x7a57 pci-subsystem=0x7a00"), std::string::npos);
  // The pid in the list is the subsystem id, 0x7a00, not the device id 0x7a1d.
  EXPECT_NE(Ok("list").find("plain ae ae_ae pid=0x7a00"), std::string::npos);
}

// Adds without a name at once each get a board of a name of their own.
TEST_F(KelsimCommandTest, AddsWithoutANameAtOnceEachGetABoard) {
  constexpr int kAdds = 8;
  std::string script = "export KELVORN_SYSROOT='" + m_dir.path() + "'; ";
  // Each add runs in a background subshell, so all eight compete for the next free name. A failure
  // is printed because a plain `wait` returns 0 whatever its jobs returned.
  for (int i = 0; i < kAdds; ++i)
    script += std::string("(") + KELSIM_PROGRAM + (i % 2 ? " create ae" : " create can") + " || echo failed) & ";
  script += "wait";
  int status = 0;
  const std::string output = keltest::runCommand("sh -c \"" + script + "\" 2>&1", &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ(std::string::npos, output.find("failed")) << output;
  const std::string list = Ok("list");
  // Eight successful adds and the names kelsim0 to kelsim7 all present mean that no two got the
  // same name and no number was skipped.
  for (int i = 0; i < kAdds; ++i)
    EXPECT_NE(std::string::npos, list.find("kelsim" + std::to_string(i) + " ")) << list;
}

// What a kelsim killed in the middle of an add or a remove leaves behind:
// the board's hidden folder, with a pid another kelsim may run under later,
// and the node it prepared. A name is free again once its board is gone.
TEST_F(KelsimCommandTest, AKilledAddOrRemoveLeavesNoNameBlocked) {
  const std::string driver = m_dir.path() + "/proc/driver/kel";
  const std::string node = m_dir.path() + "/dev/kel/x\\" + kelsim::kCanLinInterfaceType + "\\0";
  // A leftover of a killed kelsim, laid out for the pid the command runs
  // under before it runs.
  const auto leave = [&](pid_t pid) {
    // The name holds the board's name and the pid. The leftover only stands in the command's way
    // if that pid is the one the command itself runs under.
    const std::string hidden = driver + "/.#x." + std::to_string(pid) + ".0";
    ASSERT_EQ(0, ::mkdir(hidden.c_str(), 0755));
    keltest::writeFile(hidden + "/busProperties", "left");
    keltest::writeFile(kelsim::PreparedNodePath(node), "left");
  };
  const struct {
    const char* arguments;
    bool boardBefore;
  } cases[] = {{"create can --name x", false}, {"remove x", true}};
  // Making another board creates the parent folders, which the plain mkdir in `leave` needs.
  Ok("create can --name other");  // the folders
  for (const auto& k : cases) {
    SCOPED_TRACE(k.arguments);
    // Not Ok, because in the first round there is no board x and the command may fail.
    Run("remove x");
    if (k.boardBefore) Ok("create can --name x");
    // The command is started without a shell, as the pid has to be known beforehand and a shell
    // could run kelsim under another one. Its arguments are therefore split at the spaces here:
    // "remove x" becomes the program, "remove" and "x".
    std::vector<std::string> words = {KELSIM_PROGRAM};
    for (const char* w = k.arguments; *w;) {
      const char* end = std::strchr(w, ' ');
      words.emplace_back(w, end ? end : w + std::strlen(w));
      w = end ? end + 1 : w + std::strlen(w);
    }
    std::vector<char*> argv;
    // These pointers refer to the strings in `words`, which must not be changed or grow until the
    // child has been started.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // Set in the test process so that the child inherits it through fork and execv. It is removed
    // again after the wait.
    ASSERT_EQ(0, ::setenv("KELVORN_SYSROOT", m_dir.path().c_str(), 1));
    const std::string output = m_dir.path() + "/output";
    int go[2];
    // The pipe holds the child back until the leftovers are in place. fork makes the pid known,
    // and execv keeps it, so the files can be named after the later kelsim process before it runs.
    ASSERT_EQ(0, ::pipe(go));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      char byte;
      ::close(go[1]);
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // Blocks until the parent sends its byte. If the parent closes the pipe without writing, the
      // read returns 0 and the child ends with 126 instead of running the command.
      if (::read(go[0], &byte, 1) != 1 || out < 0) ::_exit(126);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(go[0]);
    leave(child);
    EXPECT_EQ(1, ::write(go[1], "g", 1));
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ::unsetenv("KELVORN_SYSROOT");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << keltest::readFile(output);
    // Whatever the command left, the name can be added, used and removed.
    Run("remove x");
    Ok("create can --name x");
    const std::string list = Ok("list");
    const size_t line = list.find("x can vornDeviceInterface_ens pid=0x1101 ");
    ASSERT_NE(std::string::npos, line) << list;
    // The search is limited to the line of board x, because the other board in the list has a node
    // as well and would match.
    EXPECT_NE(std::string::npos, list.substr(line, list.find('\n', line) - line).find("node=present")) << list;
  }
}

// A sysroot on an overlay whose lower layer holds a board's tree: the folder
// cannot be moved there, the board is removed all the same.
TEST_F(KelsimCommandTest, RemovesABoardFromTheLowerLayerOfAnOverlay) {
  if (!keltest::isRoot()) GTEST_SKIP() << "mounting an overlay needs root";
  const std::string lower = m_dir.path() + "/lower", merged = m_dir.path() + "/merged";
  for (const char* folder : {"/lower", "/upper", "/work", "/merged"})
    ASSERT_EQ(0, ::mkdir((m_dir.path() + folder).c_str(), 0755));
  int status = 0;
  // The board is made directly in the lower folder before anything is mounted, so the overlay
  // shows it from its lower layer.
  std::string output = keltest::runCommand("KELVORN_SYSROOT='" + lower + "' " + KELSIM_PROGRAM +
                                               " create can --name low 2>&1",
                                           &status);
  ASSERT_EQ(0, status) << output;
  const std::string kelsim = std::string("KELVORN_SYSROOT='") + merged + "' " + KELSIM_PROGRAM;
  // The mount lives in a mount namespace of its own and goes away with that shell. The exit codes
  // tell the steps apart: 90 for the mount, 1 for the remove and 2 for the second create. The "--"
  // line separates the list after the remove from the one after the create.
  output = keltest::runCommand("unshare -m sh -c \"mount -t overlay overlay -o lowerdir='" + lower +
                                   "',upperdir='" + m_dir.path() + "/upper',workdir='" + m_dir.path() +
                                   "/work' '" + merged + "' || exit 90; " + kelsim + " remove low || exit 1; " +
                                   kelsim + " list; echo --; " + kelsim + " create can --name low || exit 2; " +
                                   kelsim + " list\" 2>&1",
                               &status);
  // The raw wait status carries the exit code in its second byte, so 90 << 8 stands for exit code
  // 90.
  ASSERT_NE(90 << 8, status) << "no overlay: " << output;
  EXPECT_EQ(0, status) << output;
  const size_t cut = output.find("--\n");
  ASSERT_NE(std::string::npos, cut) << output;
  EXPECT_EQ(std::string::npos, output.substr(0, cut).find("low can")) << output;
  // Searching from the separator on makes sure the board found is the one created again under the
  // removed board's name.
  EXPECT_NE(std::string::npos, output.find("low can vornDeviceInterface_ens", cut)) << output;
}

}  // namespace
