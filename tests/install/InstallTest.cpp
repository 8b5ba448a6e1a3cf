// The installation as a user makes it: `cmake --install` of this build into
// a temporary DESTDIR, a C program of one's own built against the installed
// headers and libraries with the system compiler, a simulated installation
// laid out by the installed kelsim (in the DESTDIR itself, or in a fresh
// folder of its own), and the program run with only the installed files and
// no library path: real status texts and a product stack started on the
// simulated Ethernet board. An uninstall by the install manifests leaves no
// file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

// The files of the install manifests of the last installation.
std::vector<std::string> ManifestFiles() {
    std::vector<std::string> files;
    for (const char* manifest : {"install_manifest.txt", "install_manifest_simulation.txt"}) {
        std::ifstream in(std::string(KEL_BINARY_DIR) + "/" + manifest);
        EXPECT_TRUE(in) << manifest << " is not written";
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) files.push_back(line);
    }
    return files;
}

// An installation of this build below `root` with `prefix`: both
// components, as the README shows.
struct tInstallation {
    std::string root;
    std::string prefix;
    std::string installed = root + prefix;
    std::string kelsim = installed + "/bin/kelsim";
    std::string launch = root + KEL_INSTALL_LAUNCH_DIR;
    std::string texts = root + KEL_INSTALL_TEXT_DIR;
    std::vector<std::string> manifest{};
};

void Install(tInstallation& installation) {
    const std::vector<std::string> installing = {"DESTDIR=" + installation.root, "PATH=/usr/bin:/bin"};
    std::string output;
    for (const std::vector<std::string>& component : {std::vector<std::string>{}, {"--component", "simulation"}}) {
        std::vector<std::string> command = {KEL_CMAKE, "--install", KEL_BINARY_DIR, "--prefix", installation.prefix};
        command.insert(command.end(), component.begin(), component.end());
        ASSERT_EQ(RunWith(installing, command, output), 0) << output;
    }
    installation.manifest = ManifestFiles();
}

// What the installed programs run with: the simulated root `sysroot` and no
// library path.
std::vector<std::string> Running(const keltest::TempDir& dir, const std::string& sysroot) {
    return {"KELVORN_SYSROOT=" + sysroot, "HOME=" + dir.file("home"), "TMPDIR=" + dir.path(),
            Variable("ASAN_OPTIONS"), Variable("UBSAN_OPTIONS"), "PATH=/usr/bin:/bin"};
}

// Built with the system compiler against the installed files only.
void BuildOwnProgram(const tInstallation& installation, const std::string& program) {
    const std::string libraries = installation.installed + "/" KEL_INSTALL_LIBDIR;
    std::vector<std::string> compile = {"cc", "-std=c11", "-Wall", "-Wextra", "-Werror"};
    for (const std::string& flag : std::vector<std::string>{KEL_INSTALL_TEST_CFLAGS})
        if (!flag.empty()) compile.push_back(flag);
    const std::vector<std::string> link = {"-I" + installation.installed + "/include",
                                           KEL_SOURCE_DIR "/tests/install/OwnProgram.c",
                                           "-o",
                                           program,
                                           "-L" + libraries,
                                           "-Wl,-rpath," + libraries,
                                           "-lkelvrnipstack",
                                           "-lkelvorn"};
    compile.insert(compile.end(), link.begin(), link.end());
    std::string output;
    ASSERT_EQ(RunWith({"PATH=/usr/bin:/bin"}, compile, output), 0) << output;
}

// The simulated installation and its Ethernet board, laid out in `sysroot`
// by the installed kelsim; the program prints the installed texts and
// starts a stack there.
void RunOwnProgram(const keltest::TempDir& dir, const tInstallation& installation, const std::string& program,
                   const std::string& sysroot, const std::string& stack) {
    const std::vector<std::string> running = Running(dir, sysroot);
    std::string output;
    ASSERT_EQ(RunWith(running, {installation.kelsim, "install"}, output), 0) << output;
    EXPECT_TRUE(fs::is_directory(sysroot + "/var/lib/kel-vorn/dbCache"));
    ASSERT_EQ(RunWith(running, {installation.kelsim, "create", "ae", "--name", "own", "--ports", "2"}, output), 0)
        << output;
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
    // The installed version file's version.
    EXPECT_NE(output.find("version: " KEL_PROJECT_VERSION_MAJOR "." KEL_PROJECT_VERSION_MINOR ".0\n"),
              std::string::npos)
        << output;

    // Without the product data folder the stack cannot start, and its
    // status says which folder to look at.
    fs::remove_all(sysroot + "/var/lib/kel-vorn");
    EXPECT_NE(RunWith(running, {program, stack + "b"}, output), 0) << output;
    EXPECT_NE(output.find("qvIpStackCreate failed: a settings or alias file cannot be opened or read: is its folder, "
                          "the product data folder /var/lib/kel-vorn, missing?"),
              std::string::npos)
        << output;
}

TEST(Install, OwnProgramGetsTextsAndStartsAStackFromTheInstalledFilesForAnyPrefixAndRoot) {
    for (const std::string prefix : {"/usr", "/opt/x"}) {
        SCOPED_TRACE("prefix " + prefix);
        keltest::TempDir dir;
        tInstallation installation{dir.file("root"), prefix};
        ASSERT_NO_FATAL_FAILURE(Install(installation));
        for (const std::string& file :
             {installation.installed + "/include/kelvorn.h", installation.installed + "/include/kelvrnipstack.h",
              installation.installed + "/bin/kelvrnipstackd", installation.texts + "/kelvornStatus.txt",
              installation.texts + "/kelvrnipstack.txt", installation.root + "/var/lib/kel-vorn/dbCache",
              installation.root + "/usr/share/kel-vorn/kelvrncfg.ini"})
            EXPECT_TRUE(fs::exists(file)) << file << " is not installed";
        for (const char* library :
             {"libkelvorn.so.1", "libkelvrnipstack.so.1", "libkelvrnpiae.so.1", "libkelvrnhm_ae.so.1"})
            EXPECT_TRUE(fs::exists(installation.installed + "/" KEL_INSTALL_LIBDIR "/" + library))
                << library << " is not installed";
        // The folders all users share are root's from the start (made by
        // root only).
        const std::pair<const char*, fs::perms> shared[] = {
            {"/tmp/kelvorn", fs::perms(01777)},
            {"/var/tmp/kelware/shared/mutex", fs::perms(01777)},
            {"/var/local/kelware/kelvorn", fs::perms(0711)},
            {"/var/local/kelware/kelvorn/log", fs::perms(01777)},
        };
        EXPECT_TRUE(fs::exists(installation.root + "/usr/lib/tmpfiles.d/kel-vorn.conf"));
        for (const auto& [folder, mode] : shared) {
            if (!keltest::isRoot()) break;
            struct stat info {};
            ASSERT_EQ(::lstat((installation.root + folder).c_str(), &info), 0) << folder << " is not made";
            EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder;
            EXPECT_EQ(info.st_uid, 0u) << folder;
            EXPECT_EQ(fs::perms(info.st_mode & 07777), mode) << folder;
        }
        const std::string program = dir.file("own-program");
        ASSERT_NO_FATAL_FAILURE(BuildOwnProgram(installation, program));
        // The installation as its own simulated root (the README's way), and
        // a fresh simulated root, which takes the texts and the stack process
        // from the installation.
        const std::string stack = "installed" + std::to_string(::getpid());
        for (const std::string& sysroot : {installation.root, dir.file("fresh-root")}) {
            SCOPED_TRACE("simulated root " + sysroot);
            fs::create_directories(sysroot);
            RunOwnProgram(dir, installation, program, sysroot, stack);
        }
    }
}

// What `kelsim install` needs from its installation, each taken away in
// turn: it fails, naming what is missing, and lays out no stack process.
TEST(Install, KelsimInstallNamesWhatItsInstallationLacks) {
    keltest::TempDir dir;
    tInstallation installation{dir.file("root"), "/opt/x"};
    ASSERT_NO_FATAL_FAILURE(Install(installation));
    const std::string stackProgram = installation.launch + "/kelvrnipstackp";
    const std::string ipStackTexts = installation.texts + "/kelvrnipstack.txt";
    struct tCase {
        const char* what;
        std::string removed;
        std::string expected;
    };
    const std::vector<tCase> cases = {
        {"the stack process", stackProgram, "missing: " + stackProgram},
        {"a status text file", ipStackTexts, "missing: " + ipStackTexts},
        {"the stack process's link to the libraries (another prefix installed since)", installation.launch + "/lib",
         "no installation found for " + installation.kelsim + ": missing the stack process"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string sysroot = dir.file(std::string("sysroot-") + std::to_string(&c - cases.data()));
        fs::create_directories(sysroot);
        const std::string aside = c.removed + ".aside";
        fs::rename(c.removed, aside);
        if (c.removed == installation.launch + "/lib") fs::create_directory_symlink("../../../../opt/y/lib", c.removed);
        std::string output;
        EXPECT_NE(RunWith(Running(dir, sysroot), {installation.kelsim, "install"}, output), 0) << output;
        EXPECT_NE(output.find(c.expected), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(fs::symlink_status(sysroot + KEL_INSTALL_LAUNCH_DIR "/kelvrnipstackp"))) << output;
        fs::remove(c.removed);
        fs::rename(aside, c.removed);
        // With the file back the same call succeeds.
        EXPECT_EQ(RunWith(Running(dir, sysroot), {installation.kelsim, "install"}, output), 0) << output;
    }
    // A copy out of the installation, under another name, names itself.
    const std::string copy = dir.file("tools/kelsim-copy");
    fs::create_directories(dir.file("tools"));
    fs::copy_file(installation.kelsim, copy);
    std::string output;
    EXPECT_NE(RunWith(Running(dir, dir.file("sysroot-copy")), {copy, "install"}, output), 0) << output;
    EXPECT_NE(output.find("no installation found for " + copy + ": "), std::string::npos) << output;
}

TEST(Install, UninstallByTheManifestsLeavesNoFile) {
    for (const std::string prefix : {"/usr", "/opt/x"}) {
        SCOPED_TRACE("prefix " + prefix);
        keltest::TempDir dir;
        tInstallation installation{dir.file("root"), prefix};
        ASSERT_NO_FATAL_FAILURE(Install(installation));
        // The manifests name the files as installed, without the DESTDIR.
        for (const std::string& file : installation.manifest) {
            EXPECT_EQ(file.rfind('/', 0), 0u) << file << " is not an absolute path";
            fs::remove(installation.root + file);
        }
        std::vector<std::string> left;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(installation.root))
            if (!entry.is_directory() || entry.is_symlink()) left.push_back(entry.path().string());
        EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << left.front();
    }
}

}  // namespace
