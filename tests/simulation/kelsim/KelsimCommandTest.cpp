// The kelsim command line, run as a program against a temporary sysroot.
#include "simulation/kerneldriver/SimBoard.h"
#include "simulation/kerneldriver/SimNodeFile.h"
#include "simulation/kerneldriver/SimSystem.h"
#include "simulation/kerneldriver/ae/AeNode.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <thread>

namespace {

struct tResult {
  int exitCode;
  std::string output;
};

class KelsimCommandTest : public ::testing::Test {
 protected:
  // Runs kelsim with `arguments` (shell words) under the temporary sysroot.
  tResult Run(const std::string& arguments, bool withRoot = true) {
    const std::string env = withRoot ? "KELVORN_SYSROOT='" + m_dir.path() + "' " : "env -u KELVORN_SYSROOT ";
    int status = 0;
    std::string output = keltest::runCommand(env + KELSIM_PROGRAM + " " + arguments + " 2>&1", &status);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
  }
  std::string Ok(const std::string& arguments) {
    const tResult r = Run(arguments);
    EXPECT_EQ(0, r.exitCode) << arguments << ": " << r.output;
    return r.output;
  }
  std::unique_ptr<kelsim::tBoardState> State(const std::string& name) {
    auto state = std::make_unique<kelsim::tBoardState>();
    std::string error;
    EXPECT_TRUE(kelsim::cSimSystem(m_dir.path()).ReadState(name, *state, error)) << error;
    return state;
  }
  keltest::TempDir m_dir;
};

TEST_F(KelsimCommandTest, CreatesListsWiresAndRemovesBoards) {
  EXPECT_EQ("kelsim0\n", Ok("create can"));
  EXPECT_EQ("kelsim1\n", Ok("create can --ports 1"));
  EXPECT_EQ("lin7\n", Ok("create lin --name lin7 --ports 3 --bus usb --pid 0x2222 --serial 77"));
  Ok("connect kelsim0 1 busA");
  Ok("connect lin7 2 busA");

  const std::string list = Ok("list");
  EXPECT_NE(list.find("kelsim0 can vornDeviceInterface_ens pid=0x1101"), std::string::npos) << list;
  EXPECT_NE(list.find("lin7 lin vornDeviceInterface_ens pid=0x2222 serial=0x4d ports=3 node=present"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find("  port 1 bus=busA state=idle"), std::string::npos) << list;
  EXPECT_NE(list.find("  port 2 bus=busA"), std::string::npos) << list;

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
  EXPECT_NE(0, ::access((m_dir.path() + "/proc/driver/kel/lin7").c_str(), F_OK));
}

TEST_F(KelsimCommandTest, FaultsAndValuesReachTheBoard) {
  Ok("create flexray --name fr --ports 2");
  Ok("fault fr --busy 5 --busy-request 21 --error 0xBFF63001 --error-count 2 --errno 5");
  auto state = State("fr");
  EXPECT_EQ(5u, state->faults.busyCount);
  EXPECT_EQ(21u, state->faults.busyRequest);
  EXPECT_EQ(int32_t(0xBFF63001), state->faults.errorCode);
  EXPECT_EQ(2u, state->faults.errorCount);
  EXPECT_EQ(5, state->faults.ioctlErrno);
  EXPECT_EQ(1u, state->faults.ioctlErrnoCount) << "one failure unless told otherwise";
  Ok("fault fr --clear");
  state = State("fr");
  EXPECT_EQ(0u, state->faults.busyCount);
  EXPECT_EQ(0u, state->faults.errorCount);

  Ok("set fr fpga-version 0x51");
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
  auto node = kelsim::cMappedNode::Open(nodePath);
  if (!node) return -1;
  uint8_t input[40] = {}, output[12] = {};
  const uint64_t request = reinterpret_cast<uintptr_t>(&word);
  const uint32_t size = sizeof word;
  std::memcpy(input, &code, 4);
  std::memcpy(input + 8, &request, 8);
  std::memcpy(input + 16, &size, 4);
  kelsim::tRecordIn in{input, sizeof input};
  kelsim::tRecordOut out{output, sizeof output};
  kelsim::cSimBoard(*node).Request(kelsim::kActionRequest, in, out, nullptr);
  int32_t status = 0;
  std::memcpy(&status, output + sizeof output - kelsim::kStatusWordSize, 4);
  return status;
}

std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST_F(KelsimCommandTest, ModuleBoardsCarryChassisPropertiesAndRecordActions) {
  const std::string name = "Mod{00112233-4455-6677-8899-AABBCCDDEEFF}";
  Ok("create can --name '" + name + "' --bus module --slot 2 --chassis-category 2 --chassis-bus 3 "
     "--chassis-function 1 --minor-revision 0x0c0b0a");
  const std::string properties = m_dir.path() + "/proc/driver/kel/" + name + "/deviceProperties/";
  const uint32_t words[] = {2, 3, 0, 1};
  const char* files[] = {"EnsChassisProductCategory", "EnsChassisBusNumber", "EnsChassisDeviceNumber",
                         "EnsChassisFunctionNumber"};
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(FileBytes(properties + files[i]), std::string(reinterpret_cast<const char*>(&words[i]), 4)) << files[i];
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
  EXPECT_EQ(SendAction(info.nodePath, 4, 5000), 0);
  EXPECT_EQ(SendAction(info.nodePath, 3, 2500), int32_t(0xBFF63001));
  EXPECT_EQ(SendAction(info.nodePath, 3, 2500), 0) << "one error unless told otherwise";
  const std::string show = Ok("show rbox");
  const std::string expected = "action 4 value=5000 status=0x0\naction 3 value=2500 status=0xbff63001\n"
                               "action 3 value=2500 status=0x0\n";
  EXPECT_NE(show.find(expected), std::string::npos) << show;
  EXPECT_NE(show.find("error-action=3"), std::string::npos) << show;
}

TEST_F(KelsimCommandTest, DeviceValuesAndRevisionTextsReachTheBoard) {
  Ok("create can --name c --cca-revision B2 --pci-location 0x12:3.1 --chassis-name 'Rack 4'");
  const std::string c = m_dir.path() + "/proc/driver/kel/c/";
  EXPECT_EQ(std::string("B2\0", 3), FileBytes(c + "deviceProperties/CcaRevision"));
  EXPECT_EQ("Rack 4", FileBytes(c + "deviceProperties/ChassisName"));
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
  Ok("set c fpga-temperature 46000");
  auto state = State("c");
  std::map<uint32_t, uint32_t> values;
  for (const kelsim::tKeyValue& kv : state->deviceValues)
    if (kv.inUse) values[kv.key] += kv.value;
  EXPECT_EQ(values, (std::map<uint32_t, uint32_t>{{0xE20018, 4}, {0xE2001D, 46000}}));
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
  for (const kelsim::ae::tAeProperty& e : node->State()->properties)
    if (e.inUse && e.port == kelsim::ae::kAeDevice)
      properties[e.id] = std::string(reinterpret_cast<const char*>(e.value), e.size);
  EXPECT_EQ(properties, (std::map<uint32_t, std::string>{{0x3E20017, std::string("Q7\0", 3)},
                                                         {0xE2001B, std::string("\3\0\0\0", 4)}}));

  EXPECT_NE(Run("create can --name d --cca-revision ABCD").output.find("1 to 3 characters"), std::string::npos);
  for (const char* location : {"1:2", "1.2:3", "1:x.2", "1:2.-3", "1:2.0x100000000"})
    EXPECT_NE(Run(std::string("create can --name d --pci-location ") + location).output.find("bad value for --pci-location"),
              std::string::npos)
        << location;
  EXPECT_NE(Run("set a link-width 2 --port 0").output.find("no port"), std::string::npos);
}

TEST_F(KelsimCommandTest, BadCommandLinesFailWithoutChangingAnything) {
  Ok("create can --name keep");
  const struct {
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
    EXPECT_NE(0, r.exitCode);
    EXPECT_NE(r.output.find(k.message), std::string::npos) << r.output;
  }
  const std::string list = Ok("list");
  EXPECT_EQ("keep can vornDeviceInterface_ens", list.substr(0, list.find(" pid")));
  EXPECT_EQ(std::string::npos, list.find("kelsim")) << "no board was made by a refused command";
  EXPECT_NE(0, ::access((m_dir.path() + "/proc/driver/escape").c_str(), F_OK));
}

TEST_F(KelsimCommandTest, RefusesToRunWithoutASimulatedRoot) {
  const tResult r = Run("list", false);
  EXPECT_NE(0, r.exitCode);
  EXPECT_NE(r.output.find("no simulated root"), std::string::npos) << r.output;
  EXPECT_EQ(0, Run("--root '" + m_dir.path() + "' create lin", false).exitCode) << "--root instead of the variable";
  EXPECT_NE(Ok("list").find("kelsim0 lin"), std::string::npos);
}

TEST_F(KelsimCommandTest, NodeDelayMakesTheNodeAppearLater) {
  const auto start = std::chrono::steady_clock::now();
  Ok("create can --name slow --node-delay 1500");
  const std::string first = Ok("list");
  // Pending can only be seen while the delay has not run out (a loaded
  // machine may take longer than that to run the two commands).
  if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1400)) {
    EXPECT_NE(first.find("node=pending"), std::string::npos) << first;
  }
  std::string list;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    list = Ok("list");
    if (list.find("node=present") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(list.find("slow can vornDeviceInterface_ens pid=0x1101"), std::string::npos) << list;
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
}

}  // namespace
