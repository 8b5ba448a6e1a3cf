#include "tests/api/support/ApiTestEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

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

struct tSysroot {
    keltest::TempDir dir;
    tSysroot() { setenv("KELVORN_SYSROOT", dir.path().c_str(), 1); }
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

const std::string& SysrootPath() { return Sysroot().dir.path(); }
std::string LogFolder() { return (Sysroot(), FolderOfKind(3)); }
std::string ProductFolder() { return (Sysroot(), FolderOfKind(5)); }
std::string EnglishErrorFolder() { return (Sysroot(), FolderOfKind(7)); }
std::string CreateProductFolder(int kind) { return (Sysroot(), FolderOfKind(kind)); }

}  // namespace apitest
