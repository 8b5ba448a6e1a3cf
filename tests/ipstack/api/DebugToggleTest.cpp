// The client library's process-wide debug toggle. Its set is created once
// per process, so each case runs in a fresh child process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "ipstack/api/DebugToggle.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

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

// A fork while another thread reads the settings (their lock held, a file
// opened above the standard descriptors meanwhile) waits for the read and
// does not deadlock: the fork takes the settings lock before the lock of
// the descriptor guards, in the order the reading thread takes them. The
// settings file is a pipe here, so the read stops inside the lock until
// the test writes.
TEST_F(DebugToggleTest, AForkDuringASettingsReadWaitsForIt) {
    const std::string settings = root.file("var/local/kelware/systemsettings/kelvrnipstack_features.ini");
    keltest::writeFile(settings, "");
    ASSERT_EQ(::unlink(settings.c_str()), 0);
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    EXPECT_TRUE(PassesInFreshProcess(root.path(), [&settings] {
        std::atomic<pid_t> readerTid{0};
        std::thread reader([&] {
            readerTid = static_cast<pid_t>(::syscall(SYS_gettid));
            IsDebugToggleOn();
        });
        if (!keltest::waitFor([&] { return readerTid.load() != 0; }) ||
            !keltest::waitUntilBlockedIn(readerTid.load(), SYS_openat)) {
            reader.detach();
            return false;
        }
        std::atomic<bool> forked{false};
        std::atomic<pid_t> forkerTid{0};
        std::thread forker([&] {
            forkerTid = static_cast<pid_t>(::syscall(SYS_gettid));
            const pid_t child = ::fork();
            if (child == 0) _exit(0);
            int status = 0;
            ::waitpid(child, &status, 0);
            forked = true;
        });
        // The fork waits for the settings lock; then the read goes on.
        if (!keltest::waitFor([&] { return forkerTid.load() != 0; }) ||
            !keltest::waitUntilBlockedIn(forkerTid.load(), SYS_futex)) {
            forker.detach();
            reader.detach();
            return false;
        }
        const int writer = ::open(settings.c_str(), O_WRONLY | O_CLOEXEC);
        if (writer < 0) return false;
        ::close(writer);
        if (!keltest::waitFor([&] { return forked.load(); })) {
            forker.detach();
            reader.detach();
            return false;
        }
        forker.join();
        reader.join();
        return true;
    }));
}

}  // namespace
