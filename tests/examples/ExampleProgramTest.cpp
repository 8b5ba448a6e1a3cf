// The example program run as a user runs it: its own temporary system, the
// bundled database, and a clear failure on a database it cannot use.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string kProgram = KEL_BINARY_DIR "/bin/kelvorn-example";

// Runs a copy of the program with its own temporary folder and home; the
// output (both streams) and the exit status.
struct tRun {
    std::string output;
    int status = -1;
};

tRun RunExample(const std::string& program, const keltest::TempDir& dir) {
    fs::create_directories(dir.file("tmp"));
    fs::create_directories(dir.file("home"));
    keltest::ScopedEnv root("KELVORN_SYSROOT", std::nullopt);
    keltest::ScopedEnv tmp("TMPDIR", dir.file("tmp"));
    keltest::ScopedEnv home("HOME", dir.file("home"));
    tRun run;
    run.output = keltest::runCommand(program + " 2>&1", &run.status);
    return run;
}

bool IsEmptyFolder(const std::string& path) { return fs::is_empty(path); }

TEST(ExampleProgram, ConvertsAndLoopsTheBundledSignalsAndLeavesNothingBehind) {
    keltest::TempDir dir;
    const tRun run = RunExample(kProgram, dir);
    ASSERT_EQ(run.status, 0) << run.output;
    // Frames of the bundled database, worked out by hand: Intel and Motorola
    // signals, page 1 of the multiplexed frame, the CAN FD frame with
    // bit-rate switch.
    const char* const expected[] = {
        "id 0x00000100 type 0x00 len  8  time 0  data 11 27 34 DB 10 00 00 00",
        "id 0x00000200 type 0x00 len  8  time 0  data 01 09 A5 00 00 00 00 00",
        "id 0x00000400 type 0x18 len 16  time 0  data B8 22 00 00 00 00 00 00 FE 39 00 00 D2 04 00 00",
        "BodyStatus.DoorsOpen       written      3.00  read      0.00  time 0  (not in this page: its default)",
        "ChassisFd.SteeringAngle    written    -45.50  read    -45.50  time 0\n",
        "ChassisFd.SteeringAngle    written     15.20  read     15.20  time ",
        "EngineData.CoolantTemp     written    -20.00  read    -20.00  time ",
        "TCP echo over loopback: ping\n",
        "connect to a closed port: Connection refused (socket error 61).\n",
        "\nDone.\n",
    };
    for (const char* line : expected) EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    EXPECT_EQ(run.output.find("UNEXPECTED"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("failed"), std::string::npos) << run.output;
    EXPECT_TRUE(IsEmptyFolder(dir.file("tmp")));
    EXPECT_TRUE(IsEmptyFolder(dir.file("home")));
}

TEST(ExampleProgram, ADatabaseItCannotUseFailsWithTheStatusText) {
    // A copy of the program whose database lacks most listed signals.
    keltest::TempDir dir;
    fs::create_directories(dir.file("bin"));
    fs::create_directory_symlink(KEL_BINARY_DIR "/lib", dir.file("lib"));
    fs::copy_file(kProgram, dir.file("bin/kelvorn-example"));
    fs::copy_file(KEL_BINARY_DIR "/bin/kelvorn-example-status.txt", dir.file("bin/kelvorn-example-status.txt"));
    keltest::writeFile(dir.file("bin/vehicle.dbc"),
                       "VERSION \"\"\nBU_: X\nBO_ 256 EngineData: 8 X\n"
                       " SG_ EngineSpeed : 0|16@1+ (0.25,0) [0|16383.75] \"\" X\n");
    const tRun run = RunExample(dir.file("bin/kelvorn-example"), dir);
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("qvCreateSession(conversion) failed: 0xBFF63084 signal name not in the database"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("The example failed."), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("\nDone.\n"), std::string::npos) << run.output;
    EXPECT_TRUE(IsEmptyFolder(dir.file("tmp")));
}

}  // namespace

namespace {

// A user's system laid out by `kelsim install` with its boards: the example
// runs in it as it is, and its capture stays inside it.
TEST(ExampleProgram, RunsInASystemLaidOutByKelsimAndCapturesInsideIt) {
    keltest::TempDir dir;
    const std::string root = dir.file("system");
    const std::string kelsim = KEL_BINARY_DIR "/bin/kelsim --root '" + root + "' ";
    for (const std::string command :
         {"install", "create can --name can0 --ports 2", "connect can0 0 bus0", "connect can0 1 bus0",
          "create ae --name ae0 --ports 2", "connect ae0 0 enet", "connect ae0 1 enet"}) {
        int status = -1;
        const std::string output = keltest::runCommand(kelsim + command + " 2>&1", &status);
        ASSERT_EQ(status, 0) << command << ": " << output;
    }
    keltest::ScopedEnv system("KELVORN_SYSROOT", root);
    keltest::ScopedEnv tmp("TMPDIR", std::nullopt);
    keltest::ScopedEnv capture("KELVORN_EXAMPLE_CAPTURE", std::nullopt);
    keltest::ScopedEnv home("HOME", dir.file("home"));
    tRun run;
    run.output = keltest::runCommand(kProgram + " 2>&1", &run.status);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("4 frames logged to " + root + "/tmp/kelvorn-example-enet2.pcapng"), std::string::npos)
        << run.output;
    EXPECT_TRUE(fs::is_regular_file(root + "/tmp/kelvorn-example-enet2.pcapng"));
}

TEST(ExampleProgram, EthernetStepLogsTheFramesOfEnet1IntoThePcapngFileItWasGiven) {
    keltest::TempDir dir;
    const std::string capture = dir.file("enet2.pcapng");
    keltest::ScopedEnv path("KELVORN_EXAMPLE_CAPTURE", capture);
    const tRun run = RunExample(kProgram, dir);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("4 frames logged to " + capture), std::string::npos) << run.output;
    int status = -1;
    const std::string fields = keltest::runCommand(
        "tshark -r '" + capture + "' -T fields -E separator='|' -e frame.len -e frame.interface_name 2>/dev/null",
        &status);
    ASSERT_EQ(status, 0) << fields;
    EXPECT_EQ(fields, "60|ENET2\n1514|ENET2\n128|ENET2\n600|ENET2\n");
}

}  // namespace
