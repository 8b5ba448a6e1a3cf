#pragma once
// One simulated root for the whole test program. The standard folders are
// resolved once, while the libraries load, so the root is set by a
// constructor that runs before any static initialiser; it is removed when
// the tests end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TestSupport.h"

namespace hwconfigtest {

class SysrootEnvironment : public ::testing::Environment {
public:
    void SetUp() override { keltest::writeFile(DataFolder() + "/.keep", ""); }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(Root(), ignored);
    }

    static std::string Root() { return std::getenv("KELVORN_SYSROOT"); }
    // The product data folder under the simulated root.
    static std::string DataFolder() { return Root() + "/var/lib/kel-vorn"; }
    static std::string ConfigurationFile() { return DataFolder() + "/kelVorn.xml"; }
    // Removes the configuration file a test left behind.
    static void ResetConfiguration() { ::unlink(ConfigurationFile().c_str()); }
};

__attribute__((constructor(101))) inline void SetSimulatedRoot() {
    static bool done = false;
    if (done) return;
    done = true;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kelvorn-hwconfig-XXXXXX";
    if (::mkdtemp(pattern.data())) ::setenv("KELVORN_SYSROOT", pattern.c_str(), 1);
}

inline ::testing::Environment* const kSysrootEnvironment =
    ::testing::AddGlobalTestEnvironment(new SysrootEnvironment);

}  // namespace hwconfigtest
