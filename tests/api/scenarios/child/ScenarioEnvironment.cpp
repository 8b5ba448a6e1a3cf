// Lays out the simulated root of this run before the first test: the log
// folder, the version file and the trace settings the test program handed
// over, and tells the scenarios where the logs are.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"

namespace {

namespace fs = std::filesystem;

std::string ProductFolder(int kind) {
    qvpath::cSysqWrapper wrapper;
    qvpath::cPath path(kind, wrapper);
    fs::create_directories(path.GetPath());
    return path.GetPath();
}

void CopyIfGiven(const char* variable, const std::string& target) {
    const char* source = std::getenv(variable);
    if (source && *source) fs::copy_file(source, target, fs::copy_options::overwrite_existing);
}

class cScenarioEnvironment : public testing::Environment {
public:
    void SetUp() override {
        const std::string logFolder = ProductFolder(3);
        setenv("APITEST_LOG_FOLDER", logFolder.c_str(), 1);
        setenv("APITEST_ERROR_LOG", (logFolder + "/kelVrnErr_kel_api_scenarios.log").c_str(), 1);
        CopyIfGiven("APITEST_VERSION_FILE", ProductFolder(5) + "/kelvrncfg.ini");
        CopyIfGiven("APITEST_TRACE_SETTINGS_FILE", logFolder + "/vornTrace.ini");
    }
};

[[maybe_unused]] testing::Environment* const g_environment =
    testing::AddGlobalTestEnvironment(new cScenarioEnvironment);

}  // namespace
