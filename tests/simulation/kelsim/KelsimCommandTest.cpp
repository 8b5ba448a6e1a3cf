// The kelsim command line, run as a program against a temporary sysroot.
#include "simulation/kerneldriver/SimNodeFile.h"
#include "simulation/kerneldriver/SimSystem.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

TEST_F(KelsimCommandTest, BadCommandLinesFailWithoutChangingAnything) {
  Ok("create can --name keep");
  const struct {
    const char* arguments;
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
