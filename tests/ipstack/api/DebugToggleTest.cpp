// The client library's process-wide debug toggle. Its set is created once
// per process, so each case runs in a fresh child process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "ipstack/api/DebugToggle.h"
#include "support/TestSupport.h"

namespace {

using namespace nKELVRNIPSTACK_LIB_23_8;

// Runs `check` in a child process with the simulated root set; true when
// the child reports success.
bool PassesInFreshProcess(const std::string& root, const std::function<bool()>& check) {
    const pid_t child = fork();
    if (child == 0) {
        setenv("KELVORN_SYSROOT", root.c_str(), 1);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class DebugToggleTest : public testing::Test {
protected:
    keltest::TempDir root;
    void WriteSettings(const std::string& value) {
        keltest::writeFile(root.file("var/local/kelware/systemsettings/kelvrnipstack_features.ini"),
                           "[kelvrnipstackdebugInformation]\nValue=" + value + "\n");
    }
};

TEST_F(DebugToggleTest, OffWithoutTheFileAndUnchangedWhenItAppears) {
    EXPECT_TRUE(PassesInFreshProcess(root.path(), [this] {
        if (IsDebugToggleOn()) return false;
        WriteSettings("True");
        return !IsDebugToggleOn();
    }));
    // A new process reads the file.
    EXPECT_TRUE(PassesInFreshProcess(root.path(), [] { return IsDebugToggleOn(); }));
}

TEST_F(DebugToggleTest, OverrideBeatsTheFileBothWays) {
    WriteSettings("False");
    EXPECT_TRUE(PassesInFreshProcess(root.path(), [] {
        OverrideDebugToggle(1);
        return IsDebugToggleOn();
    }));
    WriteSettings("TRUE");
    EXPECT_TRUE(PassesInFreshProcess(root.path(), [] {
        const bool fromFile = IsDebugToggleOn();
        OverrideDebugToggle(0);
        return fromFile && !IsDebugToggleOn();
    }));
}

}  // namespace
