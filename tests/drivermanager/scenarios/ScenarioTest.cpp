// Runs each driver-manager scenario in its own process against one folder of
// test modules (the dynamic loader finds the modules by their bare file
// names there), and checks what the deliverable exports.
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

struct tScenario {
    const char* name;     // test name in the scenario program
    const char* variant;  // folder of test modules
};

const tScenario kScenarios[] = {
    {"EntryPointsHandOutTheOneApiObject", "full"},
    {"RegisteringAModuleAgainUpdatesItsConfigurationOnly", "full"},
    {"AFourthConfigurationIsRefusedAndTheManagersCloseWithTheLastRemoval", "full"},
    {"PlugInLoadCountsAndTheAcquireHandshake", "full"},
    {"APlugInAnsweringAnotherVersionIsNotHandedOut", "full"},
    {"AMissingPlugInIsNotLoadable", "noplugin"},
    {"APlugInLackingEntryPointsIsAnInternalError", "pi_acquire_only"},
    {"APlugInLackingEntryPointsIsAnInternalError", "pi_none"},
    {"PortLookupAsksEachManagerInTurnAndRescansOnce", "full"},
    {"PortLookupFailures", "full"},
    {"OnlyTheEthernetManagerInstalled", "aeonly"},
    {"WithoutHardwareManagersTheSystemHasNoPortsAndNoDevices", "nohwm"},
    {"SystemSessionsOverTheLoadedManagers", "full"},
    {"ABrokenManagerFailsRegistrationAndLeavesNothingLoaded", "hwm_broken"},
};

class DriverManagerScenario : public testing::TestWithParam<tScenario> {};

TEST_P(DriverManagerScenario, PassesInItsOwnProcess) {
    const tScenario& scenario = GetParam();
    const std::string folder = std::string(KEL_DM_TEST_MODULES_DIR) + "/" + scenario.variant;
    // A copy of the deliverable beside its one dependency, so that the only
    // folders it finds modules in are the variant's and its own.
    keltest::TempDir dir;
    namespace fs = std::filesystem;
    fs::copy_file(KELVRNDM_LIBRARY, dir.file("libkelvrndm.so.1"));
    fs::copy_file(VORNTRACE_LIBRARY, dir.file("libvornTrace.so.1"));
    std::ostringstream command;
    command << "env LD_LIBRARY_PATH='" << folder << "' KEL_DM_VARIANT_DIR='" << folder << "' KEL_DM_LIBRARY='"
            << dir.file("libkelvrndm.so.1") << "' '" << KEL_DM_SCENARIO_PROGRAM << "' --gtest_filter=Scenario." << scenario.name << " 2>&1";
    int status = -1;
    const std::string output = keltest::runCommand(command.str(), &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, DriverManagerScenario, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<tScenario>& info) {
                             return std::string(info.param.name) + "_" + info.param.variant;
                         });

TEST(DriverManagerLibrary, ExportsExactlyItsEntryPoints) {
    std::set<std::string> expected;
    std::istringstream listed(keltest::readFile(KELVRNDM_EXPORTS_FILE));
    for (std::string name; std::getline(listed, name);) {
        if (!name.empty()) expected.insert(name);
    }
    int status = -1;
    const std::string symbols =
        keltest::runCommand(std::string("nm -D --defined-only '") + KELVRNDM_LIBRARY + "'", &status);
    ASSERT_EQ(status, 0);
    std::set<std::string> exported;
    std::istringstream lines(symbols);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name && type != "A") exported.insert(name);
    }
    EXPECT_EQ(exported, expected);
    EXPECT_EQ(expected, (std::set<std::string>{"KELVORN_EnsAcquireDmInterface", "KELVORN_EnsReleaseDmInterface"}));
}

}  // namespace
