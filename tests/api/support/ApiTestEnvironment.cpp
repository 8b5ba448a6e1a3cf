#include "tests/api/support/ApiTestEnvironment.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"
#include "support/TestSupport.h"

namespace apitest {

namespace {

std::string FolderOfKind(int kind) {
    qvpath::cSysqWrapper wrapper;
    qvpath::cPath path(kind, wrapper);
    std::filesystem::create_directories(path.GetPath());
    return path.GetPath();
}

// The libraries build their standard-path table while they load, before
// any code of the test program runs. So the program re-executes itself once
// with a fresh simulated root in its environment; the root is removed when
// the tests end.
constexpr const char* kRootVariable = "KELVORN_SYSROOT";
constexpr const char* kOwnRootMarker = "KELVORN_API_TEST_OWN_ROOT";

__attribute__((constructor)) void ReExecuteWithSimulatedRoot() {
    if (std::getenv(kOwnRootMarker)) return;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kelvorn-api-test-XXXXXX";
    if (!mkdtemp(pattern.data())) return;
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(cmdline, argument, '\0');) arguments.push_back(argument);
    if (arguments.empty()) return;
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    setenv(kRootVariable, pattern.c_str(), 1);
    setenv(kOwnRootMarker, "1", 1);
    execv("/proc/self/exe", argv.data());
    // Re-execution failed: go on with the root, which the libraries may not honour.
}

// A process that inherited its root (the re-executed program, and the
// processes a death test starts from it) makes no folder of its own: one
// that ends without its destructors would leave it behind.
struct tSysroot {
    std::string path;
    tSysroot() {
        const char* root = std::getenv(kRootVariable);
        if (root && *root && std::getenv(kOwnRootMarker)) {
            path = root;
        } else {
            path = owned.emplace().path();
            setenv(kRootVariable, path.c_str(), 1);
        }
    }
    ~tSysroot() {
        // A forked child (a test's) leaves the root to the test program.
        if (!owned && ::getpid() == creator) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
    std::optional<keltest::TempDir> owned;
    pid_t creator = ::getpid();
};

tSysroot& Sysroot() {
    static tSysroot sysroot;
    return sysroot;
}

class cSysrootEnvironment : public testing::Environment {
public:
    void SetUp() override {
        Sysroot();
        LogFolder();
    }
};

// Registered before main runs, so the root is in place for every test.
[[maybe_unused]] testing::Environment* const g_environment =
    testing::AddGlobalTestEnvironment(new cSysrootEnvironment);

}  // namespace

const std::string& SysrootPath() { return Sysroot().path; }
std::string LogFolder() { return (Sysroot(), FolderOfKind(3)); }
std::string ProductFolder() { return (Sysroot(), FolderOfKind(5)); }
std::string EnglishErrorFolder() { return (Sysroot(), FolderOfKind(7)); }
std::string CreateProductFolder(int kind) { return (Sysroot(), FolderOfKind(kind)); }

}  // namespace apitest
