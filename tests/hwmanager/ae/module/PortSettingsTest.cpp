// "kelvrnae.ini": what a persisted port-setting write records, and how the
// file keeps other content, refuses broken text and takes parallel writers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "hwmanager/ae/module/AeProgramRoot.h"
#include "hwmanager/ae/settings/PortSettingsFile.h"
#include "kelvornStatus.h"
#include "support/NetNamespace.h"

namespace {

using namespace kelvrnhm_ae_1_0;

// Reads in binary so that comparisons are byte for byte. A missing file gives "" just like an
// empty one, which is why tests that care about the difference ask whether the file exists.
std::string SettingsText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary, so the text is flushed and the file closed before the function
// returns. The folder must already exist; a failed write is not reported.
void WriteSettingsText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Every test starts without the product folder and calls MakeFolder when a save is meant to
// succeed. Settings are written either through a board's accessor or directly with
// PersistPortSetting, and checked against the text of the file.
class AePortSettingsTest : public keltest::AeProgramFixture {
 protected:
  void SetUp() override {
    AeProgramFixture::SetUp();
    cEnsStatus status;
    m_path = PortSettingsFilePath(status);
    ASSERT_TRUE(status.IsEmpty());
    ASSERT_EQ(m_path, keltest::AeProgramRoot() + "/var/lib/kel-vorn/kelvrnae.ini");
    std::error_code ignored;
    // All tests of the program share one root, so a folder left by an earlier test would otherwise
    // still be here.
    std::filesystem::remove_all(std::filesystem::path(m_path).parent_path(), ignored);
  }
  void MakeFolder() { std::filesystem::create_directories(std::filesystem::path(m_path).parent_path()); }
  // The serial number appears in the file as the lower-case hexadecimal start of each key, here
  // "1a2b3c4d". The name "ae0" is what the fault setup refers to.
  cDeviceAccessor& FourPortBoard() {
    kelsim::ae::tAeBoardSetup setup;
    setup.name = "ae0";
    setup.ports = 4;
    setup.serialNumber = 0x1A2B3C4D;
    return OpenBoard(setup);
  }
  // Asks the board through the accessor, giving a value to compare with that does not come from
  // the settings file.
  uint32_t DriverValue(cDeviceAccessor& board, int32_t port, uint32_t id) {
    uint32_t value = 0;
    cEnsStatus status;
    board.GetPortProperty(port, id, &value, sizeof value, nullptr, status);
    EXPECT_TRUE(status.IsEmpty());
    return value;
  }

  std::string m_path;
};

TEST_F(AePortSettingsTest, PortModeRecordsModeSpeedAndJumboFramesOfEveryPort) {
  cDeviceAccessor& board = FourPortBoard();
  // Without the product folder the driver takes the values, the file is not made.
  for (int32_t port = 0; port < 4; ++port) {
    // Ports 0 to 3 get modes 3, 4, 5 and 6, with jumbo frames on for ports 1 and 3.
    const uint32_t mode = 3 + port, jumbo = port % 2;
    cEnsStatus status;
    board.SetPortProperty(port, kPropPortMode, &mode, sizeof mode, status);
    // The error concerns only the file: the board has already taken the value, so a failed save
    // does not undo the setting.
    EXPECT_EQ(status.GetCode(), kelvornErrModuleNotLoadable);
    EXPECT_EQ(status.GetComponent(), 24u);
    cEnsStatus jumboStatus;
    board.SetPortProperty(port, kPropJumboFrames, &jumbo, sizeof jumbo, jumboStatus);
    EXPECT_EQ(jumboStatus.GetCode(), kelvornErrModuleNotLoadable);
    EXPECT_EQ(DriverValue(board, port, 0x00100009), jumbo ? 9018u : 1518u);  // PayldLenMax follows jumbo frames
  }
  EXPECT_FALSE(std::filesystem::exists(m_path));

  MakeFolder();
  const uint32_t mode = 7;
  cEnsStatus status;
  // A single write to port 1 records three items for all four ports, twelve lines in total. The
  // values the other ports took while there was no folder reach the file this way.
  board.SetPortProperty(1, kPropPortMode, &mode, sizeof mode, status);
  ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  // The order is part of the check: items form the outer loop and ports the inner one.
  std::string expected = "[PortSetting]\n";
  for (const auto& [id, item] : {std::pair{kPropPortMode, "PortMode"}, std::pair{kPropLinkSpeed, "LinkSpeed"},
                                 std::pair{kPropJumboFrames, "JumboFrames"}})
    for (int32_t port = 0; port < 4; ++port)
      expected += "1a2b3c4d_" + std::to_string(port) + "_" + item + "=\"" +
                  std::to_string(DriverValue(board, port, id)) + "\"\n";
  EXPECT_EQ(SettingsText(m_path), expected);
  // The expected text is built from what the board reports, so two fixed values guard against both
  // sides being wrong together. Port 1 has the new 7, and port 2 still has 3 + 2 = 5 from the
  // first loop.
  EXPECT_NE(expected.find("1a2b3c4d_1_PortMode=\"7\""), std::string::npos);
  EXPECT_NE(expected.find("1a2b3c4d_2_PortMode=\"5\""), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(m_path.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: the owner may write, everyone
  // may read.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// A PhyState the driver took but that is missing or shorter than a 32-bit
// value is refused and records nothing.
TEST_F(AePortSettingsTest, PhyStateWithoutAWholeValueIsRefused) {
  cDeviceAccessor& board = FourPortBoard();
  MakeFolder();
  const uint32_t on = 1;
  const struct {
    const void* value;
    uint32_t size;
    int32_t code;
  } cases[] = {{nullptr, 4, kelvornErrNullPointer}, {&on, 2, kelvornErrBufferTooSmall}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    cEnsStatus status;
    board.SetPortProperty(2, kPropPhyState, c.value, c.size, status);
    EXPECT_EQ(status.GetCode(), c.code);
    EXPECT_FALSE(std::filesystem::exists(m_path));
  }
}

TEST_F(AePortSettingsTest, OneItemPerIdAndNothingAfterADriverFailure) {
  cDeviceAccessor& board = FourPortBoard();
  MakeFolder();
  const uint32_t on = 1;
  cEnsStatus status;
  // Unlike the port mode, a PhyState write records only the port it was made for.
  board.SetPortProperty(2, kPropPhyState, &on, sizeof on, status);
  ASSERT_TRUE(status.IsEmpty());
  EXPECT_EQ(SettingsText(m_path), "[PortSetting]\n1a2b3c4d_2_PhyState=\"1\"\n");

  // Rewritten in place, not added again.
  const uint32_t off = 0;
  board.SetPortProperty(2, kPropPhyState, &off, sizeof off, status);
  EXPECT_EQ(SettingsText(m_path), "[PortSetting]\n1a2b3c4d_2_PhyState=\"0\"\n");

  // Each of the other ids records its own item for every port.
  for (uint32_t id : {kPropInterruptModeration, kPropSleepCapabilityConfigured}) {
    // Starting without a file means that all the text found afterwards comes from this one id.
    std::filesystem::remove(m_path);
    board.SetPortProperty(0, id, &on, sizeof on, status);
    ASSERT_TRUE(status.IsEmpty());
    const std::string text = SettingsText(m_path);
    for (int32_t port = 0; port < 4; ++port)
      EXPECT_NE(text.find("1a2b3c4d_" + std::to_string(port) + "_" + PortSettingItemName(id) + "=\""),
                std::string::npos) << text;
    // One section line and four port lines, so nothing else was recorded.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
  }

  // The file has to be gone first, or its absence after the failed write would prove nothing.
  std::filesystem::remove(m_path);
  kelsim::ae::tAeFaultSetup faults;
  faults.errorCode = kelvornErrBadArgument;
  // A single request fails, and the driver's own code must reach the caller with no save
  // attempted.
  faults.errorCount = 1;
  faults.errorRequest = 0x200109;
  std::string error;
  ASSERT_TRUE(kelsim::ae::SetAeFaults(*m_system, "ae0", faults, error)) << error;
  cEnsStatus failed;
  board.SetPortProperty(0, kPropPortMode, &on, sizeof on, failed);
  EXPECT_EQ(failed.GetCode(), kelvornErrBadArgument);
  EXPECT_FALSE(std::filesystem::exists(m_path));
}

TEST_F(AePortSettingsTest, OtherContentSurvivesAndBrokenTextIsLeftAlone) {
  MakeFolder();
  // Has a line before the first section and sections on both sides of [PortSetting], so that a
  // rewrite that lost or moved any of them would show.
  WriteSettingsText(m_path, "top=1\n[Other]\na=\"x\"\n[PortSetting]\nff_0_PhyState=\"1\"\n[Last]\nb=2\n");
  cEnsStatus status;
  // Key ff_1 is new and goes to the end of its section, before [Last]. Key ff_0 exists, so the
  // next call changes its value from 1 to 4 where it stands.
  PersistPortSetting(0xFF, 1, "PhyState", 0, status);
  PersistPortSetting(0xFF, 0, "PhyState", 4, status);
  ASSERT_TRUE(status.IsEmpty());
  EXPECT_EQ(SettingsText(m_path),
            "top=1\n[Other]\na=\"x\"\n[PortSetting]\nff_0_PhyState=\"4\"\nff_1_PhyState=\"0\"\n[Last]\nb=2\n");

  // In order: a key given twice, a section given twice, a line without an equals sign and a
  // section header that is not closed. Each must be refused without a byte of the file changing.
  for (const char* broken : {"[PortSetting]\nk=1\nk=2\n", "[A]\nx=1\n[A]\ny=2\n", "[A]\nno equals sign\n",
                             "[A\nx=1\n"}) {
    SCOPED_TRACE(broken);
    WriteSettingsText(m_path, broken);
    cEnsStatus refused;
    PersistPortSetting(0xFF, 0, "PhyState", 1, refused);
    EXPECT_EQ(refused.GetCode(), 1);  // internal error
    EXPECT_EQ(SettingsText(m_path), broken);
  }
  // A held error leaves the file alone.
  cEnsStatus held;
  held.SetError(24, 9, 1, kelvornErrBadArgument);
  PersistPortSetting(0xFF, 0, "PhyState", 1, held);
  EXPECT_EQ(held.GetCode(), kelvornErrBadArgument);
  // Still the last broken text of the loop above.
  EXPECT_EQ(SettingsText(m_path), "[A\nx=1\n");
}

// What a save killed before its rename left beside the file goes with the
// next save.
TEST_F(AePortSettingsTest, NextSaveRemovesTheTemporaryOfAKilledOne) {
  MakeFolder();
  // The name is that of the settings file with ".tmp" and six characters added, and the content
  // stops in the middle of a key, as in an interrupted write.
  const std::string leftover = m_path + ".tmpQ7x2Lk";
  WriteSettingsText(leftover, "[PortSetting]\nff_0_Ph");
  cEnsStatus status;
  PersistPortSetting(0xFF, 0, "PhyState", 1, status);
  ASSERT_TRUE(status.IsEmpty());
  EXPECT_EQ(SettingsText(m_path), "[PortSetting]\nff_0_PhyState=\"1\"\n");
  EXPECT_FALSE(std::filesystem::exists(leftover));
  // Counting the files also shows that the save left no temporary of its own behind.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(m_path).parent_path()))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
}

// Each save reads the whole file and writes it back, so two processes that overlapped without
// excluding each other would lose entries. Four writers with 25 different keys each must leave
// 100.
TEST_F(AePortSettingsTest, ForkedWritersAllLandAndPythonReadsTheFile) {
  MakeFolder();
  constexpr int kWriters = 4, kRounds = 25;
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Checks made in the child would not reach the parent's test result, so failures are counted
    // and returned as the exit code. Leaving through _exit keeps the child from running the rest
    // of the test and the fixture's TearDown.
    if (pid == 0) {
      int failures = 0;
      for (int round = 0; round < kRounds; ++round) {
        cEnsStatus status;
        PersistPortSetting(0xABC, static_cast<uint32_t>(writer), ("Item" + std::to_string(round)).c_str(),
                           static_cast<uint32_t>(writer * 1000 + round), status);
        failures += status.IsFatal() ? 1 : 0;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  // The file is read only after every writer has ended.
  for (pid_t pid : children) {
    int wstatus = 0;
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  }
  std::string output;
  // Python's configparser serves as an independent reader. By default it refuses duplicate keys
  // and turns keys to lower case; setting optionxform to str keeps "Item24" as written.
  const int rc = keltest::RunProgram(
      {"/usr/bin/python3", "-c",
       "import configparser,sys\nc=configparser.ConfigParser()\nc.optionxform=str\nc.read(sys.argv[1])\n"
       "s=c['PortSetting']\nprint(len(s))\nprint(s['abc_3_Item24'])\nprint(s['abc_0_Item0'])",
       m_path},
      &output);
  ASSERT_EQ(rc, 0) << output;
  // Writer 3 in round 24 stored 3 * 1000 + 24 = 3024, and writer 0 in round 0 stored 0. The quotes
  // belong to the expected output because configparser does not strip them.
  EXPECT_EQ(output, std::to_string(kWriters * kRounds) + "\n\"3024\"\n\"0\"\n");
}

}  // namespace
