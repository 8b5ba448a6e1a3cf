// The installation as a user makes it: `cmake --install` of this build into
// a temporary DESTDIR, a C program of one's own built against the installed
// headers and libraries with the system compiler, a simulated installation
// laid out by the installed kelsim, and the program run with only the
// installed files and no library path: real status texts and a product
// stack started on the simulated Ethernet board.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/NetNamespace.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Runs `argv` with exactly the environment `environment`; the exit status,
// output (standard output and error) in `output`.
int RunWith(const std::vector<std::string>& environment, std::vector<std::string> argv, std::string& output,
            int timeoutMs = 120000) {
    std::vector<std::string> command = {"/usr/bin/env", "-i"};
    command.insert(command.end(), environment.begin(), environment.end());
    command.insert(command.end(), argv.begin(), argv.end());
    return keltest::RunProgram(command, &output, timeoutMs);
}

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return std::string(name) + "=" + (value ? value : "");
}

// Installs into a DESTDIR with `prefix`, builds the program against the
// installation and runs it as the README shows: the loader finds the
// libraries through the program's RUNPATH, and the stack process it starts
// through its own, with no library path in any environment.
void InstallBuildAndRun(const std::string& prefix) {
    keltest::TempDir dir;
    const std::string root = dir.file("root");
    const std::string installed = root + prefix;
    const std::string libraries = installed + "/" KEL_INSTALL_LIBDIR;
    const std::vector<std::string> installing = {"DESTDIR=" + root, "PATH=/usr/bin:/bin"};
    std::string output;
    ASSERT_EQ(RunWith(installing, {KEL_CMAKE, "--install", KEL_BINARY_DIR, "--prefix", prefix}, output), 0) << output;
    ASSERT_EQ(RunWith(installing,
                      {KEL_CMAKE, "--install", KEL_BINARY_DIR, "--prefix", prefix, "--component", "simulation"},
                      output),
              0)
        << output;
    for (const std::string file : {installed + "/include/kelvorn.h", installed + "/include/kelvrnipstack.h",
                                   installed + "/bin/kelvrnipstackd",
                                   root + "/usr/local/kelware/share/errors/English/kelvornStatus.txt",
                                   root + "/usr/local/kelware/share/errors/English/kelvrnipstack.txt",
                                   root + "/var/lib/kel-vorn/dbCache"})
        EXPECT_TRUE(fs::exists(file)) << file << " is not installed";
    for (const char* library : {"libkelvorn.so.1", "libkelvrnipstack.so.1", "libkelvrnpiae.so.1", "libkelvrnhm_ae.so.1"})
        EXPECT_TRUE(fs::exists(libraries + "/" + library)) << library << " is not installed";

    // Built with the system compiler against the installed files only.
    const std::string program = dir.file("own-program");
    std::vector<std::string> compile = {"cc", "-std=c11", "-Wall", "-Wextra", "-Werror"};
    for (const std::string& flag : std::vector<std::string>{KEL_INSTALL_TEST_CFLAGS})
        if (!flag.empty()) compile.push_back(flag);
    const std::vector<std::string> link = {"-I" + installed + "/include", KEL_SOURCE_DIR "/tests/install/OwnProgram.c",
                                           "-o", program, "-L" + libraries, "-Wl,-rpath," + libraries,
                                           "-lkelvrnipstack", "-lkelvorn"};
    compile.insert(compile.end(), link.begin(), link.end());
    ASSERT_EQ(RunWith({"PATH=/usr/bin:/bin"}, compile, output), 0) << output;

    // The simulated installation and its Ethernet board, laid out by the
    // installed kelsim.
    const std::vector<std::string> running = {"KELVORN_SYSROOT=" + root, "HOME=" + dir.file("home"),
                                              "TMPDIR=" + dir.path(),    Variable("ASAN_OPTIONS"),
                                              Variable("UBSAN_OPTIONS"), "PATH=/usr/bin:/bin"};
    const std::string kelsim = installed + "/bin/kelsim";
    ASSERT_EQ(RunWith(running, {kelsim, "install"}, output), 0) << output;
    EXPECT_TRUE(fs::is_directory(root + "/var/lib/kel-vorn/dbCache"));
    ASSERT_EQ(RunWith(running, {kelsim, "create", "ae", "--name", "own", "--ports", "2"}, output), 0) << output;
    const std::string stack = "installed" + std::to_string(::getpid());
    const int status = RunWith(running, {program, stack}, output);
    EXPECT_EQ(status, 0) << output;
    // The texts of the installed text files, not a number.
    EXPECT_NE(output.find("status text: a file cannot be opened, created or examined, or it breaks a rule of its "
                          "format (kelvornErrFileOpen)\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("ip-stack text: IPC connection to the stack process or daemon broken"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("Unknown error"), std::string::npos) << output;
    EXPECT_NE(output.find("stack started: "), std::string::npos) << output;
    // The stack process's report of the broken rule, translated.
    EXPECT_NE(output.find("Expected Member Name: name\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Context: vornInterfaces[0]"), std::string::npos) << output;
    // The refused call's detail reached the C record.
    EXPECT_NE(output.find("\"error_constant\""), std::string::npos) << output;

    // Without the product data folder the stack cannot start, and its
    // status says which folder to look at.
    fs::remove_all(root + "/var/lib/kel-vorn");
    EXPECT_NE(RunWith(running, {program, stack + "b"}, output), 0) << output;
    EXPECT_NE(output.find("qvIpStackCreate failed: a settings or alias file cannot be opened or read: is its folder, "
                          "the product data folder /var/lib/kel-vorn, missing?"),
              std::string::npos)
        << output;
}

TEST(Install, OwnProgramGetsTextsAndStartsAStackFromTheInstalledFilesForAnyPrefix) {
    for (const std::string prefix : {"/usr", "/opt/x"}) {
        SCOPED_TRACE("prefix " + prefix);
        InstallBuildAndRun(prefix);
    }
}

}  // namespace
