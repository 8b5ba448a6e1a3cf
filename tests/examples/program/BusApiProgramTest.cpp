// The C program next to this file, written against the public headers
// alone, run on a simulated installation: a CAN board and a LIN board of
// two ports each, every pair on a bus of its own, and the status texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "examples/SimulatedInstallation.h"
#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"
#include "support/TestSupport.h"
#include "tests/api/support/ApiTestEnvironment.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEnglishTextFolderKind = 7;

TEST(BusApiProgram, FramesSignalsAndLinWorkFromThePublicHeadersAlone) {
    const std::string root = apitest::SysrootPath();
    std::string error;
    ASSERT_TRUE(kelexample::LayOutInstallation(error)) << error;
    ASSERT_TRUE(kelexample::AddTwoPortBoard("can", "program-can", "program-can-bus", error)) << error;
    ASSERT_TRUE(kelexample::AddTwoPortBoard("lin", "program-lin", "program-lin-bus", error)) << error;
    qvpath::cSysqWrapper wrapper;
    const fs::path texts = qvpath::cPath(kEnglishTextFolderKind, wrapper).GetPath();
    fs::create_directories(texts);
    fs::copy_file(KEL_BINARY_DIR "/bin/kelvorn-example-status.txt", texts / "kelvorn-status.txt",
                  fs::copy_options::overwrite_existing);
    ASSERT_TRUE(kelexample::PlaceBuildOutputs(KEL_BINARY_DIR "/bin", error)) << error;
    const fs::path folder = fs::path(root) / "program";
    fs::create_directories(folder);

    int status = -1;
    const std::string output =
        keltest::runCommand(std::string(KEL_BINARY_DIR "/bin/kel-bus-api-program '") + folder.string() + "' 2>&1",
                            &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("Done."), std::string::npos) << output;
    // The version of the build's version file.
    int major = -1, minor = -1, update = -1, build = -1;
    char phase = 0;
    ASSERT_EQ(std::sscanf(keltest::readFile(KEL_BINARY_DIR "/bin/kelvrncfg.ini").c_str(),
                          "[Version]\nVersionString=%d.%d.%d%c%d", &major, &minor, &update, &phase, &build),
              5);
    const int phaseNumber = phase == 'd' ? 0 : phase == 'a' ? 1 : phase == 'b' ? 2 : 3;
    EXPECT_NE(output.find("Version " + std::to_string(major) + "." + std::to_string(minor) + "." +
                          std::to_string(update) + " phase " + std::to_string(phaseNumber) + " build " +
                          std::to_string(build) + "\n"),
              std::string::npos)
        << output;
}

}  // namespace
