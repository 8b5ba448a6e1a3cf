// Runs each API scenario in its own process: the API library keeps its
// driver-manager state for the whole process. Each run gets its own folder
// with copies of the libraries and of the test modules it installs, and its
// own simulated root; the dynamic loader searches only that folder.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Drives a separate scenario program from a table of rows. Each row becomes one parameterized
// test: it fills a lib folder, may run a setup command, writes the input files and starts the
// program with a filter that selects one scenario. The child's exit status and output then decide
// the result. A row's name must equal a test of the Scenario suite in that program, and name and
// label together must be unique because they form the test's name. A test outside the table
// compares the symbols the API library exports with a list file and the public header.
struct tScenario {
    const char* name;                  // test name in the scenario program
    std::vector<const char*> modules;  // test modules installed
    std::vector<const char*> env;      // extra NAME=VALUE; "@" stands for the run's folder
    const char* traceSettings;         // content of the trace settings file, or null
    const char* label;                 // distinguishes runs of one scenario
    const char* setup = nullptr;       // shell command run first; "@" as in env, "%KELSIM%" the tool
};

// A module name that starts with this prefix is copied from the folder of built libraries instead
// of the test modules folder. The prefix is cut off first, so "built:libkelvrnhm.so.1" arrives as
// libkelvrnhm.so.1.
constexpr const char kBuilt[] = "built:";

const std::vector<const char*> kAll = {"libkelvrnpi.so.1", "libkelvrnpiae.so.1", "libkelvrnhm.so.1"};
// Copied in every run before the row's modules. Both copies refuse to overwrite, so a row must not
// install a module under one of these names.
const std::vector<const char*> kLibraries = {"libkelvorn.so.1", "libkelvrndm.so.1", "libkelvornDB.so.1",
                                             "libkelvrnhc.so.2", "libvornTrace.so.1", "libKelScopeLog.so"};

// A scenario may appear in several rows when its label differs. AFailedFirstLoadStaysForTheProcess
// runs once with no session plug-in and once with one from the noentry folder, and each row hands
// the child the status to expect in APITEST_LOAD_FAILURE.
const tScenario kScenarios[] = {
    {"FirstSessionLoadsThePlugInsAndMakesReferences", kAll, {}, nullptr, "all"},
    {"InterfaceNamesReachThePlugIn", kAll, {}, nullptr, "all"},
    {"ANullReferencePlaceStillLoadsThePlugIns", kAll, {}, nullptr, "all"},
    {"EveryExportReachesItsSlotWithItsArgumentsInOrder", kAll, {}, nullptr, "all"},
    {"PointerChecksComeBeforeTheSession", kAll, {}, nullptr, "all"},
    {"EthernetExportsNeedEthernetSessions", kAll, {}, nullptr, "all"},
    {"ReferencesThatNameNoSessionAreRefused", kAll, {}, nullptr, "all"},
    {"StatusesOfThePlugInAreTranslatedAndLogged", kAll, {}, nullptr, "all"},
    {"WithoutTheEthernetPlugInClassicSessionsStillWork", {"libkelvrnpi.so.1", "libkelvrnhm.so.1"}, {}, nullptr,
     "noae"},
    // The API library names the session plug-in as needed: this run's copy
    // has that entry removed, so the process starts and the load fails.
    {"AFailedFirstLoadStaysForTheProcess", {"libkelvrnhm.so.1"}, {"APITEST_LOAD_FAILURE=0xBFF63014"}, nullptr,
     "noplugin", "patchelf --remove-needed libkelvrnpi.so.1 @/lib/libkelvorn.so.1"},
    {"AFailedFirstLoadStaysForTheProcess",
     {"libkelvrnhm.so.1", "noentry/libkelvrnpi.so.1"},
     {"APITEST_LOAD_FAILURE=0xBFF63001"},
     nullptr,
     "plugin_without_entry_points"},
    {"HardwareExportsNeedTheDriverManagerFirst", kAll, {}, nullptr, "all"},
    {"SystemDeviceAndInterfacePropertiesListTheBoards", kAll, {}, nullptr, "all"},
    {"SettingPropertiesReachesTheManager", kAll, {}, nullptr, "all"},
    {"DeviceOperationsReachTheManager", kAll, {}, nullptr, "all"},
    {"VersionPropertiesComeFromTheVersionFile", kAll, {}, nullptr, "all"},
    {"ConcurrentFirstCallsLoadTheDriverManagerOnce", kAll, {}, nullptr, "all"},
    {"CallLogRecordsInputsOutputsAndStatus",
     kAll,
     {"KELSCOPELOG_VERSION=3.0", "KELSCOPELOG_MODE=1", "KELSCOPELOG_RECORD_FILE=@/scopelog.txt"},
     nullptr,
     "tool30"},
    {"CallLogRecordsInputsOutputsAndStatus",
     kAll,
     {"KELSCOPELOG_VERSION=2.5", "KELSCOPELOG_MODE=1", "KELSCOPELOG_RECORD_FILE=@/scopelog.txt"},
     nullptr,
     "tool25"},
    {"AnOldLoggingToolLogsNothing",
     kAll,
     {"KELSCOPELOG_VERSION=2.4", "KELSCOPELOG_MODE=1", "KELSCOPELOG_RECORD_FILE=@/scopelog.txt"},
     nullptr,
     "tool24"},
    {"TracedExportsReachTheTraceLog", kAll, {}, "enable=1\ncomponents=[8] ; the API only\ndirectWrite=1\ndepth=100\n", "on"},
    {"WithTracingOffTheApiWritesNoTraceRecord", kAll, {}, "enable=1\ncomponents=[3] ; the driver manager only\ndirectWrite=1\n", "othercomponent"},
    {"WithTracingOffTheApiWritesNoTraceRecord", kAll, {}, nullptr, "nosettings"},
    // The real CAN/LIN hardware manager over the simulated kernel driver (modules
    // marked "built:" come from the build's library folder).
    {"SimulatedBoardsAreListed",
     {"libkelvrnpi.so.1", "libkelvrnpiae.so.1", "built:libkelvrnhm.so.1", "built:libkelsimdriver.so.0"},
     {},
     nullptr,
     "simulated",
     "%KELSIM% --root @/sysroot create can --ports 2 --serial 0x1234 >/dev/null && "
     "%KELSIM% --root @/sysroot create lin --ports 1 --serial 0x99 >/dev/null"},
};

std::string Replace(std::string text, const std::string& folder) {
    // The search resumes behind the inserted folder, so an "@" inside the folder's own path is not
    // replaced again. With folder "/tmp/a", "@/x" becomes "/tmp/a/x" and the next search starts at
    // index 6.
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + folder.size()))
        text.replace(at, 1, folder);
    return text;
}

bool NamesTheSessionPlugIn(const std::string& apiLibrary) {
    int status = -1;
    const std::string dynamic = keltest::runCommand("readelf -d '" + apiLibrary + "'", &status);
    // readelf prints a needed library in square brackets; matching them too keeps a longer name
    // that contains this one from counting.
    return dynamic.find("[libkelvrnpi.so.1]") != std::string::npos;
}

class ApiScenario : public testing::TestWithParam<tScenario> {};

TEST_P(ApiScenario, PassesInItsOwnProcess) {
    const tScenario& scenario = GetParam();
    keltest::TempDir dir;
    const std::string lib = dir.file("lib");
    const std::string sysroot = dir.file("sysroot");
    fs::create_directories(lib);
    for (const char* library : kLibraries)
        fs::copy_file(std::string(KEL_API_LIBRARY_DIR) + "/" + library, lib + "/" + library);
    // Taken by value as a string, because the prefix is cut from it below while the shared table
    // stays as it is.
    for (std::string module : scenario.modules) {
        std::string folder = KEL_API_TEST_MODULES_DIR;
        if (module.rfind(kBuilt, 0) == 0) {
            module = module.substr(std::strlen(kBuilt));
            folder = KEL_API_LIBRARY_DIR;
            // A tree without the simulator modules skips the run instead of failing it.
            if (!fs::exists(folder + "/" + module)) GTEST_SKIP() << module << " is not built in this tree";
        }
        // Only the file name is kept, so "noentry/libkelvrnpi.so.1" lands as lib/libkelvrnpi.so.1,
        // where the loader finds it under its usual name.
        fs::copy_file(folder + "/" + module, lib + "/" + fs::path(module).filename().string());
    }
    if (scenario.setup) {
        std::string setup = Replace(scenario.setup, dir.path());
        // "%KELSIM%" is 8 characters long. It is filled in after "@", so an "@" in the tool's path
        // stays untouched, and the quotes keep a path with spaces in one piece.
        for (size_t at = setup.find("%KELSIM%"); at != std::string::npos; at = setup.find("%KELSIM%"))
            setup.replace(at, 8, std::string("'") + KEL_API_KELSIM_PROGRAM + "'");
        int setupStatus = -1;
        const std::string output = keltest::runCommand(setup + " 2>&1", &setupStatus);
        ASSERT_EQ(setupStatus, 0) << output;
    }
    // Compares file names only, so the plug-in from the noentry folder counts as installed.
    const bool installsSessionPlugIn =
        std::any_of(scenario.modules.begin(), scenario.modules.end(),
                    [](const char* module) { return fs::path(module).filename() == "libkelvrnpi.so.1"; });
    // If the entry were still there, the loader would stop the child before any test ran. The
    // check has to follow the setup command, since that is what removes the entry from this run's
    // copy.
    if (!installsSessionPlugIn) {
        ASSERT_FALSE(NamesTheSessionPlugIn(lib + "/libkelvorn.so.1"))
            << "the API library of this run needs the session plug-in to start at all";
    }
    // Setup may already have put simulated boards below this folder; create_directories accepts a
    // folder that exists.
    fs::create_directories(sysroot);
    keltest::writeFile(dir.file("kelvrncfg.ini"), "[Version]\nVersionString=1.2.3f45\n");
    if (scenario.traceSettings) keltest::writeFile(dir.file("vornTrace.ini"), scenario.traceSettings);

    std::ostringstream command;
    // The child starts inside the run's folder, so a file it writes under a relative name lands
    // there and the check for LogFile.txt at the end can see it.
    command << "cd '" << dir.path() << "' && env LD_LIBRARY_PATH='" << lib << "' KELVORN_SYSROOT='" << sysroot
            << "' APITEST_VERSION_FILE='" << dir.file("kelvrncfg.ini") << "'";
    if (scenario.traceSettings) command << " APITEST_TRACE_SETTINGS_FILE='" << dir.file("vornTrace.ini") << "'";
    // Each NAME=VALUE pair gets its own quotes, so env receives it as one argument even if the
    // folder's path has spaces.
    for (const char* variable : scenario.env) command << " '" << Replace(variable, dir.path()) << "'";
    command << " '" << KEL_API_SCENARIO_PROGRAM << "' --gtest_filter=Scenario." << scenario.name << " 2>&1";
    int status = -1;
    const std::string output = keltest::runCommand(command.str(), &status);
    EXPECT_EQ(status, 0) << output;
    // The exit status alone is not enough: gtest also returns 0 when the test was skipped or the
    // filter matched nothing. The summary line proves that exactly one test ran and passed.
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    // Nothing is written outside the run's folder, not even into the working folder.
    EXPECT_FALSE(fs::exists(dir.file("LogFile.txt")));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ApiScenario, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<tScenario>& info) {
                             // gtest accepts only letters, digits and underscores here and wants
                             // unique names, which is why labels read like
                             // "plugin_without_entry_points".
                             return std::string(info.param.name) + "_" + info.param.label;
                         });

TEST(ApiLibrary, ExportsExactlyThePublicNames) {
    std::set<std::string> expected;
    std::istringstream listed(keltest::readFile(KEL_API_EXPORTS_FILE));
    for (std::string name; std::getline(listed, name);)
        if (!name.empty()) expected.insert(name);
    int status = -1;
    const std::string symbols = keltest::runCommand(
        "nm -D --defined-only '" + std::string(KEL_API_LIBRARY_DIR) + "/libkelvorn.so.1'", &status);
    ASSERT_EQ(status, 0);
    std::set<std::string> exported;
    std::istringstream lines(symbols);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, type, name;
        // Type "A" marks absolute symbols, such as version names added by a linker script, which
        // are not functions. Lines with fewer than three fields are passed over.
        if (fields >> address >> type >> name && type != "A") exported.insert(name);
    }
    EXPECT_EQ(exported, expected);
    // The comparison above would still hold if a name vanished from both the library and the list,
    // so the count is pinned as well. Adding an export means changing the list, the header and
    // this number.
    EXPECT_EQ(expected.size(), 100u);
    // Every name the public header declares is exported.
    const std::string header = keltest::readFile(std::string(KEL_SOURCE_DIR) + "/include/kelvorn.h");
    // The space before and the parenthesis after make this a whole-name match: " qvReadState(" is
    // not satisfied by a declaration of qvReadStateTimeTrigger.
    for (const std::string& name : expected) EXPECT_NE(header.find(" " + name + "("), std::string::npos) << name;
}

}  // namespace
